// The converting and buffered layers over a fake source: refill arithmetic,
// the hook contract, the end of the stream, seeking and refused formats.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "input/FakeReader.h"
#include "input/ReaderChain.h"

namespace tvx {
namespace {

using test::TFakeReader;

// Four bytes a frame, so 176,400 bytes make one second and 8,192 bytes make 2,048 frames; the
// tests below take their lengths and offsets from this.
const WAVEFORMATEX kStereo16 = MakeWaveFormat(1, 44100, 2, 16);

// Fake points into the chain that Reader owns, so it is valid only while Reader lives. It lets a
// test look at the requests and seeks that reach the source, or make it fail.
struct TChain {
  TFakeReader* Fake;
  std::unique_ptr<TBufferedReader> Reader;
};

TChain MakeChain(const WAVEFORMATEX& format, uint32_t length) {
  auto fake = std::make_unique<TFakeReader>(format, length);
  // The raw pointer has to be taken before the move, which leaves fake null.
  TFakeReader* raw = fake.get();
  return {raw, std::make_unique<TBufferedReader>(std::move(fake))};
}

// Reads through one of the two layers until a read returns 0. A short read does not end the loop,
// because on the processed path a hook's tail can still follow one.
std::vector<uint8_t> ReadAll(TBufferedReader& r, uint32_t step, bool processed) {
  std::vector<uint8_t> out, buf(step);
  for (;;) {
    uint32_t n = processed ? r.ReadProcessed(buf.data(), step) : r.ReadConverted(buf.data(), step);
    out.insert(out.end(), buf.begin(), buf.begin() + n);
    if (n == 0) break;
  }
  return out;
}

// from is the source offset expected at data[0]. The i / 251 term in the pattern keeps it from
// repeating every 256 bytes, so a lost or doubled refill shows: offset 0 holds 0, while offset
// 8,192 holds 32.
bool IsPattern(const uint8_t* data, size_t n, uint64_t from) {
  for (size_t i = 0; i < n; ++i)
    if (data[i] != TFakeReader::Pattern(from + i)) return false;
  return true;
}

TEST(BufferedReader, ThreeRefillsFor20000BytesAndTheRestIsHeld) {
  // 20,000 bytes need three refills of 8,192, or 24,576 bytes, which leaves 4,576 held.
  auto [fake, r] = MakeChain(kStereo16, 1'000'000);
  int hookCalls = 0;
  r->OnProcessBlock = [&](uint8_t*, int32_t& len) {
    EXPECT_EQ(len, 8192);
    ++hookCalls;
  };
  std::vector<uint8_t> out(20'000);
  EXPECT_EQ(r->ReadProcessed(out.data(), 20'000), 20'000u);
  EXPECT_EQ(hookCalls, 3);
  EXPECT_EQ(fake->Requests, (std::vector<uint32_t>{8192, 8192, 8192}));
  EXPECT_EQ(r->GetBlockAvailable(), 4'576u);
  EXPECT_TRUE(IsPattern(out.data(), out.size(), 0));

  // Smaller requests are served from what is held, without the source.
  EXPECT_EQ(r->ReadProcessed(out.data(), 4'000), 4'000u);
  EXPECT_EQ(r->ReadProcessed(out.data() + 4'000, 576), 576u);
  EXPECT_EQ(fake->Requests.size(), 3u);
  EXPECT_EQ(hookCalls, 3);
  EXPECT_EQ(r->GetBlockAvailable(), 0u);
  // The two reads of 4,000 and 576 bytes used up what was held, and they carry on at source offset
  // 20,000, where the first read stopped.
  EXPECT_TRUE(IsPattern(out.data(), 4'576, 20'000));
}

TEST(BufferedReader, WithoutHookDeliversWhatReadConvertedDelivers) {
  // 400,012 bytes are a multiple of neither the 5,000-byte step nor the 8,192-byte refill, so the
  // last read and the last refill are both partial.
  const uint32_t length = 100'003 * 4;
  auto a = MakeChain(kStereo16, length);
  auto b = MakeChain(kStereo16, length);
  const auto processed = ReadAll(*a.Reader, 5'000, true);
  const auto converted = ReadAll(*b.Reader, 5'000, false);
  EXPECT_EQ(processed.size(), length);
  EXPECT_EQ(processed, converted);
  EXPECT_TRUE(IsPattern(processed.data(), processed.size(), 0));
}

TEST(BufferedReader, DoublingHookIsDeliveredWholeBeforeTheNextRefill) {
  auto [fake, r] = MakeChain(kStereo16, 1'000'000);
  int hookCalls = 0;
  // len goes in as the bytes filled and comes out as the bytes to deliver. The hook may write past
  // the incoming length, as the block has room for more than one refill.
  r->OnProcessBlock = [&](uint8_t* block, int32_t& len) {
    ++hookCalls;
    std::memcpy(block + len, block, static_cast<size_t>(len));
    len *= 2;
  };
  std::vector<uint8_t> out(16'384);
  EXPECT_EQ(r->ReadProcessed(out.data(), 16'384), 16'384u);
  EXPECT_EQ(hookCalls, 1);
  EXPECT_EQ(r->GetBlockAvailable(), 0u);
  EXPECT_TRUE(IsPattern(out.data(), 8'192, 0));
  EXPECT_TRUE(IsPattern(out.data() + 8'192, 8'192, 0));
  // One refill doubled to 16,384 bytes met the first request exactly, so even a single further
  // byte needs a second refill and a second hook call.
  EXPECT_EQ(r->ReadProcessed(out.data(), 1), 1u);
  EXPECT_EQ(hookCalls, 2);
}

TEST(BufferedReader, EndOfStreamCallsTheHookWithZeroAndKeepsItsTail) {
  // Three full refills and a partial one of 100 bytes, so the hook sees a short block before it is
  // called with 0.
  const uint32_t length = 3 * 8192 + 100;
  auto [fake, r] = MakeChain(kStereo16, length);
  std::vector<int32_t> lengths;
  const std::vector<uint8_t> tail = {1, 2, 3, 4, 5, 6, 7, 8};
  bool flushed = false;  // as the engine: a second flush in a row yields nothing
  r->OnProcessBlock = [&](uint8_t* block, int32_t& len) {
    lengths.push_back(len);
    // The exchange runs only when len is 0, so data blocks leave the flag alone and just the first
    // flush writes the tail.
    if (len == 0 && !std::exchange(flushed, true)) {
      std::memcpy(block, tail.data(), tail.size());
      len = static_cast<int32_t>(tail.size());
    }
  };
  std::vector<uint8_t> out(40'000);
  // The read returns the 24,676 source bytes alone; the 8 bytes from the flush stay held although
  // the request had room for them.
  EXPECT_EQ(r->ReadProcessed(out.data(), 40'000), length);
  EXPECT_EQ(lengths, (std::vector<int32_t>{8192, 8192, 8192, 100, 0}));
  EXPECT_TRUE(IsPattern(out.data(), length, 0));
  EXPECT_EQ(r->GetBlockAvailable(), tail.size());

  // The held tail comes with the next read; the flush after it yields nothing,
  // and that empty refill ends the stream: from then on every read returns 0
  // without calling the hook again.
  std::vector<uint8_t> rest(40'000);
  EXPECT_EQ(r->ReadProcessed(rest.data(), 40'000), tail.size());
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), rest.begin()));
  EXPECT_EQ(r->ReadProcessed(rest.data(), 40'000), 0u);
  EXPECT_EQ(r->ReadProcessed(rest.data(), 40'000), 0u);
  EXPECT_EQ(lengths, (std::vector<int32_t>{8192, 8192, 8192, 100, 0, 0}));

  // After a Seek to 0 nothing stale is left and the stream starts again.
  r->Seek(0);
  EXPECT_EQ(r->GetBlockAvailable(), 0u);
  // The flag in the hook stays set across the Seek, which does not matter here: 1,000 bytes take
  // one refill and never get to a flush.
  lengths.clear();
  EXPECT_EQ(r->ReadProcessed(out.data(), 1000), 1000u);
  EXPECT_TRUE(IsPattern(out.data(), 1000, 0));
  EXPECT_EQ(lengths, (std::vector<int32_t>{8192}));
}

TEST(BufferedReader, AReadThatEndedExactlyWithTheDataIsFollowedByTheTailNotByZero) {
  // The length is exactly two refills, so the first read is filled without the source having
  // reported its end. The flush then falls in the next read, which must return the tail, since
  // callers take 0 as the end.
  const uint32_t length = 2 * 8192;
  auto [fake, r] = MakeChain(kStereo16, length);
  const std::vector<uint8_t> tail = {1, 2, 3, 4};
  bool flushed = false;
  r->OnProcessBlock = [&](uint8_t* block, int32_t& len) {
    if (len == 0 && !std::exchange(flushed, true)) {
      std::memcpy(block, tail.data(), tail.size());
      len = static_cast<int32_t>(tail.size());
    }
  };
  std::vector<uint8_t> out(length);
  ASSERT_EQ(r->ReadProcessed(out.data(), length), length);
  EXPECT_EQ(r->ReadProcessed(out.data(), 100), tail.size()) << "0 here would drop the tail";
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), out.begin()));
  EXPECT_EQ(r->ReadProcessed(out.data(), 100), 0u);
}

TEST(ConvertReader, EndComesAsOneShortReadThenZeros) {
  auto [fake, r] = MakeChain(kStereo16, 10'000);
  std::vector<uint8_t> out(8'000);
  EXPECT_EQ(r->ReadConverted(out.data(), 8'000), 8'000u);
  EXPECT_EQ(r->ReadConverted(out.data(), 8'000), 2'000u);
  EXPECT_EQ(r->ReadConverted(out.data(), 8'000), 0u);
  EXPECT_EQ(r->ReadConverted(out.data(), 8'000), 0u);
  // End of stream is not a state: a Seek makes the chain deliver again.
  r->Seek(0);
  EXPECT_EQ(r->ReadConverted(out.data(), 8'000), 8'000u);
  EXPECT_TRUE(IsPattern(out.data(), 8'000, 0));
}

TEST(ConvertReader, SeekDropsHeldBytesAndMovesTheSource) {
  auto [fake, r] = MakeChain(kStereo16, 1'000'000);
  std::vector<uint8_t> out(100);
  // One refill serves these 100 bytes and leaves 8,092 held, which the Seek has to discard.
  r->ReadProcessed(out.data(), 100);
  r->Seek(kUnitsPerSecond / 10);  // 4,410 frames
  EXPECT_EQ(fake->Seeks, 1);
  EXPECT_EQ(r->GetBlockAvailable(), 0u);
  EXPECT_EQ(r->GetPosition(), kUnitsPerSecond / 10);
  r->ReadProcessed(out.data(), 100);
  // A tenth of a second is 4,410 frames of 4 bytes, so the data must resume at source offset
  // 17,640. Held bytes that survived the Seek would show up here as offset 100.
  EXPECT_TRUE(IsPattern(out.data(), 100, 4'410 * 4));
}

// chunk is the byte count expected in each request to the source; outAlign is the frame size after
// conversion to 16 bits, two bytes a channel.
struct TChunkCase {
  uint16_t tag, channels, bits;
  uint32_t chunk;
  uint16_t outAlign;
};

class ChunkSize : public testing::TestWithParam<TChunkCase> {};

TEST_P(ChunkSize, IsWholeSourceFramesAndOutputIs16Bit) {
  const TChunkCase c = GetParam();
  const WAVEFORMATEX source = MakeWaveFormat(c.tag, 48000, c.channels, c.bits);
  auto [fake, r] = MakeChain(source, 100'000);
  EXPECT_EQ(r->ChunkSize, c.chunk);
  // Only the width changes: rate, channel count and format tag are carried over from the source,
  // for the float case too.
  EXPECT_EQ(r->OutputFormat, MakeWaveFormat(c.tag, 48000, c.channels, 16));
  EXPECT_EQ(r->OutputFormat.nBlockAlign, c.outAlign);
  std::vector<uint8_t> out(8192);
  r->ReadConverted(out.data(), 8192);
  ASSERT_FALSE(fake->Requests.empty());
  EXPECT_EQ(fake->Requests[0], c.chunk);
}

// The chunk is the largest multiple of the source frame that fits in 8,192 bytes. For 24-bit
// stereo a frame is 6 bytes and 1,365 frames give 8,190; for six channels it is 18 bytes and 455
// frames give 8,190 again.
INSTANTIATE_TEST_SUITE_P(
    Formats, ChunkSize,
    testing::Values(TChunkCase{1, 1, 8, 8192, 2}, TChunkCase{1, 2, 16, 8192, 4},
                    TChunkCase{1, 1, 24, 8190, 2}, TChunkCase{1, 2, 24, 8190, 4},
                    TChunkCase{1, 2, 32, 8192, 4}, TChunkCase{3, 2, 32, 8192, 4},
                    TChunkCase{1, 6, 24, 8190, 12}));

TEST(ConvertReader, EightBitMonoBecomesSixteenBitMono) {
  const WAVEFORMATEX source = MakeWaveFormat(1, 22050, 1, 8);
  auto fake = std::make_unique<TFakeReader>(source, 4);
  auto r = TBufferedReader(std::move(fake));
  EXPECT_EQ(r.OutputFormat.nChannels, 1);
  EXPECT_EQ(r.OutputFormat.nBlockAlign, 2);
  std::vector<uint8_t> out(16);
  ASSERT_EQ(r.ReadConverted(out.data(), 16), 8u);  // 4 frames, 2 bytes each
  for (int i = 0; i < 4; ++i) {
    int16_t s;
    std::memcpy(&s, out.data() + 2 * i, 2);
    // 8-bit samples are unsigned with silence at 128, so the offset comes off before scaling. The
    // first pattern bytes, 0 and 7, become -32,768 and -30,976.
    EXPECT_EQ(s, (TFakeReader::Pattern(i) - 128) * 256) << i;
  }
}

// One format has no frame size to cut chunks by, the other a sample width with no conversion. Both
// must be refused while the chain is being built, before anything is read.
TEST(ConvertReader, RefusesFormatsItCannotConvert) {
  WAVEFORMATEX noFrame = kStereo16;
  noFrame.nBlockAlign = 0;
  const WAVEFORMATEX twelveBit = MakeWaveFormat(1, 44100, 2, 12);
  for (const WAVEFORMATEX& f : {noFrame, twelveBit}) {
    try {
      TBufferedReader r(std::make_unique<TFakeReader>(f, 1000));
      // A non-fatal failure, so the loop still tries the other format.
      ADD_FAILURE() << "built a chain for " << f.wBitsPerSample << "-bit, align " << f.nBlockAlign;
    } catch (const EAudioReadError& e) {
      EXPECT_EQ(e.ErrorCode, kUnsupportedFormatCode);
      EXPECT_NE(std::string(e.what()).find("Unsupported audio format"), std::string::npos);
    }
  }
}

TEST(BufferedReader, ErrorsOfTheSourcePassThroughUnchanged) {
  auto [fake, r] = MakeChain(kStereo16, 1'000'000);
  // The source serves two refills and throws on the third, when its offset has reached 16,384. The
  // request is for four refills, so the failure comes in the middle of a read.
  fake->ThrowAfter = 8192 * 2;
  std::vector<uint8_t> out(8192 * 4);
  try {
    r->ReadProcessed(out.data(), 8192 * 4);
    FAIL() << "no exception";
  } catch (const EAudioReadError& e) {
    EXPECT_EQ(e.ErrorCode, 0x80004005u);
    EXPECT_STREQ(e.what(), "Injected failure.");
  }
  // The chain stays usable: a Seek and a read from the start work.
  fake->ThrowAfter.reset();
  r->Seek(0);
  EXPECT_EQ(r->ReadProcessed(out.data(), 100), 100u);
  EXPECT_TRUE(IsPattern(out.data(), 100, 0));
}

TEST(BufferedReader, HookLengthIsKeptInsideTheBlock) {
  // A hook can report a length below zero or beyond the block. One upper bound covers both, as -5
  // taken as an unsigned 32-bit count would be 4,294,967,291.
  for (int32_t claim : {-5, int32_t(TBufferedReader::kBufferBytes) + 1000}) {
    auto [fake, r] = MakeChain(kStereo16, 1'000'000);
    r->OnProcessBlock = [&](uint8_t*, int32_t& len) { len = claim; };
    std::vector<uint8_t> out(8192);
    r->ReadProcessed(out.data(), 10);
    EXPECT_LE(r->GetBlockAvailable(), TBufferedReader::kBufferBytes) << claim;
  }
}

TEST(ProxyReader, AccessorsReadInnerAndWindowCallsStopAtTheProxy) {
  auto [fake, r] = MakeChain(kStereo16, 176'400);
  EXPECT_EQ(r->GetPosition(), 0);
  EXPECT_EQ(r->GetPlayStart(), 0);
  EXPECT_EQ(r->GetPlayLength(), 0);
  // 176,400 bytes at 176,400 bytes a second.
  EXPECT_EQ(r->GetDuration(), kUnitsPerSecond);
  EXPECT_EQ(r->GetSourceFormat(), kStereo16);
  r->SetPlayStart(5);
  r->SetPlayLength(7);
  EXPECT_EQ(fake->PlayStart, 0);
  EXPECT_EQ(fake->PlayLength, 0);
}

TEST(CheckPlayable, RefusesWhatTheChannelRefuses) {
  struct TCase {
    WAVEFORMATEX format;
    uint32_t length;
    const char* refusal;  // nullptr: playable
  };
  // 176 bytes last about 0.998 ms, which comes to 0 whole milliseconds and so counts as empty. The
  // six-channel file is long enough that only its channel count can be the reason for refusal.
  const TCase cases[] = {
      {kStereo16, 176'400, nullptr},
      {MakeWaveFormat(1, 8000, 1, 8), 8000, nullptr},
      {kStereo16, 0, "Audio file is empty."},
      {kStereo16, 176, "Audio file is empty."},  // under 1 ms
      {MakeWaveFormat(1, 44100, 6, 16), 1'000'000, "Invalid number of channels."},
  };
  for (const TCase& c : cases) {
    TBufferedReader r(std::make_unique<TFakeReader>(c.format, c.length));
    if (!c.refusal) {
      // For a playable file the result is its length in whole milliseconds, 1,000 for both such
      // cases here.
      EXPECT_EQ(CheckPlayable(r), r.GetDuration() / kUnitsPerMs);
      continue;
    }
    try {
      CheckPlayable(r);
      ADD_FAILURE() << "accepted: " << c.refusal;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.refusal);
    }
  }
}

TEST(CheckPlayable, VeryLongFilesAreNotTakenForEmpty) {
  // 100 bytes alone would last under 1 ms and be refused as empty, so the duration set next is
  // what decides the result.
  auto fake = std::make_unique<TFakeReader>(kStereo16, 100);
  fake->Duration = (int64_t(1) << 32) * kUnitsPerMs;  // 2^32 ms wraps to 0 in 32 bits
  TBufferedReader r(std::move(fake));
  // A length that does not fit the 32-bit result is held at the largest value instead of wrapping.
  EXPECT_EQ(CheckPlayable(r), INT32_MAX);
}

}  // namespace
}  // namespace tvx
