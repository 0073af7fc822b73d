// A generated stereo mix built from separate stems, closer to a real song
// than the partials of KaraokeMix: a centred voice with vibrato (optionally
// with a stereo reverb), a centred bass below 150 Hz, centred drums, and two
// instruments panned to the sides that play chords holding the voice's own
// notes. Each stem is kept, so a stem's part of a processed mix can be found
// by leaving it out (the processing is not linear). Header-only, for the
// tests and the benchmarks.
#pragma once

#include <dsp/transforms/FFT.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

namespace tvx::test {

// The generated mix's stems, in the order of TStemMix::stems; the voice first.
enum class TStem { Voice, Bass, Drums, SideLeft, SideRight, Count };

struct TStemMix {
  static constexpr size_t kAll = static_cast<size_t>(-1);
  uint32_t rate = 44100;
  // Interleaved stereo in full-scale floats, one per stem, all the same length;
  // stems[0] is the voice.
  std::vector<std::vector<float>> stems;

  const std::vector<float>& Stem(TStem s) const { return stems[static_cast<size_t>(s)]; }
  // The sum of every stem but leftOut, in 16 bits.
  std::vector<int16_t> Mix(size_t leftOut = kAll) const {
    std::vector<int16_t> out(stems[0].size());
    for (size_t i = 0; i < out.size(); ++i) {
      double v = 0;
      for (size_t s = 0; s < stems.size(); ++s)
        if (s != leftOut) v += stems[s][i];
      out[i] = static_cast<int16_t>(std::clamp(std::lrint(v * 32767.0), -32768L, 32767L));
    }
    return out;
  }
  std::vector<int16_t> Mix(TStem leftOut) const { return Mix(static_cast<size_t>(leftOut)); }
};

namespace stemmix {

inline double MidiHz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

// A harmonic note: partials 1 ... harmonics with amplitudes 1/n^tilt, a
// 10 ms attack, a release of releaseSec, and a vibrato of depthCents at
// vibratoHz (0: none), added into mono from fromSec.
inline void AddNote(std::vector<double>& mono, uint32_t rate, double note, double fromSec,
                    double sec, double amp, int harmonics, double tilt, double vibratoHz,
                    double depthCents, double releaseSec = 0.05) {
  const double f0 = MidiHz(note);
  const size_t a = static_cast<size_t>(fromSec * rate);
  const size_t n = static_cast<size_t>((sec + releaseSec) * rate);
  double phase = 0;
  for (size_t i = 0; i < n && a + i < mono.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    const double cents =
        vibratoHz > 0 ? depthCents * std::sin(2 * std::numbers::pi * vibratoHz * t) : 0.0;
    phase += 2 * std::numbers::pi * f0 * std::pow(2.0, cents / 1200.0) / rate;
    double env = std::min(1.0, t / 0.01);
    if (t > sec) env *= std::max(0.0, 1.0 - (t - sec) / releaseSec);
    double v = 0;
    for (int h = 1; h <= harmonics; ++h) {
      if (f0 * h > rate * 0.45) break;
      v += std::sin(h * phase) / std::pow(h, tilt);
    }
    mono[a + i] += amp * env * v;
  }
}

// mono into a stem at a constant-power pan: 0 left, 0.5 centre, 1 right.
inline std::vector<float> Pan(const std::vector<double>& mono, double pan) {
  const double angle = pan * std::numbers::pi / 2;
  std::vector<float> out(mono.size() * 2);
  for (size_t i = 0; i < mono.size(); ++i) {
    out[2 * i] = static_cast<float>(mono[i] * std::cos(angle));
    out[2 * i + 1] = static_cast<float>(mono[i] * std::sin(angle));
  }
  return out;
}

// A stereo reverb: each channel convolved with its own decaying noise
// (decorrelated between the channels), mixed in at wet.
inline void AddReverb(std::vector<float>& stereo, uint32_t rate, double wet, uint32_t seed) {
  const size_t taps = rate * 6 / 10;  // 0.6 s of tail, sparse
  std::mt19937 rng(seed);
  std::normal_distribution<double> g(0.0, 1.0);
  const size_t frames = stereo.size() / 2;
  std::vector<double> wetOut(stereo.size());
  for (int ch = 0; ch < 2; ++ch) {
    // Sparse taps, one every 2 ms or so, decaying by 60 dB over the tail.
    for (size_t d = rate / 50; d < taps; d += rate / 500 + rng() % (rate / 500)) {
      const double gain = g(rng) * std::pow(10.0, -3.0 * static_cast<double>(d) / taps) * 0.25;
      for (size_t i = 0; i + d < frames; ++i) wetOut[2 * (i + d) + ch] += gain * stereo[2 * i + ch];
    }
  }
  for (size_t i = 0; i < stereo.size(); ++i) stereo[i] += static_cast<float>(wet * wetOut[i]);
}

}  // namespace stemmix

// seconds of a song in 4/4 at 100 BPM in C major: I-vi-IV-V, a bar each.
inline TStemMix MakeStemMix(bool reverb, double seconds = 9.6, uint32_t rate = 44100) {
  using namespace stemmix;
  TStemMix mix;
  mix.rate = rate;
  mix.stems.resize(static_cast<size_t>(TStem::Count));
  const size_t frames = static_cast<size_t>(seconds * rate);
  const double beat = 0.6;
  const int chords[4][3] = {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62}};
  const int bassRoots[4] = {36, 33, 29, 31};
  // The tune, a note per beat, on the chords' own notes.
  const int tune[16] = {67, 64, 60, 64, 64, 60, 57, 60, 65, 60, 57, 60, 62, 59, 55, 59};
  std::vector<double> voice(frames), bass(frames), left(frames), right(frames);
  std::vector<float> drums(frames * 2);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (size_t b = 0; b * beat < seconds; ++b) {
    const double at = b * beat;
    const size_t bar = (b / 4) % 4;
    AddNote(voice, rate, tune[b % 16] + 12, at, beat * 0.9, 0.10, 12, 1.2, 5.5, 35);
    AddNote(bass, rate, bassRoots[bar], at, beat * 0.9, 0.16, 4, 1.5, 0, 0);
    if (b % 4 == 0) {
      // The left part holds the chord in the voice's octave: its notes are the
      // voice's notes. The right part plays it an octave lower, shorter.
      for (int note : chords[bar]) {
        AddNote(left, rate, note + 12, at, beat * 3.9, 0.035, 8, 1.0, 0, 0, 0.2);
        AddNote(right, rate, note, at, beat * 1.9, 0.045, 10, 1.3, 0, 0, 0.1);
        AddNote(right, rate, note, at + 2 * beat, beat * 1.9, 0.045, 10, 1.3, 0, 0, 0.1);
      }
    }
    // Kick on 1 and 3, snare on 2 and 4, a hi-hat on every eighth; centred.
    const size_t a = static_cast<size_t>(at * rate);
    const bool kick = b % 2 == 0;
    for (size_t i = 0; i < rate / 4 && a + i < frames; ++i) {
      const double t = static_cast<double>(i) / rate;
      double v = 0;
      if (kick)
        v += 0.30 * std::exp(-t * 18) *
             std::sin(2 * std::numbers::pi * (50 + 60 * std::exp(-t * 30)) * t);
      else
        v += 0.25 * std::exp(-t * 25) * (u(rng) + 0.6 * std::sin(2 * std::numbers::pi * 190 * t));
      drums[2 * (a + i)] += static_cast<float>(v);
      drums[2 * (a + i) + 1] += static_cast<float>(v);
    }
    for (double half : {0.0, beat / 2}) {
      const size_t h = static_cast<size_t>((at + half) * rate);
      double prev = 0;
      for (size_t i = 0; i < rate / 20 && h + i < frames; ++i) {
        const double n = u(rng);
        const double v = 0.10 * std::exp(-static_cast<double>(i) / rate * 90) * (n - prev);
        prev = n;
        drums[2 * (h + i)] += static_cast<float>(v);
        drums[2 * (h + i) + 1] += static_cast<float>(v);
      }
    }
  }
  mix.stems[static_cast<size_t>(TStem::Voice)] = Pan(voice, 0.5);
  if (reverb) AddReverb(mix.stems[static_cast<size_t>(TStem::Voice)], rate, 0.5, 11);
  mix.stems[static_cast<size_t>(TStem::Bass)] = Pan(bass, 0.5);
  mix.stems[static_cast<size_t>(TStem::Drums)] = drums;
  mix.stems[static_cast<size_t>(TStem::SideLeft)] = Pan(left, 0.2);
  mix.stems[static_cast<size_t>(TStem::SideRight)] = Pan(right, 0.75);
  return mix;
}

