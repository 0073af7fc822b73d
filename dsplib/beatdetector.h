// The BPM detector behind NewBPM (bpm.cpp). SoundTouch's BPMDetect alone lands on a third
// or a half of fast material's tempo (174 comes out as 58), so the estimate is
// our own:
//   1. an onset envelope: the signal, downmixed and low-passed below 3.5 kHz,
//      taken at 8 to 16 kHz, framed 100 times a second, and the rise of its
//      magnitude spectrum from one frame to the next summed (spectral flux);
//      and the same of the log magnitudes, where soft notes count too;
//   2. the envelope's autocorrelation, read at each candidate beat period and
//      at twice and four times it, so that tempi whose beats line up with the
//      bar score highest;
//   3. among the strongest periodicities in 74 ... 181.5 BPM, the beat is the
//      fastest pulse of which at least 70 % of the beats carry an onset: the
//      pulse twice as fast finds an empty off-beat every other beat, and the
//      pulse half as fast, though it also finds onsets, is slower;
//   4. the chosen period refined at its multiples in the autocorrelation;
//   5. the metre, from the log envelope's onsets: the tatum (the grid that
//      explains the onsets), and whether its slots are all filled (6/8, 12/8:
//      the tempo is two tatums, the quarter note a file's tempo is written
//      in) or one in three stays empty (a shuffle: the beat is three). When
//      the beat of step 3 is a 3:2 or 4:3 relative of that one, not an
//      octave, the metre's beat is shown and step 3's becomes a runner-up.
// The value is kept within 75 ... 180, where the player's one-step fold leaves
// it unchanged. BPM_write streams: the envelopes are all a handle keeps of the
// audio (200 floats a second), so the result does not depend on how the audio
// was cut into calls.
// Private to dsplib; one thread at a time.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "dsplib/audiodsp.h"
#include "dsplib/samples.h"

namespace tvx::dsp {

// In-place radix-2 complex FFT of one size, tables made once.
class TFFT {
 public:
  explicit TFFT(size_t n) : FN(n), FReverse(n), FTwiddle(n / 2) {
    int bits = 0;
    while ((size_t{1} << bits) < n) ++bits;
    for (size_t i = 0; i < n; ++i) {
      size_t r = 0;
      for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
      FReverse[i] = static_cast<uint32_t>(r);
    }
    for (size_t k = 0; k < n / 2; ++k)
      FTwiddle[k] = std::polar(1.0f, static_cast<float>(-2.0 * M_PI * k / n));
  }

  // Forward transform; the inverse is taken as conj(FFT(conj(x))) by callers.
  void Forward(std::complex<float>* a) const {
    for (size_t i = 0; i < FN; ++i)
      if (i < FReverse[i]) std::swap(a[i], a[FReverse[i]]);
    for (size_t len = 2; len <= FN; len <<= 1) {
      const size_t half = len / 2, stride = FN / len;
      for (size_t i = 0; i < FN; i += len)
        for (size_t k = 0; k < half; ++k) {
          const std::complex<float> v = a[i + k + half] * FTwiddle[k * stride];
          a[i + k + half] = a[i + k] - v;
          a[i + k] += v;
        }
    }
  }

  size_t Size() const { return FN; }

 private:
  size_t FN;
  std::vector<uint32_t> FReverse;
  std::vector<std::complex<float>> FTwiddle;
};

// Second-order Butterworth low-pass, direct form II transposed.
struct TBiquad {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0;

  static TBiquad LowPass(double cutoffHz, double rate) {
    const double w = 2 * M_PI * cutoffHz / rate, cw = std::cos(w);
    const double alpha = std::sin(w) / (2 * M_SQRT1_2), a0 = 1 + alpha;
    TBiquad f;
    f.b0 = (1 - cw) / 2 / a0;
    f.b1 = (1 - cw) / a0;
    f.b2 = f.b0;
    f.a1 = -2 * cw / a0;
    f.a2 = (1 - alpha) / a0;
    return f;
  }

  float Run(double x) {
    const double y = b0 * x + z1;
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return static_cast<float>(y);
  }
};

class TBeatDetector {
 public:
  static constexpr int32_t kMinRate = DSP_MIN_RATE;  // Hz, as the stretcher
  static constexpr double kAnalysisRate = 8000;      // Hz at least, after decimation
  static constexpr double kLowPassHz = 3500;
  static constexpr double kFramesPerSecond = 100;  // envelope values per second
  static constexpr double kWindowSeconds = 0.05;   // spectrum frame, rounded up to 2^k
  static constexpr double kMinBpm = 75, kMaxBpm = 180;

  static bool Accepts(int32_t channels, int32_t rate) {
    return channels >= 1 && channels <= kSoundTouchMaxChannels && rate >= kMinRate &&
           rate <= kSoundTouchMaxRate;
  }

  TBeatDetector(int32_t channels, int32_t rate);
  // The onset envelopes, step 1, in streaming: beatenvelope.cpp.
  void Write(const int16_t* samples, int32_t frames);

  struct TTempo {
    double bpm, strength;  // strength: the metre score against the strongest, 0 ... 1
  };
  // The shown tempo first, then the runners-up, at most kMaxCandidates, all
  // within kMinBpm ... kMaxBpm; empty when none was found.
  // Steps 2 to 4 and the choice between the beat and the metre's:
  // beattempo.cpp.
  static constexpr size_t kMaxCandidates = 3;
  std::vector<TTempo> Tempi() const;

 private:
  struct TMetre {
    double tatum = 0.0;  // envelope steps; 0: none found
    bool swung = false;  // one slot in three left empty
  };
  // Onsets stand out of a 0.2 s moving average; what stays below it is dropped.
  static std::vector<float> Detrended(const std::vector<float>& envelope, double rate);
  // ac: the envelope's autocorrelation; onsets at envelope steps, ascending.
  // beat: the chosen beat's period, whose halves, thirds, quarters and
  // sixths are tried as the tatum too.
  // Step 5: beatmetre.cpp.
  static TMetre FindMetre(const std::vector<double>& ac, const std::vector<double>& onsetAt,
                          const std::vector<double>& onsetStrength, double rate, double beat);

  static size_t WindowSize(double rate);
  void Frame();

  double EnvelopeRate() const { return FRate / FHop; }  // envelope values per second

  const int32_t FChannels;
  const int32_t FDecimation;  // input frames per analysed sample
  const double FRate;         // analysed samples per second
  const int32_t FHop;         // analysed samples per envelope value
  TBiquad FLowPass[2];
  int32_t FPhase = 0;
  TFFT FFrameFFT;
  std::vector<float> FSamples;  // the current frame, FFill of them filled
  size_t FFill = 0;
  std::vector<float> FWindow;
  std::vector<std::complex<float>> FSpectrum;
  std::vector<float> FLast;      // the previous frame's magnitudes
  std::vector<float> FEnvelope;  // onset strength, FHop samples apart
  // The same of the log magnitudes, where a soft note's onset counts nearly
  // as much as a drum's: what the metre is read from.
  static constexpr float kLogGain = 1000.0f;
  std::vector<float> FLastLog, FLogEnvelope;
};

}  // namespace tvx::dsp
