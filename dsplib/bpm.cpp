// The BPM detector behind NewBPM. SoundTouch's BPMDetect alone lands on a third
// or a half of fast material's tempo (174 comes out as 58), so the estimate is
// our own:
//   1. an onset envelope: the signal, downmixed and low-passed below 3.5 kHz,
//      taken at 8 to 16 kHz, framed 100 times a second, and the rise of its
//      magnitude spectrum from one frame to the next summed (spectral flux);
//   2. the envelope's autocorrelation, read at each candidate beat period and
//      at twice and four times it, so that tempi whose beats line up with the
//      bar score highest;
//   3. among the strongest periodicities in 74 ... 181.5 BPM, the beat is the
//      fastest pulse of which at least 70 % of the beats carry an onset: the
//      pulse twice as fast finds an empty off-beat every other beat, and the
//      pulse half as fast, though it also finds onsets, is slower;
//   4. the chosen period refined at its multiples in the autocorrelation.
// The value is kept within 75 ... 180, where the player's one-step fold leaves
// it unchanged. BPM_write streams: the envelope is all a handle keeps of the
// audio (100 floats a second), so the result does not depend on how the audio
// was cut into calls.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsplib/audiodsp.h"
#include "dsplib/samples.h"

namespace tvx::dsp {
namespace {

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

  TBeatDetector(int32_t channels, int32_t rate)
      : FChannels(channels),
        FDecimation(std::max(1, static_cast<int32_t>(rate / kAnalysisRate))),
        FRate(static_cast<double>(rate) / FDecimation),
        FHop(std::max(1, static_cast<int32_t>(std::lround(FRate / kFramesPerSecond)))),
        FFrameFFT(WindowSize(FRate)) {
    const double cutoff = std::min(kLowPassHz, 0.45 * FRate);
    FLowPass[0] = FLowPass[1] = TBiquad::LowPass(cutoff, rate);
    const size_t n = FFrameFFT.Size();
    FSamples.assign(n, 0.0f);
    FWindow.resize(n);
    for (size_t i = 0; i < n; ++i)
      FWindow[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * M_PI * i / n));
    FSpectrum.resize(n);
    FLast.assign(n / 2 + 1, 0.0f);
    FEnvelope.reserve(static_cast<size_t>(kFramesPerSecond * 600));
  }

  void Write(const int16_t* samples, int32_t frames) {
    if (!samples) return;
    const double scale = 1.0 / (32768.0 * FChannels);
    for (int32_t i = 0; i < frames; ++i) {
      int32_t sum = 0;
      for (int32_t c = 0; c < FChannels; ++c)
        sum += samples[static_cast<size_t>(i) * FChannels + c];
      const float x = FLowPass[1].Run(FLowPass[0].Run(sum * scale));
      if (++FPhase < FDecimation) continue;
      FPhase = 0;
      FSamples[FFill++] = x;
      if (FFill == FSamples.size()) {
        Frame();
        std::copy(FSamples.begin() + FHop, FSamples.end(), FSamples.begin());
        FFill -= static_cast<size_t>(FHop);
      }
    }
  }

  float Value() const;

 private:
  static size_t WindowSize(double rate) {
    size_t n = 64;
    while (n < kWindowSeconds * rate) n <<= 1;
    return n;
  }

  void Frame() {
    const size_t n = FSamples.size();
    for (size_t i = 0; i < n; ++i) FSpectrum[i] = FSamples[i] * FWindow[i];
    FFrameFFT.Forward(FSpectrum.data());
    float flux = 0.0f;
    for (size_t k = 0; k <= n / 2; ++k) {
      const float m = std::abs(FSpectrum[k]) / static_cast<float>(n);
      flux += std::max(0.0f, m - FLast[k]);
      FLast[k] = m;
    }
    FEnvelope.push_back(flux);
  }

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
};