// A stem's part of process(mix): process(mix) less process(mix without the
// stem), against the stem itself, in dB; the first and last skipSec left out.
using TProcess = std::function<std::vector<int16_t>(const std::vector<int16_t>&)>;

// The transform length for a whole signal of frames: the power of two at or
// above it, so that nothing wraps round.
inline size_t WholeSignalFftSize(size_t frames) {
  size_t n = 2;
  while (n < frames) n *= 2;
  return n;
}

// Keeps only what lies below hz (a brick wall over the whole signal), in place;
// interleaved stereo in any sample type.
template <typename T>
void KeepBelow(std::vector<T>& stereo, uint32_t rate, double hz) {
  const size_t frames = stereo.size() / 2;
  const size_t n = WholeSignalFftSize(frames);
  FFTReal fft(static_cast<int>(n));
  std::vector<double> x(n), re(n), im(n);
  for (int ch = 0; ch < 2; ++ch) {
    std::fill(x.begin(), x.end(), 0.0);
    for (size_t i = 0; i < frames; ++i) x[i] = stereo[2 * i + ch];
    fft.forward(x.data(), re.data(), im.data());
    for (size_t k = 0; k < n; ++k) {
      const size_t f = k <= n / 2 ? k : n - k;
      if (static_cast<double>(f) * rate / static_cast<double>(n) >= hz) re[k] = im[k] = 0.0;
    }
    fft.inverse(re.data(), im.data(), x.data());
    for (size_t i = 0; i < frames; ++i) stereo[2 * i + ch] = static_cast<T>(x[i]);
  }
}

