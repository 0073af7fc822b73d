// The WAV writer's header against a reader: arbitrary PCM formats, size
// limits and blocks go through WAVwriter; the file must then hold exactly the
// 44-byte header and the audio it accepted, the header must describe both, and
// the reader chain must open every file of a format it can play and deliver
// the written samples (converted to 16-bit as the converter's reference does).
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "FuzzSupport.h"
#include "input/ReaderChain.h"
#include "input/WaveFormat.h"
#include "render/WavWriter.h"

namespace {

using tvx::fuzz::Reference16;

// Little-endian, built byte by byte. The top byte is cast before its shift because a promoted int
// would overflow from 0x80 on.
uint32_t Get32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Called once the writer is gone. The loop ends at a read of 0 bytes, which a read error gives
// too; the caller's size check then catches what is missing.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  TVX_FUZZ_CHECK(f != nullptr, "cannot open %s", path.c_str());
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
    bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(f);
  return bytes;
}

// The converter's type code of a WAV format the chain delivers as it is; 0
// for the formats the chain need not play.
int32_t TypeCode(uint16_t tag, uint16_t bits) {
  // Float counts at 32 bits only; tag 3 with 16 bits gives 0, and the samples are then not
  // compared.
  if (tag == tvx::WAVE_FORMAT_IEEE_FLOAT) return bits == 32 ? 16 : 0;
  if (tag != tvx::WAVE_FORMAT_PCM) return 0;
  return bits == 8 ? 1 : bits == 16 ? 2 : bits == 24 ? 4 : bits == 32 ? 8 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tvx::fuzz::SilenceNotices();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  // Seven values in eight choose a plausible format, the eighth arbitrary fields. Exhausted input
  // yields each range's minimum, so empty input means all fields 0, limit 0 and a file of just the
  // header.
  const bool usual = in.ConsumeIntegralInRange(0, 7) != 0;
  static constexpr uint16_t kBits[] = {8, 16, 24, 32};
  const uint16_t tag =
      usual ? (in.ConsumeIntegralInRange(0, 3) == 0 ? 3 : 1) : in.ConsumeIntegral<uint16_t>();
  const uint16_t bits =
      usual ? kBits[in.ConsumeIntegralInRange(0, 3)] : in.ConsumeIntegral<uint16_t>();
  const uint16_t channels =
      usual ? in.ConsumeIntegralInRange<uint16_t>(1, 8) : in.ConsumeIntegral<uint16_t>();
  const uint32_t rate =
      usual ? in.ConsumeIntegralInRange<uint32_t>(1000, 192000) : in.ConsumeIntegral<uint32_t>();
  // One value in eight sets a limit low enough for blocks of up to 16384 bytes to reach, which
  // exercises refusals.
  const uint32_t limit = in.ConsumeIntegralInRange(0, 7) == 0
                             ? in.ConsumeIntegralInRange<uint32_t>(0, 65536)
                             : tvx::WAVwriter::kMaxDataSize;
  const tvx::WAVEFORMATEX format = tvx::MakeWaveFormat(tag, rate, channels, bits);

  const std::string name = tvx::fuzz::ScratchFile("out.wav");
  std::vector<uint8_t> accepted;  // what Write took, in order
  {
    tvx::WAVwriter writer(name, format, limit);
    TVX_FUZZ_CHECK(writer.FileName == name, "wrote %s, not %s", writer.FileName.c_str(),
                   name.c_str());
    bool stopped = false;
    while (in.remaining_bytes() > 0) {
      // A block may be empty, and Write must then return 0. Drawing the length uses up input even
      // so, which is what ends the loop.
      const std::vector<uint8_t> block =
          in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 16384));
      const int32_t n = writer.Write(block.data(), static_cast<int32_t>(block.size()));
      // A refusal is final: with limit 100 and 60 bytes accepted, a refused block of 50 means that
      // a later block of 10 must get -1 too, though it would fit.
      if (stopped) {
        TVX_FUZZ_CHECK(n == -1, "a Write after a refusal returned %d", n);
        continue;
      }
      if (n == -1) {
        // Filling the limit exactly is no ground for refusal: at 60 of 100 bytes, 40 must be taken
        // and 41 may be refused.
        TVX_FUZZ_CHECK(accepted.size() + block.size() > limit,
                       "a block of %zu refused at %zu of %u bytes", block.size(), accepted.size(),
                       limit);
        stopped = true;
        continue;
      }
      TVX_FUZZ_CHECK(n == static_cast<int32_t>(block.size()), "Write took %d of %zu", n,
                     block.size());
      accepted.insert(accepted.end(), block.begin(), block.end());
    }
    TVX_FUZZ_CHECK(writer.Close() == !stopped, "Close said %d after %s", !stopped,
                   stopped ? "a refusal" : "no refusal");
    TVX_FUZZ_CHECK(writer.DataSize() == accepted.size(), "DataSize %u, accepted %zu",
                   writer.DataSize(), accepted.size());
  }

  const std::vector<uint8_t> file = ReadAll(name);
  // This comes first because the comparison and the header offsets below need at least 44 bytes.
  // It also shows that a refused block left nothing in the file.
  TVX_FUZZ_CHECK(file.size() == 44 + accepted.size(), "file of %zu bytes for %zu of audio",
                 file.size(), accepted.size());
  TVX_FUZZ_CHECK(std::equal(accepted.begin(), accepted.end(), file.begin() + 44),
                 "the audio differs from what was written");
  const uint8_t* h = file.data();
  const uint32_t dataSize = static_cast<uint32_t>(accepted.size());
  TVX_FUZZ_CHECK(!std::memcmp(h, "RIFF", 4) && !std::memcmp(h + 8, "WAVEfmt ", 8) &&
                     !std::memcmp(h + 36, "data", 4),
                 "chunk names");
  // The RIFF size leaves out its own 8 bytes: 11 bytes of audio give 47 and 11, with no padding
  // byte after the odd length.
  TVX_FUZZ_CHECK(Get32(h + 4) == dataSize + 36 && Get32(h + 40) == dataSize && Get32(h + 16) == 16,
                 "sizes %u %u %u for %u bytes", Get32(h + 4), Get32(h + 40), Get32(h + 16),
                 dataSize);
  TVX_FUZZ_CHECK(Get16(h + 20) == tag && Get16(h + 22) == channels && Get32(h + 24) == rate &&
                     Get16(h + 34) == bits,
                 "format fields");
  // Whole bytes per sample times channels, cut to the field's 16 bits: 24 bits and 2 channels give
  // 6. Under 8 bits it is 0, which playable must exclude before the division by align.
  const uint16_t align = static_cast<uint16_t>(bits / 8 * channels);
  TVX_FUZZ_CHECK(Get16(h + 32) == align && Get32(h + 28) == format.nAvgBytesPerSec,
                 "block align %u (expected %u), bytes per second %u", Get16(h + 32), align,
                 Get32(h + 28));

  // The reader: a format it plays must open and give back the samples.
  const int32_t type = TypeCode(tag, bits);
  const bool playable = usual && type != 0 && align > 0;
  std::unique_ptr<tvx::TBufferedReader> reader;
  try {
    reader = std::make_unique<tvx::TBufferedReader>(name);
  } catch (const std::exception& e) {
    // A playable format must open even with no audio in the file; any other may be refused or
    // opened.
    TVX_FUZZ_CHECK(!playable, "the reader refused a %u-channel %u-bit tag-%u file: %s", channels,
                   bits, tag, e.what());
    return 0;
  }
  if (!playable) return 0;
  // A trailing partial frame is not expected back: 10 bytes at align 4 count as 2 frames.
  const size_t frames = accepted.size() / align;
  // The spare 8192 bytes leave room for a full 4096-byte request when all expected samples are
  // already in, so surplus output is caught by the check and not by an overrun.
  std::vector<uint8_t> pcm(frames * channels * 2 + 8192);
  size_t got = 0;
  for (;;) {
    const uint32_t n = reader->ReadConverted(pcm.data() + got, 4096);
    got += n;
    TVX_FUZZ_CHECK(got <= frames * channels * 2, "%zu bytes back for %zu frames", got, frames);
    // A short read marks the end; 8192 expected bytes take reads of 4096, 4096 and 0.
    if (n < 4096) break;
  }
  TVX_FUZZ_CHECK(got == frames * channels * 2, "%zu bytes back for %zu frames", got, frames);
  const int32_t sampleBytes = bits / 8;
  for (size_t s = 0; s < frames * channels; ++s) {
    int16_t back;
    std::memcpy(&back, pcm.data() + 2 * s, 2);
    // Samples are walked singly across channels: at 24 bits, sample 5 lies at byte 15 of the input
    // and byte 10 of the output.
    const int16_t expected = Reference16(type, accepted.data() + s * sampleBytes);
    TVX_FUZZ_CHECK(back == expected, "sample %zu: %d, expected %d", s, back, expected);
  }
  return 0;
}
