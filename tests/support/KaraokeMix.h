// A generated stereo mix for the vocal reducer: a centre "voice" melody, two
// instruments panned left and right, a centre bass below 150 Hz, each made of
// steady partials at frequencies of their own, so that each part's level in a
// processed mix can be read off its partials (Level). Header-only, for the
// tests and the benchmarks.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

namespace tvx::test {

enum class TMixPart { Voice, Left, Right, Bass };

struct TMixPartial {
  TMixPart part;
  double hz;
  double amplitude;  // before panning, of full scale
  double fromSec, toSec;
  double gainL, gainR;  // constant-power pan
};

struct TKaraokeMix {
  uint32_t rate = 44100;
  double seconds = 0;
  std::vector<TMixPartial> partials;
  std::vector<int16_t> samples;  // interleaved stereo
};

inline TKaraokeMix MakeKaraokeMix(uint32_t rate = 44100) {
  TKaraokeMix mix;
  mix.rate = rate;
  const double side = 20.0 * std::numbers::pi / 180.0;  // 20 degrees from the side
  const double centre = std::numbers::pi / 4.0;
  auto add = [&](TMixPart part, double hz, double amp, double from, double to, double angle) {
    mix.partials.push_back({part, hz, amp, from, to, std::cos(angle), std::sin(angle)});
  };
  const double notes[] = {392.0, 440.0, 493.88, 523.25, 587.33, 659.26};
  const double noteSec = 0.5;
  mix.seconds = noteSec * std::size(notes);
  for (size_t i = 0; i < std::size(notes); ++i) {
    const double from = noteSec * static_cast<double>(i);
    add(TMixPart::Voice, notes[i], 0.2, from, from + noteSec, centre);
    add(TMixPart::Voice, 2.0 * notes[i], 0.1, from, from + noteSec, centre);
  }
  for (double hz : {277.18, 1108.73}) add(TMixPart::Left, hz, 0.12, 0.0, mix.seconds, side);
  for (double hz : {349.23, 1396.91})
    add(TMixPart::Right, hz, 0.12, 0.0, mix.seconds, std::numbers::pi / 2.0 - side);
  for (double hz : {65.41, 98.0}) add(TMixPart::Bass, hz, 0.15, 0.0, mix.seconds, centre);

  const size_t frames = static_cast<size_t>(mix.seconds * rate);
  std::vector<double> l(frames), r(frames);
  const double fadeSec = 0.01;  // raised-cosine edges: no clicks between notes
  for (const TMixPartial& p : mix.partials) {
    const size_t a = static_cast<size_t>(p.fromSec * rate);
    const size_t b = std::min(frames, static_cast<size_t>(p.toSec * rate));
    for (size_t i = a; i < b; ++i) {
      const double t = static_cast<double>(i) / rate;
      const double edge = std::min(t - p.fromSec, p.toSec - t);
      const double env =
          edge >= fadeSec ? 1.0 : 0.5 - 0.5 * std::cos(std::numbers::pi * edge / fadeSec);
      const double v = p.amplitude * env * std::sin(2.0 * std::numbers::pi * p.hz * t);
      l[i] += v * p.gainL;
      r[i] += v * p.gainR;
    }
  }
  mix.samples.resize(frames * 2);
  for (size_t i = 0; i < frames; ++i) {
    mix.samples[2 * i] = static_cast<int16_t>(std::lrint(l[i] * 32767.0));
    mix.samples[2 * i + 1] = static_cast<int16_t>(std::lrint(r[i] * 32767.0));
  }
  return mix;
}

// The energy of one partial in stereo samples (both channels), over its time
// less 0.1 s at each end, in squared full-scale units.
inline double PartialEnergy(const std::vector<int16_t>& stereo, uint32_t rate,
                            const TMixPartial& p) {
  const size_t frames = stereo.size() / 2;
  const size_t a = static_cast<size_t>((p.fromSec + 0.1) * rate);
  const size_t b = std::min(frames, static_cast<size_t>((p.toSec - 0.1) * rate));
  if (b <= a) return 0;
  std::complex<double> sl, sr;
  for (size_t i = a; i < b; ++i) {
    const std::complex<double> w =
        std::polar(1.0, -2.0 * std::numbers::pi * p.hz * static_cast<double>(i) / rate);
    sl += w * (stereo[2 * i] / 32768.0);
    sr += w * (stereo[2 * i + 1] / 32768.0);
  }
  const double n = static_cast<double>(b - a);
  return std::norm(2.0 * sl / n) + std::norm(2.0 * sr / n);
}

// The level of a part in processed against its level in the mix, in dB.
inline double PartLevelDb(const TKaraokeMix& mix, const std::vector<int16_t>& processed,
                          TMixPart part) {
  double in = 0, out = 0;
  for (const TMixPartial& p : mix.partials) {
    if (p.part != part) continue;
    in += PartialEnergy(mix.samples, mix.rate, p);
    out += PartialEnergy(processed, mix.rate, p);
  }
  return 10.0 * std::log10(std::max(out, 1e-30) / in);
}

}  // namespace tvx::test
