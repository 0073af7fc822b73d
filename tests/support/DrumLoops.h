// Drum and click loops of a known tempo, synthesised: kick (a falling sine),
// snare (noise and a tone), hi-hat (differenced noise), click (a short tone
// burst), on a grid of sixteenth notes. Deterministic for a given seed.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace tvx::test {

// A bar of 16 steps per voice: 'x' a hit, '.' a rest; voices in this order.
struct TDrumPattern {
  const char* name;
  const char* kick;
  const char* snare;
  const char* hat;
  const char* click;
};

inline const std::vector<TDrumPattern>& DrumPatterns() {
  static const std::vector<TDrumPattern> patterns = {
      {"four-on-the-floor", "x...x...x...x...", "....x.......x...", "..x...x...x...x.",
       "................"},
      {"rock", "x.......x.......", "....x.......x...", "x.x.x.x.x.x.x.x.", "................"},
      {"clicks", "................", "................", "................", "x...x...x...x..."},
      {"breakbeat", "x.........x.....", "....x.......x...", "x.x.x.x.x.x.x.x.", "................"},
      {"funk", "x..x..x...x.....", "....x..x....x...", "xxxxxxxxxxxxxxxx", "................"},
  };
  return patterns;
}

// seconds of the pattern at bpm (a beat is a quarter note, four steps),
// interleaved 16-bit frames, every channel the same.
inline std::vector<int16_t> DrumLoop(const TDrumPattern& p, double bpm, uint32_t rate,
                                     uint16_t channels, double seconds, uint32_t seed = 1) {
  const size_t frames = static_cast<size_t>(seconds * rate);
  std::vector<float> mix(frames, 0.0f);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  const double stepSeconds = 60.0 / bpm / 4.0;
  auto add = [&](size_t at, double length, auto voice) {
    const size_t n = static_cast<size_t>(length * rate);
    for (size_t i = 0; i < n && at + i < frames; ++i) mix[at + i] += voice(double(i) / rate);
  };
  float lastNoise = 0.0f;
  for (size_t step = 0;; ++step) {
    const size_t at = static_cast<size_t>(std::llround(step * stepSeconds * rate));
    if (at >= frames) break;
    const size_t s = step % 16;
    if (p.kick[s] == 'x')
      add(at, 0.25, [](double t) {
        const double phase = 2 * M_PI * (50.0 * t + 70.0 / 30.0 * (1 - std::exp(-30.0 * t)));
        return static_cast<float>(0.9 * std::exp(-12.0 * t) * std::sin(phase));
      });
    if (p.snare[s] == 'x')
      add(at, 0.18, [&](double t) {
        return static_cast<float>(std::exp(-20.0 * t) *
                                  (0.45 * noise(rng) + 0.3 * std::sin(2 * M_PI * 190.0 * t)));
      });
    if (p.hat[s] == 'x')
      add(at, 0.05, [&](double t) {
        const float n = noise(rng);
        const float hp = n - lastNoise;
        lastNoise = n;
        return static_cast<float>(0.25 * std::exp(-90.0 * t) * hp);
      });
    if (p.click[s] == 'x') {
      const double f = s == 0 ? 1500.0 : 1000.0;
      add(at, 0.02, [f](double t) {
        return static_cast<float>(0.7 * std::exp(-200.0 * t) * std::sin(2 * M_PI * f * t));
      });
    }
  }
  std::vector<int16_t> out(frames * channels);
  for (size_t i = 0; i < frames; ++i) {
    const float v = std::fmax(-1.0f, std::fmin(1.0f, mix[i]));
    for (uint16_t c = 0; c < channels; ++c)
      out[i * channels + c] = static_cast<int16_t>(std::lrint(v * 32000.0f));
  }
  return out;
}

// The tempos the accuracy checks cover: 75 ... 180 in steps of 5, and a few
// that sit between (87, 128, 174).
inline std::vector<double> LoopTempos() {
  std::vector<double> t;
  for (double b = 75; b <= 180; b += 5) t.push_back(b);
  for (double b : {87.0, 128.0, 174.0}) t.push_back(b);
  return t;
}

}  // namespace tvx::test
