// Generated progressions with known chords, for the chord estimator: each
// chord as a bass note on its root (or the tone asked for, an inversion), the
// chord's tones struck twice in the middle register and a melody of chord tones with
// a passing step between them, each part with a timbre of the key pieces'.
// Deterministic; header-only, for the tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "support/KeyPieces.h"

namespace tvx::test {

struct TPieceChord {
  int root;                // semitones above C
  std::vector<int> tones;  // semitones above the root, the root first
  int bassTone = 0;        // index into tones of the note in the bass
};

// seconds per chord; transpose moves every note; interleaved stereo at rate.
inline std::vector<int16_t> MakeChordPiece(const std::vector<TPieceChord>& chords,
                                           double chordSeconds, int transpose = 0,
                                           uint32_t rate = 44100, int variant = 0) {
  const size_t frames = static_cast<size_t>(chordSeconds * chords.size() * rate);
  std::vector<double> mono(frames);
  auto note = [&](int midi, double from, double length, double amp, const TTimbre& t) {
    const double f0 = 440.0 * std::pow(2.0, (midi - 69) / 12.0);
    const size_t a = static_cast<size_t>(from * rate);
    const size_t b = std::min(frames, static_cast<size_t>((from + length) * rate));
    RenderNote(f0, a, b, rate, t, [&](size_t i, double v) { mono[i] += amp * v; });
  };
  const auto& timbres = KeyPieceTimbres();
  const TTimbre& bass = timbres[static_cast<size_t>(variant) % 4];
  const TTimbre& pad = timbres[static_cast<size_t>(variant + 1) % 4];
  const TTimbre& lead = timbres[static_cast<size_t>(variant + 3) % 4];
  for (size_t c = 0; c < chords.size(); ++c) {
    const TPieceChord& chord = chords[c];
    const double at = static_cast<double>(c) * chordSeconds;
    const int root = chord.root + transpose;
    const int low = 36 + ((root + chord.tones[static_cast<size_t>(chord.bassTone)]) % 12 + 12) % 12;
    note(low, at, chordSeconds / 2, 0.3, bass);
    note(low, at + chordSeconds / 2, chordSeconds / 2, 0.25, bass);
    // The chord struck on each half, as a comping part plays it.
    for (int half = 0; half < 2; ++half)
      for (int tone : chord.tones)
        note(55 + ((root + tone - 55) % 12 + 12) % 12, at + half * chordSeconds / 2,
             chordSeconds / 2, 0.1, pad);
    // Melody: the chord's third, its fifth, then its seventh or a step above
    // the fifth (a passing note), then its root.
    const int melody[4] = {chord.tones[1], chord.tones[2],
                           chord.tones.size() > 3 ? chord.tones[3] : chord.tones[2] + 2, 12};
    for (int k = 0; k < 4; ++k)
      note(72 + ((root % 12) + 12) % 12 + melody[k] - 12, at + k * chordSeconds / 4,
           chordSeconds / 4, 0.08, lead);
  }
  double peak = 1e-9;
  for (double v : mono) peak = std::max(peak, std::fabs(v));
  std::vector<int16_t> out(frames * 2);
  for (size_t i = 0; i < frames; ++i)
    out[2 * i] = out[2 * i + 1] = static_cast<int16_t>(std::lrint(mono[i] * 0.8 * 32767.0 / peak));
  return out;
}

}  // namespace tvx::test
