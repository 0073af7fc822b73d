// Lengths that headers state wrongly (files joined after encoding, a tag or a
// FLAC header claiming twice the audio, chained Ogg streams, a cut file): the
// Duration the chain reports when opened is the audio it then delivers, within
// one MPEG frame, and once the end has been read it is exactly that.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "input/FakeReader.h"
#include "input/InputFixtures.h"
#include "input/ReaderChain.h"
#include "input/ResampleReader.h"

namespace tvx {
namespace {

using namespace test;

constexpr uint32_t kRate = 44100;
constexpr int64_t kMpegFrame = 1152;  // samples of one MPEG-1 Layer III frame

uint32_t BigEndian(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// Doubles the frame count of the encoder's Xing or Info frame.
bool DoubleTagFrames(std::vector<uint8_t>& mp3) {
  for (size_t i = 0; i + 12 <= std::min<size_t>(mp3.size(), 4096); ++i) {
    const bool tag = std::equal(mp3.begin() + i, mp3.begin() + i + 4, "Xing") ||
                     std::equal(mp3.begin() + i, mp3.begin() + i + 4, "Info");
    if (!tag || !(BigEndian(mp3, i + 4) & 1)) continue;
    const uint32_t frames = BigEndian(mp3, i + 8) * 2;
    for (int k = 0; k < 4; ++k) mp3[i + 8 + k] = uint8_t(frames >> (24 - 8 * k));
    return true;
  }
  return false;
}

// Doubles the 36-bit total sample count of the STREAMINFO block, which comes
// first after "fLaC" and its 4-byte block header (bits 108 to 143 of it).
bool DoubleFlacSamples(std::vector<uint8_t>& flac) {
  if (flac.size() < 26 || !std::equal(flac.begin(), flac.begin() + 4, "fLaC")) return false;
  uint64_t v = 0;
  for (int k = 0; k < 5; ++k) v = v << 8 | flac[21 + k];
  const uint64_t mask = (uint64_t(1) << 36) - 1;
  v = (v & ~mask) | (((v & mask) * 2) & mask);
  for (int k = 0; k < 5; ++k) flac[21 + k] = uint8_t(v >> (32 - 8 * k));
  return true;
}

std::vector<uint8_t> Joined(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  std::vector<uint8_t> out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

class LyingLengths : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteWav16(Wav("a"), kRate, 2, Tone16(kRate, 2, 3.0, 440.0));
    WriteWav16(Wav("b"), kRate, 2, Tone16(kRate, 2, 3.0, 660.0));
  }
  std::string Wav(const std::string& stem) const { return Dir.File(stem + ".wav"); }
  // Encodes a.wav and b.wav with command ({in}, {out}) into stem_a.ext and
  // stem_b.ext and returns their bytes.
  std::pair<std::vector<uint8_t>, std::vector<uint8_t>> EncodeBoth(const std::string& command,
                                                                   const std::string& ext) {
    std::vector<uint8_t> out[2];
    for (int i = 0; i < 2; ++i) {
      const std::string stem = i == 0 ? "a" : "b";
      const std::string path = Dir.File(stem + "." + ext);
      if (!Encode(command, Wav(stem), path)) return {};
      out[i] = ReadFile(path);
    }
    return {out[0], out[1]};
  }
  std::string Put(const std::string& name, const std::vector<uint8_t>& bytes) const {
    WriteFile(Dir.File(name), bytes.data(), bytes.size());
    return Dir.File(name);
  }

  struct TCase {
    std::string path;
    double seconds;     // the audio really there
    int64_t openSlack;  // frames the length at opening may be off; -1: not checked
  };
  // Opens each file as the channel does and reads it to the end.
  void Check(const std::vector<TCase>& cases) const {
    for (const TCase& c : cases) {
      TBufferedReader r(c.path);
      const uint16_t channels = r.OutputFormat.nChannels;
      const int64_t opened = UnitsToFrames(r.GetDuration(), kRate);
      const int64_t delivered = int64_t(ReadAllConverted(r).size()) / channels;
      EXPECT_NEAR(double(delivered) / kRate, c.seconds, 0.1) << c.path;
      if (c.openSlack >= 0) {
        EXPECT_NEAR(opened, delivered, c.openSlack) << c.path;
      }
      EXPECT_EQ(r.GetDuration(), FramesToUnits(delivered, kRate)) << c.path << " after the end";

      // The settled length holds for seeks: from the middle on comes the rest.
      const int64_t half = delivered / 2;
      r.Seek(FramesToUnits(half, kRate));
      const int64_t rest = int64_t(ReadAllConverted(r).size()) / channels;
      EXPECT_NEAR(rest, delivered - half, 1) << c.path << " from the middle";
    }
  }

  TTempDir Dir;
};

TEST_F(LyingLengths, Mp3) {
  TVX_REQUIRE_TOOL("lame");
  const auto [cbr, cbrB] = EncodeBoth("lame --quiet -b 128 {in} {out}", "mp3");
  const auto [vbr, vbrB] = EncodeBoth("lame --quiet -V 4 {in} {out}", "vbr.mp3");
  ASSERT_FALSE(cbr.empty() || vbr.empty());
  auto cbrDouble = cbr, vbrDouble = vbr;
  ASSERT_TRUE(DoubleTagFrames(cbrDouble));
  ASSERT_TRUE(DoubleTagFrames(vbrDouble));
  const std::vector<uint8_t> cut(cbr.begin(), cbr.begin() + cbr.size() * 3 / 5);
  Check({
      {Put("plain.mp3", cbr), 3.0, 0},
      {Put("joined.mp3", Joined(cbr, cbrB)), 6.0, kMpegFrame},
      {Put("joined-vbr.mp3", Joined(vbr, vbrB)), 6.0, kMpegFrame},
      {Put("cbr-tag-double.mp3", cbrDouble), 3.0, kMpegFrame},
      {Put("vbr-tag-double.mp3", vbrDouble), 3.0, kMpegFrame},
      {Put("cut.mp3", cut), 1.8, kMpegFrame},
  });
}

TEST_F(LyingLengths, FlacOggAndWma) {
  TVX_REQUIRE_TOOL("ffmpeg");
  const auto [flac, flacB] = EncodeBoth("ffmpeg -v error -y -i {in} -c:a flac {out}", "flac");
  const auto [ogg, oggB] = EncodeBoth("ffmpeg -v error -y -i {in} -c:a libvorbis {out}", "ogg");
  const auto [wma, wmaB] = EncodeBoth("ffmpeg -v error -y -i {in} -c:a wmav2 {out}", "wma");
  if (flac.empty() || ogg.empty() || wma.empty())
    GTEST_SKIP() << "ffmpeg cannot encode FLAC, Vorbis and WMA here";
  auto flacDouble = flac;
  ASSERT_TRUE(DoubleFlacSamples(flacDouble));
  Check({
      {Put("plain.flac", flac), 3.0, 0},
      {Put("double.flac", flacDouble), 3.0, 0},
      {Put("plain.ogg", ogg), 3.0, 0},
      {Put("chained.ogg", Joined(ogg, oggB)), 6.0, 0},
      // The container's length runs a little past what decodes; only the end
      // of the data settles it.
      {Put("plain.wma", wma), 3.0, -1},
  });
}

}  // namespace
// A source resampled for the engine (384 kHz here) passes its end on: whether
// its header claimed too much or too little, the chain's length becomes what
// the resampler delivered once the end has been read.
TEST(ResampledLength, SettlesWhereTheDataEnds) {
  constexpr uint32_t kSourceRate = 384000, kEngineRate = 192000;
  const WAVEFORMATEX format = MakeWaveFormat(WAVE_FORMAT_PCM, kSourceRate, 2, 16);
  for (const int64_t claimed : {kUnitsPerSecond * 2, kUnitsPerSecond / 2}) {
    SCOPED_TRACE(claimed);
    auto source = std::make_unique<TFakeReader>(format, kSourceRate * 4);  // 1 s of frames
    source->Duration = claimed;
    TResampleReader reader(std::move(source), kEngineRate);
    std::vector<uint8_t> block(8192);
    int64_t frames = 0;
    while (const uint32_t n = reader.Read(block.data(), static_cast<uint32_t>(block.size())))
      frames += n / 4;
    EXPECT_EQ(reader.Duration, reader.Position);
    EXPECT_EQ(reader.Duration, FramesToUnits(frames, kEngineRate));
    EXPECT_NEAR(static_cast<double>(frames), kEngineRate, 2.0);
  }
}

}  // namespace tvx