// The plain centre cut: above the crossover (150 Hz, fading in to 200 Hz)
// the mid (L + R) / 2 taken out of both channels, over the whole signal at once.
inline std::vector<int16_t> CentreCut(const std::vector<int16_t>& in, uint32_t rate) {
  const size_t frames = in.size() / 2;
  const size_t n = WholeSignalFftSize(frames);
  FFTReal fft(static_cast<int>(n));
  std::vector<double> mid(n), re(n), im(n), back(n);
  for (size_t i = 0; i < frames; ++i) mid[i] = 0.5 * (in[2 * i] + in[2 * i + 1]);
  fft.forward(mid.data(), re.data(), im.data());
  for (size_t k = 0; k < n; ++k) {
    const size_t f = k <= n / 2 ? k : n - k;
    const double hz = static_cast<double>(f) * rate / static_cast<double>(n);
    const double cut = hz < 150.0 ? 0.0 : hz >= 200.0 ? 1.0 : (hz - 150.0) / 50.0;
    re[k] *= cut;
    im[k] *= cut;
  }
  fft.inverse(re.data(), im.data(), back.data());
  std::vector<int16_t> out(in.size());
  for (size_t i = 0; i < frames; ++i)
    for (int ch = 0; ch < 2; ++ch)
      out[2 * i + ch] =
          static_cast<int16_t>(std::clamp(std::lrint(in[2 * i + ch] - back[i]), -32768L, 32767L));
  return out;
}

// A stem's part of process(mix): process(mix) less process(mix without the
// stem), against the stem itself, in dB; the first and last skipSec left out.
// belowHz: only what lies below it is compared (0: everything).
inline double StemLevelDb(const TStemMix& mix, size_t stem, const TProcess& process,
                          const std::vector<int16_t>& processedWhole, double belowHz = 0,
                          double skipSec = 0.3) {
  const std::vector<int16_t> without = process(mix.Mix(stem));
  std::vector<float> s = mix.stems[stem];
  std::vector<double> part(s.size());
  for (size_t i = 0; i < part.size() && i < without.size(); ++i)
    part[i] = (processedWhole[i] - without[i]) / 32767.0;
  if (belowHz > 0) {
    KeepBelow(s, mix.rate, belowHz);
    KeepBelow(part, mix.rate, belowHz);
  }
  const size_t a = static_cast<size_t>(skipSec * mix.rate) * 2;
  const size_t b = std::min(s.size(), processedWhole.size()) - a;
  double in = 0, out = 0;
  for (size_t i = a; i < b; ++i) {
    in += static_cast<double>(s[i]) * s[i];
    out += part[i] * part[i];
  }
  return 10.0 * std::log10(std::max(out, 1e-30) / std::max(in, 1e-30));
}

// Signal-to-distortion ratio of out against the mix without the voice (the
// ideal instrumental), in dB.
inline double InstrumentalSdrDb(const TStemMix& mix, const std::vector<int16_t>& out,
                                double skipSec = 0.3) {
  const std::vector<int16_t> ideal = mix.Mix(TStem::Voice);
  const size_t a = static_cast<size_t>(skipSec * mix.rate) * 2;
  const size_t b = std::min(ideal.size(), out.size()) - a;
  double sig = 0, err = 0;
  for (size_t i = a; i < b; ++i) {
    const double d = static_cast<double>(out[i]) - ideal[i];
    sig += static_cast<double>(ideal[i]) * ideal[i];
    err += d * d;
  }
  return 10.0 * std::log10(sig / std::max(err, 1e-30));
}

}  // namespace tvx::test
