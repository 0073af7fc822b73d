// Sources at rates the stretcher does not take (above 192 kHz, below 1 kHz)
// are resampled by the reader chain: every setting applies to them as to any
// other source, and the CD+G companion keeps in step with the audio.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/Fixtures.h"
#include "support/TestCliRunner.h"

namespace tvx::test {
namespace {

struct TWav {
  uint32_t rate = 0;
  uint16_t channels = 0;
  std::vector<int16_t> samples;
};

// The 16-bit PCM of a WAV file the writer made (44-byte header).
TWav ReadWav16(const std::string& path) {
  const auto f = ReadFile(path);
  TWav w;
  if (f.size() < 44) return w;
  std::memcpy(&w.channels, f.data() + 22, 2);
  std::memcpy(&w.rate, f.data() + 24, 4);
  w.samples.resize((f.size() - 44) / 2);
  std::memcpy(w.samples.data(), f.data() + 44, w.samples.size() * 2);
  return w;
}

// Hz of the first channel's tone over the middle half of the file.
double ToneHz(const TWav& w) {
  const size_t frames = w.samples.size() / w.channels;
  const size_t from = frames / 4, to = 3 * frames / 4;
  size_t crossings = 0;
  for (size_t i = from + 1; i < to; ++i)
    if ((w.samples[(i - 1) * w.channels] < 0) != (w.samples[i * w.channels] < 0)) ++crossings;
  return crossings / 2.0 / (double(to - from) / w.rate);
}

double Seconds(const TWav& w) { return double(w.samples.size()) / w.channels / w.rate; }

struct TRateCase {
  const char* name;
  uint32_t rate;
  uint16_t channels;
  double toneHz;
  uint32_t deliveredRate;
};

class RenderAtRate : public testing::TestWithParam<TRateCase> {};

TEST_P(RenderAtRate, TempoAndPitchApply) {
  const TRateCase c = GetParam();
  TTempDir dir;
  const double seconds = 4.0;
  WriteWav16(dir.File("song.wav"), c.rate, c.channels,
             Tone16(c.rate, c.channels, seconds, c.toneHz, 0.5));
  std::vector<uint8_t> cdg(24 * 1200, 1);  // 4 s of graphics at 300 packets a second
  WriteFile(dir.File("song.cdg"), cdg.data(), cdg.size());
  auto render = [&](const std::string& out, const std::string& effects) {
    const auto r = RunCliLine("render " + Quote(dir.File("song.wav")) + " " + Quote(dir.File(out)) +
                              " " + effects);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return ReadWav16(dir.File(out));
  };

  const TWav plain = render("plain.wav", "");
  EXPECT_EQ(plain.rate, c.deliveredRate);
  EXPECT_NEAR(Seconds(plain), seconds, 0.05);
  EXPECT_NEAR(ToneHz(plain), c.toneHz, c.toneHz * 0.02);

  const TWav fast = render("fast.wav", "--tempo 50");
  EXPECT_NEAR(Seconds(fast), seconds / 1.5, 0.1);
  EXPECT_NEAR(ToneHz(fast), c.toneHz, c.toneHz * 0.03) << "tempo keeps the pitch";
  // The graphics follow the audio: a third fewer packets, as the audio.
  EXPECT_NEAR(double(std::filesystem::file_size(dir.File("fast.cdg"))) / 24, 1200 / 1.5, 10);

  const TWav high = render("high.wav", "--pitch 12");
  EXPECT_NEAR(Seconds(high), seconds, 0.1) << "pitch keeps the length";
  EXPECT_NEAR(ToneHz(high), 2 * c.toneHz, 2 * c.toneHz * 0.03);

  const TWav quick = render("quick.wav", "--speed 100");
  EXPECT_NEAR(Seconds(quick), seconds / 2, 0.1);
  EXPECT_NEAR(ToneHz(quick), 2 * c.toneHz, 2 * c.toneHz * 0.03);
}

INSTANTIATE_TEST_SUITE_P(Rates, RenderAtRate,
                         testing::Values(TRateCase{"at384k", 384000, 2, 1000.0, 192000},
                                         TRateCase{"at1k", 1000, 1, 60.0, 1000},
                                         TRateCase{"at500", 500, 1, 50.0, 8000},
                                         TRateCase{"at250k", 250000, 1, 440.0, 192000}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace tvx::test
