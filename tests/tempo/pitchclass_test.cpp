#include "tempo/PitchClass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace tvx {
namespace {

// A tone of six partials at midi (fractional: off the grid), one second.
std::vector<float> Tone(double midi, int32_t rate, double seconds = 1.0) {
  const double f0 = 440.0 * std::pow(2.0, (midi - 69.0) / 12.0);
  std::vector<float> out(static_cast<size_t>(seconds * rate));
  for (size_t i = 0; i < out.size(); ++i) {
    double v = 0.0;
    for (int h = 1; h <= 6; ++h)
      v += 0.3 / h * std::sin(2.0 * std::numbers::pi * f0 * h * static_cast<double>(i) / rate);
    out[i] = static_cast<float>(v);
  }
  return out;
}

size_t Loudest(const std::array<double, 12>& profile) {
  return static_cast<size_t>(std::max_element(profile.begin(), profile.end()) - profile.begin());
}

// Partials 3 and 5 of a note lie on its fifth and third: the harmonic
// weighting gives them back to the note, so a lone low note leads its own
// class, at any rate and any tuning within a quarter tone.
TEST(PitchClass, ALoneNoteLeadsItsClassAndItsTuningIsRead) {
  const struct {
    double midi;
    int32_t rate;
    size_t pc;
    double cents;
  } cases[] = {{57.0, 44100, 9, 0.0},   {48.3, 44100, 0, 30.0}, {54.0, 48000, 6, 0.0},
               {62.8, 22050, 3, -20.0}, {60.0, 8000, 0, 0.0},   {52.45, 44100, 4, 45.0}};
  for (const auto& c : cases) {
    TPitchClassAnalyser analyser(c.rate);
    const std::vector<float> tone = Tone(c.midi, c.rate);
    analyser.Write(tone.data(), tone.size());
    EXPECT_EQ(Loudest(analyser.Profile()), c.pc) << c.midi;
    EXPECT_NEAR(analyser.TuningCents(), c.cents, 3.0) << c.midi;
    EXPECT_GT(analyser.TuningAgreement(), 0.9) << c.midi;
  }
}

// The analysis streams: the same samples cut into calls of any length give
// the same profile.
TEST(PitchClass, TheCutIntoCallsDoesNotMatter) {
  std::vector<float> tone = Tone(64.0, 44100, 1.0);
  const std::vector<float> second = Tone(67.0, 44100, 1.0);
  tone.insert(tone.end(), second.begin(), second.end());
  TPitchClassAnalyser whole(44100), pieces(44100);
  whole.Write(tone.data(), tone.size());
  for (size_t at = 0, n = 1; at < tone.size(); at += n, n = n * 3 % 7919 + 1)
    pieces.Write(tone.data() + at, std::min(n, tone.size() - at));
  EXPECT_EQ(whole.Profile(), pieces.Profile());
  EXPECT_EQ(whole.SoundingSeconds(), pieces.SoundingSeconds());
}

// Only the band counts: a 30 Hz rumble and a 9 kHz whistle give no peaks.
TEST(PitchClass, PeaksOutsideTheBandAreLeftOut) {
  const int32_t rate = 44100;
  const size_t n = 8192;
  std::vector<double> magnitude(n / 2 + 1, 0.0);
  auto put = [&](double hz, double m) {
    const size_t k = static_cast<size_t>(std::lround(hz * n / rate));
    magnitude[k - 1] = magnitude[k + 1] = m / 2;
    magnitude[k] = m;
  };
  put(30.0, 1.0);
  put(9000.0, 1.0);
  put(440.0, 0.01);
  const std::vector<TSpectralPeak> peaks = TPitchClassAnalyser::Peaks(magnitude.data(), n, rate);
  ASSERT_EQ(peaks.size(), 1u);
  EXPECT_NEAR(peaks[0].hz, 440.0, 3.0);
}

}  // namespace
}  // namespace tvx
