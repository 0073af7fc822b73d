// The demo song the player opens when started without a file: a short, clean,
// non-silent 44.1 kHz stereo 16-bit WAV at 120 BPM.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "support/Fixtures.h"

namespace tvx::test {
namespace {

// Reads a little-endian number of up to four bytes, highest byte first: 0x44 0xAC gives 0xAC44 =
// 44100. The caller makes sure that the bytes exist.
uint32_t Le(const std::vector<uint8_t>& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[at + i];
  return v;
}

TEST(DemoSong, IsAShortCleanStereoWav) {
  const std::vector<uint8_t> wav = ReadFile(TVX_DEMO_SONG);
  // Stops here on a short file, because the checks below read fixed offsets up to byte 43.
  ASSERT_GT(wav.size(), 44u);
  EXPECT_EQ(std::memcmp(wav.data(), "RIFF", 4), 0);
  EXPECT_EQ(std::memcmp(wav.data() + 8, "WAVEfmt ", 8), 0);
  EXPECT_EQ(Le(wav, 20, 2), 1u);      // PCM
  EXPECT_EQ(Le(wav, 22, 2), 2u);      // stereo
  EXPECT_EQ(Le(wav, 24, 4), 44100u);  // Hz
  EXPECT_EQ(Le(wav, 34, 2), 16u);     // bits
  EXPECT_EQ(std::memcmp(wav.data() + 36, "data", 4), 0);
  const uint32_t bytes = Le(wav, 40, 4);
  // Nothing may follow the samples, and the loop below relies on this size to stay inside the
  // buffer.
  ASSERT_EQ(bytes + 44, wav.size());
  // A stereo frame takes 4 bytes, so the 10 second minimum is 1,764,000 bytes.
  const double seconds = bytes / 4.0 / 44100.0;
  EXPECT_GE(seconds, 10.0);
  EXPECT_LE(seconds, 20.0);

  // Loud enough, never clipped, no offset, both sides in use.
  const auto* s = reinterpret_cast<const int16_t*>(wav.data() + 44);
  // Counts samples of both channels; they alternate, so i % 2 picks the side and n / 2 is the
  // number of frames.
  const size_t n = bytes / 2;
  double sum[2] = {0, 0}, square[2] = {0, 0};
  int peak = 0;
  for (size_t i = 0; i < n; ++i) {
    sum[i % 2] += s[i];
    square[i % 2] += static_cast<double>(s[i]) * s[i];
    // Widened to int first, so -32768 counts as 32768 and fails the clipping check.
    peak = std::max(peak, std::abs(static_cast<int>(s[i])));
  }
  EXPECT_LT(peak, 32767);
  EXPECT_GT(peak, 32767 / 2);
  for (int c = 0; c < 2; ++c) {
    const double rms = std::sqrt(square[c] / (n / 2)) / 32768.0;
    EXPECT_GT(rms, 0.08) << "channel " << c;
    EXPECT_LT(std::abs(sum[c] / (n / 2)), 30.0) << "channel " << c;
  }
}

TEST(DemoSong, MeasuresAbout120Bpm) {
  TVX_REQUIRE_TOOL("soundstretch");
  TTempDir dir;
  const std::string log = dir.File("bpm.txt");
  ASSERT_EQ(
      tvx::test::Run("soundstretch " + Quote(TVX_DEMO_SONG) + " -bpm > " + Quote(log) + " 2>&1"),
      0);
  const std::vector<uint8_t> text = ReadFile(log);
  // The copy into a string gives atof the terminating zero that the raw bytes need not have.
  const std::string out(text.begin(), text.end());
  const size_t at = out.find("Detected BPM rate ");
  ASSERT_NE(at, std::string::npos) << out;
  const double bpm = std::atof(out.c_str() + at + std::strlen("Detected BPM rate "));
  EXPECT_NEAR(bpm, 120.0, 3.0);
}

}  // namespace
}  // namespace tvx::test
