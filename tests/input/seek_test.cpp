// The contract every reader keeps: a read with seeks in between delivers the
// same frames as a straight read from the start, and Seek clamps and lands on
// the frame nearest to the time asked for.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "input/InputFixtures.h"
#include "input/Mp3Reader.h"
#include "input/ReaderChain.h"
#include "input/ResampleReader.h"

namespace tvx {
namespace {

using namespace test;

struct TSeekCase {
  const char* name;
  const char* tool;     // needed to make the file; nullptr: written here
  const char* command;  // {in} a 16-bit stereo WAV, {out} the file
  const char* ext;
  // Largest difference from the straight read after a seek. Only FFmpeg's
  // fixed-point MPEG audio decoder needs one: it carries each sample's
  // rounding remainder into the next, so its output after a seek may differ
  // by one step from the output at the same place in a straight decode.
  int tolerance = 0;
  uint16_t tag = 0, bits = 0, channels = 0;  // for files written here
  // Files written here at a rate the engine does not take go through the
  // resampling stage.
  uint32_t rate = 44100;
};

std::string MakeFile(const TTempDir& dir, const TSeekCase& c) {
  const double seconds = 6.0;
  if (!c.tool)
    return MakeWav(dir, std::string("f.") + c.ext, c.tag, c.bits, c.channels, seconds, c.rate,
                   true);
  const auto wav = MakeWav(dir, "in.wav", 1, 16, 2, seconds);
  const auto out = dir.File(std::string("f.") + c.ext);
  return Encode(c.command, wav, out) ? out : std::string();
}

class SeekContract : public testing::TestWithParam<TSeekCase> {};

TEST_P(SeekContract, ReadsWithSeeksEqualAStraightRead) {
  const TSeekCase c = GetParam();
  if (c.tool) TVX_REQUIRE_TOOL(c.tool);
  TTempDir dir;
  const std::string path = MakeFile(dir, c);
  ASSERT_FALSE(path.empty());

  TBufferedReader straight(path);
  const auto all = ReadAllConverted(straight);
  const uint32_t rate = straight.OutputFormat.nSamplesPerSec;
  if (!c.tool) {
    EXPECT_EQ(rate, TResampleReader::EngineRate(c.rate));
  }
  const size_t ch = straight.OutputFormat.nChannels;
  const int64_t frames = int64_t(all.size() / ch);
  ASSERT_GT(frames, rate * 5);

  TBufferedReader r(path);
  // The source runs ahead of what was taken by whole chunks.
  const int64_t chunkFrames = r.ChunkSize / r.GetSourceFormat().nBlockAlign;
  // Forward, backward, into the middle of a frame and of a packet, to the
  // start, to the last frames.
  const int64_t times[] = {31'415'926,
                           10'000'000,
                           45'678'901,
                           0,
                           2'500'000,
                           51'234'567,
                           FramesToUnits(frames - 1000, rate),
                           1};
  const size_t take = 3000;
  for (int64_t t : times) {
    r.Seek(t);
    EXPECT_EQ(r.GetPosition(), t);
    const int64_t first = UnitsToFrames(t, rate);
    const auto got = ReadConvertedFrames(r, take);
    const size_t expect = size_t(std::min<int64_t>(take, frames - first));
    ASSERT_EQ(got.size(), expect * ch) << "after Seek(" << t << ")";
    const std::vector<int16_t> want(all.begin() + first * ch,
                                    all.begin() + (first * ch + got.size()));
    if (c.tolerance == 0)
      EXPECT_EQ(got, want) << "after Seek(" << t << ") to frame " << first;
    else
      EXPECT_LE(MaxAbsDiff(got, want, 0, got.size()), c.tolerance)
          << "after Seek(" << t << ") to frame " << first;
    const int64_t chunks = (int64_t(take) + chunkFrames - 1) / chunkFrames;
    EXPECT_EQ(r.GetPosition(), FramesToUnits(std::min(first + chunks * chunkFrames, frames), rate));
  }

  // Seeking to where the reader stands continues the stream seamlessly.
  r.Seek(kUnitsPerSecond);
  auto a = ReadConvertedFrames(r, size_t(chunkFrames));  // nothing left in the buffers
  r.Seek(r.GetPosition());
  auto b = ReadConvertedFrames(r, 1000);
  a.insert(a.end(), b.begin(), b.end());
  const std::vector<int16_t> want(all.begin() + rate * ch,
                                  all.begin() + (rate + chunkFrames + 1000) * ch);
  ASSERT_EQ(a.size(), want.size());
  EXPECT_LE(MaxAbsDiff(a, want, 0, a.size()), c.tolerance);

  // Outside the file: clamped.
  r.Seek(-5 * kUnitsPerSecond);
  EXPECT_EQ(r.GetPosition(), 0);
  EXPECT_EQ(ReadConvertedFrames(r, 100), std::vector<int16_t>(all.begin(), all.begin() + 100 * ch));
  r.Seek(r.GetDuration() + 10 * kUnitsPerSecond);
  EXPECT_EQ(r.GetPosition(), r.GetDuration());
  EXPECT_TRUE(ReadConvertedFrames(r, 100).empty());
  EXPECT_TRUE(ReadConvertedFrames(r, 100).empty());
  r.Seek(0);
  EXPECT_EQ(ReadAllConverted(r), all);
}

INSTANTIATE_TEST_SUITE_P(
    Readers, SeekContract,
    testing::Values(
        TSeekCase{"wav16", nullptr, nullptr, "wav", 0, 1, 16, 2},
        TSeekCase{"wav8mono", nullptr, nullptr, "wav", 0, 1, 8, 1},
        TSeekCase{"wav24", nullptr, nullptr, "wav", 0, 1, 24, 2},
        TSeekCase{"wavfloat", nullptr, nullptr, "wav", 0, 3, 32, 1},
        TSeekCase{"wav16at384k", nullptr, nullptr, "wav", 0, 1, 16, 2, 384000},
        TSeekCase{"wav8at500", nullptr, nullptr, "wav", 0, 1, 8, 1, 500},
        TSeekCase{"wav16at100", nullptr, nullptr, "wav", 0, 1, 16, 2, 100},
        TSeekCase{"wav32at999", nullptr, nullptr, "wav", 0, 1, 32, 2, 999},
        TSeekCase{"wavfloatat200001", nullptr, nullptr, "wav", 0, 3, 32, 1, 200001},
        TSeekCase{"flac", "ffmpeg", "ffmpeg -v error -nostdin -i {in} {out}", "flac"},
        TSeekCase{"wma", "ffmpeg", "ffmpeg -v error -nostdin -i {in} -c:a wmav2 {out}", "wma"},
        TSeekCase{"mp2", "ffmpeg", "ffmpeg -v error -nostdin -i {in} -c:a mp2 {out}", "mp2", 1},
        TSeekCase{"mp3cbr", "lame", "lame --quiet -b 128 {in} {out}", "mp3"},
        TSeekCase{"mp3vbr", "lame", "lame --quiet -V 2 {in} {out}", "mp3"},
        TSeekCase{"mp3untagged", "lame", "lame --quiet -t -b 160 {in} {out}", "mp3"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ResampleReader, RefusesRatesBelowWhatItTakes) {
  TTempDir dir;
  const auto path = MakeWav(dir, "slow.wav", 1, 16, 1, 10.0, 99);
  try {
    TBufferedReader r(path);
    ADD_FAILURE() << "a 99 Hz source was taken";
  } catch (const EAudioReadError& e) {
    EXPECT_STREQ(e.what(), "Cannot resample audio at 99 Hz: the lowest rate taken is 100 Hz.");
    EXPECT_EQ(e.ErrorCode, kUnsupportedFormatCode);
  }
}

TEST(Mp3Reader, PositionIsTheTimeSoughtUntilTheNextRead) {
  TVX_REQUIRE_TOOL("lame");
  TTempDir dir;
  const auto mp3 = dir.File("a.mp3");
  ASSERT_TRUE(Encode("lame --quiet {in} {out}", MakeWav(dir, "a.wav", 1, 16, 2, 3.0), mp3));
  TcbMP3FileReader r(mp3);
  r.Seek(12'345'678);
  EXPECT_EQ(r.Position, 12'345'678);
  std::vector<uint8_t> buf(4 * 1000);
  EXPECT_EQ(r.Read(buf.data(), 4000), 4000u);
  EXPECT_EQ(r.Position, FramesToUnits(54'444 + 1000, 44100));
  // At the end, 0 every time until a Seek.
  r.Seek(r.Duration);
  EXPECT_EQ(r.Read(buf.data(), 4000), 0u);
  EXPECT_EQ(r.Read(buf.data(), 4000), 0u);
  r.Seek(0);
  EXPECT_EQ(r.Read(buf.data(), 4000), 4000u);
}

}  // namespace
}  // namespace tvx

namespace tvx {
namespace {

using namespace test;

size_t ZeroCrossings(const std::vector<int16_t>& s, size_t ch, size_t c, size_t from, size_t n) {
  size_t count = 0;
  for (size_t i = from + 1; i < from + n; ++i)
    if ((s[(i - 1) * ch + c] < 0) != (s[i * ch + c] < 0)) ++count;
  return count;
}

TEST(Mp3Reader, StitchedFilesKeepTheFirstFormat) {
  TVX_REQUIRE_TOOL("lame");
  TTempDir dir;
  // 4 s of 44.1 kHz stereo at 440 Hz, then 2 s of 48 kHz mono at 660 Hz.
  const auto a = dir.File("a.mp3"), b = dir.File("b.mp3");
  ASSERT_TRUE(Encode("lame --quiet -t {in} {out}", MakeWav(dir, "a.wav", 1, 16, 2, 4.0), a));
  const auto mono = Tone16(48000, 1, 2.0, 660.0, 0.6);
  WriteWav16(dir.File("b.wav"), 48000, 1, mono);
  ASSERT_TRUE(Encode("lame --quiet -t {in} {out}", dir.File("b.wav"), b));
  auto bytes = ReadFile(a);
  const auto tail = ReadFile(b);
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  const auto stitched = dir.File("stitched.mp3");
  WriteFile(stitched, bytes.data(), bytes.size());

  TBufferedReader r(stitched);
  EXPECT_EQ(r.OutputFormat, MakeWaveFormat(1, 44100, 2, 16));
  const auto all = ReadAllConverted(r);
  const size_t frames = all.size() / 2;
  // The second part arrives at the first part's rate, as stereo (untagged
  // parts keep their encoder delay and padding: about 40 ms each).
  EXPECT_NEAR(double(frames), 6.0 * 44100, 0.1 * 44100);
  const size_t from = 5 * 44100 - 22050, n = 44100;
  EXPECT_NEAR(double(ZeroCrossings(all, 2, 0, from, n)), 1320, 20);
  EXPECT_NEAR(double(ZeroCrossings(all, 2, 1, from, n)), 1320, 20);
  EXPECT_NEAR(double(ZeroCrossings(all, 2, 0, 44100, n)), 880, 20);
}

}  // namespace
}  // namespace tvx
