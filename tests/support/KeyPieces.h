// Short generated pieces in a known key, for the key detector: a bass on the
// chord roots, sustained triads and a melody on the key's scale over a
// cadential progression (minor keys with the raised seventh in their
// dominant), each part with a timbre of its own that changes from piece to
// piece. Deterministic; header-only, for the tests and the benchmarks.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace tvx::test {

struct TTimbre {
  std::array<double, 8> harmonics;  // amplitude of partials 1 ... 8
  double decayPerSec;               // 0: steady
  double attackSec;
};

inline const std::array<TTimbre, 4>& KeyPieceTimbres() {
  static const std::array<TTimbre, 4> timbres = {{
      {{1.0, 0.5, 0.33, 0.25, 0.2, 0.16, 0.14, 0.12}, 2.5, 0.005},  // struck string
      {{1.0, 0.8, 0.6, 0.5, 0.0, 0.3, 0.0, 0.2}, 0.0, 0.02},        // organ
      {{1.0, 0.5, 0.33, 0.25, 0.2, 0.16, 0.14, 0.12}, 0.0, 0.12},   // bowed
      {{1.0, 0.2, 0.05, 0.0, 0.0, 0.0, 0.0, 0.0}, 0.3, 0.04},       // flute
  }};
  return timbres;
}

// One note of timbre t at f0 Hz over frames a ... b - 1 at rate, each frame's
// value (partials below 0.45 of the rate, the attack, the decay and a 20 ms
// release) handed to put(frame, value).
template <typename TPut>
inline void RenderNote(double f0, size_t a, size_t b, uint32_t rate, const TTimbre& t, TPut&& put) {
  for (size_t i = a; i < b; ++i) {
    const double tt = static_cast<double>(i - a) / rate;
    const double rest = static_cast<double>(b - i) / rate;
    double env = std::min({1.0, tt / t.attackSec, rest / 0.02});
    if (t.decayPerSec > 0) env *= std::exp(-t.decayPerSec * tt);
    double v = 0;
    for (size_t h = 0; h < t.harmonics.size(); ++h) {
      const double f = f0 * static_cast<double>(h + 1);
      if (t.harmonics[h] == 0 || f > 0.45 * rate) continue;
      v += t.harmonics[h] * std::sin(2.0 * std::numbers::pi * f * tt);
    }
    put(i, env * v);
  }
}

struct TKeyPiece {
  int tonic = 0;  // 0 = C ... 11 = B
  bool minor = false;
  uint32_t rate = 44100;
  std::vector<int16_t> samples;  // interleaved stereo
};

// variant turns the instruments round; seconds is rounded to whole chords;
// tuningCents moves every note off A = 440 Hz.
inline TKeyPiece MakeKeyPiece(int tonic, bool minor, int variant = 0, double seconds = 16.0,
                              uint32_t rate = 44100, double tuningCents = 0.0) {
  TKeyPiece piece{tonic, minor, rate, {}};
  static constexpr int kMajor[7] = {0, 2, 4, 5, 7, 9, 11};
  static constexpr int kMinor[7] = {0, 2, 3, 5, 7, 8, 10};
  const int* scale = minor ? kMinor : kMajor;
  // I IV V I vi ii V I, and i iv V i VI iv V i.
  static constexpr int kMajorDegrees[8] = {0, 3, 4, 0, 5, 1, 4, 0};
  static constexpr int kMinorDegrees[8] = {0, 3, 4, 0, 5, 3, 4, 0};
  const int* progression = minor ? kMinorDegrees : kMajorDegrees;
  const double chordSec = 1.0;
  const int chords = std::max(1, static_cast<int>(seconds / chordSec));
  const size_t frames = static_cast<size_t>(chords * chordSec * rate);
  std::vector<double> l(frames), r(frames);

  // Semitones above the tonic of scale degree d (any integer, octaves beyond).
  auto degree = [&](int d, bool raisedSeventh) {
    const int octave = (d >= 0 ? d / 7 : (d - 6) / 7);
    const int i = d - 7 * octave;
    const int st = (raisedSeventh && minor && i == 6) ? 11 : scale[i];
    return 12 * octave + st;
  };
  auto note = [&](int midi, double from, double length, double amp, const TTimbre& t, double pan) {
    const double f0 = 440.0 * std::pow(2.0, (midi - 69 + tuningCents / 100.0) / 12.0);
    const size_t a = static_cast<size_t>(from * rate);
    const size_t b = std::min(frames, static_cast<size_t>((from + length) * rate));
    RenderNote(f0, a, b, rate, t, [&](size_t i, double v) {
      l[i] += amp * v * (1.0 - pan);
      r[i] += amp * v * (1.0 + pan);
    });
  };

  const auto& timbres = KeyPieceTimbres();
  const TTimbre& bassSound = timbres[static_cast<size_t>(variant) % 4];
  const TTimbre& chordSound = timbres[static_cast<size_t>(variant + 1) % 4];
  const TTimbre& melodySound = timbres[static_cast<size_t>(variant + 2) % 4];
  const int base = 48 + tonic;  // the tonic in the third octave
  uint32_t lcg = static_cast<uint32_t>(tonic * 31 + (minor ? 7 : 0) + variant * 101 + 1);
  auto next = [&lcg](uint32_t n) {
    lcg = lcg * 1664525u + 1013904223u;
    return (lcg >> 16) % n;
  };
  for (int c = 0; c < chords; ++c) {
    const int d = progression[c % 8];
    const bool dominant = d == 4;
    const double at = c * chordSec;
    // Bass: the root twice per chord, an octave below the chords.
    for (int k = 0; k < 2; ++k)
      note(base - 12 + degree(d, dominant), at + k * chordSec / 2, chordSec / 2, 0.30, bassSound,
           0.0);
    for (int k = 0; k < 3; ++k)
      note(base + degree(d + 2 * k, dominant), at, chordSec, 0.12, chordSound, -0.3);
    // Melody: four notes per chord, chord tones with a step between them.
    const int shapes[4][4] = {{0, 2, 4, 5}, {4, 2, 0, 1}, {2, 4, 7, 4}, {0, 1, 2, 4}};
    const int* shape = shapes[next(4)];
    for (int k = 0; k < 4; ++k)
      note(base + 12 + degree(d + shape[k], dominant), at + k * chordSec / 4, chordSec / 4, 0.15,
           melodySound, 0.3);
  }

  double peak = 1e-9;
  for (size_t i = 0; i < frames; ++i) peak = std::max({peak, std::fabs(l[i]), std::fabs(r[i])});
  const double gain = 0.8 * 32767.0 / peak;
  piece.samples.resize(frames * 2);
  for (size_t i = 0; i < frames; ++i) {
    piece.samples[2 * i] = static_cast<int16_t>(std::lrint(l[i] * gain));
    piece.samples[2 * i + 1] = static_cast<int16_t>(std::lrint(r[i] * gain));
  }
  return piece;
}

}  // namespace tvx::test