float TBeatDetector::Value() const {
  const size_t n = FEnvelope.size();
  const double rate = EnvelopeRate();
  if (n < static_cast<size_t>(2 * rate)) return 0.0f;  // under two seconds

  // Onsets stand out of a 0.2 s moving average; what stays below it is
  // dropped, and the mean is taken out for the autocorrelation.
  std::vector<float> e(n);
  {
    const size_t half = std::max<size_t>(1, static_cast<size_t>(0.1 * rate));
    std::vector<double> sum(n + 1, 0.0);
    for (size_t i = 0; i < n; ++i) sum[i + 1] = sum[i] + FEnvelope[i];
    double mean = 0.0;
    for (size_t i = 0; i < n; ++i) {
      const size_t a = i >= half ? i - half : 0, b = std::min(n, i + half + 1);
      e[i] = std::max(0.0f, FEnvelope[i] - static_cast<float>((sum[b] - sum[a]) / (b - a)));
      mean += e[i];
    }
    mean /= static_cast<double>(n);
    for (float& v : e) v -= static_cast<float>(mean);
  }

  // Autocorrelation through the FFT, each lag scaled by the pairs it has.
  std::vector<double> ac(n);
  {
    size_t m = 1;
    while (m < 2 * n) m <<= 1;
    TFFT fft(m);
    std::vector<std::complex<float>> a(m);
    std::copy(e.begin(), e.end(), a.begin());
    fft.Forward(a.data());
    for (auto& v : a) v = std::norm(v);  // real: the inverse is the forward transform
    fft.Forward(a.data());
    for (size_t lag = 0; lag < n; ++lag)
      ac[lag] = a[lag].real() / static_cast<double>(m) / static_cast<double>(n - lag);
  }
  auto acAt = [&](double lag) {
    const size_t i = static_cast<size_t>(lag);
    if (i + 1 >= n) return 0.0;
    const double f = lag - static_cast<double>(i);
    return ac[i] * (1 - f) + ac[i + 1] * f;
  };
  auto period = [&](double bpm) { return 60.0 * rate / bpm; };  // envelope values
  auto metre = [&](double bpm) {
    const double l = period(bpm);
    return acAt(l) + 0.5 * acAt(2 * l) + 0.25 * acAt(4 * l);
  };

  std::vector<double> tempi, scores;
  for (double bpm = 73.0; bpm <= 184.0; bpm *= 1.0005) {
    tempi.push_back(bpm);
    scores.push_back(metre(bpm));
  }
  const double best = *std::max_element(scores.begin(), scores.end());
  if (!(best > 0.0)) return 0.0f;

  // An onset counts at a beat when it reaches 30 % of the strong onsets (the
  // 95th percentile of the envelope's peaks).
  std::vector<float> peaks;
  for (size_t i = 1; i + 1 < n; ++i)
    if (e[i] > 0.0f && e[i] > e[i - 1] && e[i] >= e[i + 1]) peaks.push_back(e[i]);
  if (peaks.empty()) return 0.0f;
  const size_t p95 = static_cast<size_t>(0.95 * static_cast<double>(peaks.size() - 1));
  std::nth_element(peaks.begin(), peaks.begin() + static_cast<ptrdiff_t>(p95), peaks.end());
  const float threshold = 0.3f * peaks[p95];
  auto onsetNear = [&](double pos) {  // strongest value within 2 envelope steps
    const long c = std::lround(pos);
    float m = -1e30f;
    for (long j = std::max(0L, c - 2); j <= c + 2 && j < static_cast<long>(n); ++j)
      m = std::max(m, e[static_cast<size_t>(j)]);
    return m;
  };
  // Share of beats with an onset, in stretches of up to 16 beats, each at the
  // phase that catches the most onset strength (a stretch is short enough for
  // a period off by a fraction of a percent not to drift).
  auto filled = [&](double bpm) {
    const double l = period(bpm);
    const int beats = std::clamp(static_cast<int>((static_cast<double>(n) - 3) / l), 1, 16);
    long hits = 0, total = 0;
    for (double start = 0; start + beats * l < static_cast<double>(n); start += beats * l) {
      double bestSum = -1e30, bestPhase = 0;
      for (double phase = 0; phase < l; phase += 1) {
        double sum = 0;
        for (int k = 0; k < beats; ++k) sum += onsetNear(start + phase + k * l);
        if (sum > bestSum) {
          bestSum = sum;
          bestPhase = phase;
        }
      }
      for (int k = 0; k < beats; ++k, ++total)
        hits += onsetNear(start + bestPhase + k * l) >= threshold;
    }
    return total ? static_cast<double>(hits) / static_cast<double>(total) : 0.0;
  };

  struct TCandidate {
    double bpm, score, fill;
  };
  std::vector<TCandidate> candidates;
  for (size_t i = 1; i + 1 < scores.size(); ++i)
    if (scores[i] >= scores[i - 1] && scores[i] >= scores[i + 1] && scores[i] >= 0.3 * best &&
        tempi[i] >= 74.0 && tempi[i] <= 181.5)
      candidates.push_back({tempi[i], scores[i], filled(tempi[i])});
  if (candidates.empty()) return 0.0f;
  double maxFill = 0.0;
  const TCandidate* strongest = &candidates.front();
  for (const TCandidate& c : candidates) {
    maxFill = std::max(maxFill, c.fill);
    if (c.score > strongest->score) strongest = &c;
  }
  double choice = 0.0;
  for (const TCandidate& c : candidates)
    if (c.fill >= 0.7 && c.fill >= 0.7 * maxFill) choice = std::max(choice, c.bpm);
  if (choice == 0.0) choice = strongest->bpm;  // no pulse is filled: the strongest

  // Refine at the multiples of the period: the peak near k periods, found to a
  // fraction of a step by a parabola, gives the period k times as precisely.
  const double l0 = period(choice);
  double refined = l0;
  for (int k = 1; k <= 16 && k * l0 < 0.5 * static_cast<double>(n); k *= 2) {
    const double centre = k * l0, reach = std::max(2.0, 0.02 * centre);
    size_t at = static_cast<size_t>(centre);
    for (size_t j = static_cast<size_t>(std::max(1.0, centre - reach));
         j <= static_cast<size_t>(centre + reach) && j + 1 < n; ++j)
      if (ac[j] > ac[at]) at = j;
    if (at < 1 || at + 1 >= n || ac[at] < ac[at - 1] || ac[at] < ac[at + 1]) break;
    const double d = ac[at - 1] - 2 * ac[at] + ac[at + 1];
    const double offset = d < 0 ? 0.5 * (ac[at - 1] - ac[at + 1]) / d : 0.0;
    const double candidate = (static_cast<double>(at) + offset) / k;
    if (std::fabs(candidate - l0) > 0.02 * l0) break;
    refined = candidate;
  }
  return static_cast<float>(std::clamp(60.0 * rate / refined, kMinBpm, kMaxBpm));
}

}  // namespace
}  // namespace tvx::dsp

using tvx::dsp::TBeatDetector;

// NULL for a format the detector cannot analyse; the other calls ignore a NULL
// handle, and BPM_value gives 0 ("none found") for it.
extern "C" void* NewBPM(int32_t channels, int32_t sampleRate) {
  if (!TBeatDetector::Accepts(channels, sampleRate)) return nullptr;
  try {
    return new TBeatDetector(channels, sampleRate);
  } catch (...) {
    return nullptr;
  }
}

extern "C" void BPM_write(void* bpm, const int16_t* samples, int32_t frames) {
  if (!bpm || frames <= 0) return;
  try {
    static_cast<TBeatDetector*>(bpm)->Write(samples, frames);
  } catch (...) {
  }
}

extern "C" float BPM_value(void* bpm) {
  if (!bpm) return 0.0f;
  try {
    return static_cast<TBeatDetector*>(bpm)->Value();
  } catch (...) {
    return 0.0f;
  }
}

extern "C" void DeleteBPM(void* bpm) { delete static_cast<TBeatDetector*>(bpm); }
