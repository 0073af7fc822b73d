// The BPM detector behind NewBPM. SoundTouch's BPMDetect alone lands on a third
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

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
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
    FLastLog.assign(n / 2 + 1, 0.0f);
    FEnvelope.reserve(static_cast<size_t>(kFramesPerSecond * 600));
    FLogEnvelope.reserve(static_cast<size_t>(kFramesPerSecond * 600));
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

  struct TTempo {
    double bpm, strength;  // strength: the metre score against the strongest, 0 ... 1
  };
  // The shown tempo first, then the runners-up, at most kMaxCandidates, all
  // within kMinBpm ... kMaxBpm; empty when none was found.
  static constexpr size_t kMaxCandidates = 3;
  std::vector<TTempo> Tempi() const;

 private:
  struct TMetre {
    double tatum = 0.0;  // envelope steps; 0: none found
    bool swung = false;  // one slot in three left empty
  };
  // ac: the envelope's autocorrelation; onsets at envelope steps, ascending.
  // beat: the chosen beat's period, whose halves, thirds, quarters and
  // sixths are tried as the tatum too.
  static std::vector<float> Detrended(const std::vector<float>& envelope, double rate);
  static TMetre FindMetre(const std::vector<double>& ac, const std::vector<double>& onsetAt,
                          const std::vector<double>& onsetStrength, double rate, double beat);

 public:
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
    float flux = 0.0f, logFlux = 0.0f;
    for (size_t k = 0; k <= n / 2; ++k) {
      const float m = std::abs(FSpectrum[k]) / static_cast<float>(n);
      flux += std::max(0.0f, m - FLast[k]);
      const float l = std::log1p(kLogGain * m);
      logFlux += std::max(0.0f, l - FLastLog[k]);
      FLast[k] = m;
      FLastLog[k] = l;
    }
    FEnvelope.push_back(flux);
    FLogEnvelope.push_back(logFlux);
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
  // The same of the log magnitudes, where a soft note's onset counts nearly
  // as much as a drum's: what the metre is read from.
  static constexpr float kLogGain = 1000.0f;
  std::vector<float> FLastLog, FLogEnvelope;
};

TBeatDetector::TMetre TBeatDetector::FindMetre(const std::vector<double>& ac,
                                               const std::vector<double>& onsetAt,
                                               const std::vector<double>& onsetStrength,
                                               double rate, double beat) {
  TMetre metre;
  double total = 0.0;
  for (double v : onsetStrength) total += v;
  if (onsetAt.size() < 8 || !(total > 0.0)) return metre;
  const size_t lo = static_cast<size_t>(60.0 * rate / 500.0);
  const size_t hi = std::min(ac.size() - 2, static_cast<size_t>(60.0 * rate / 150.0) + 1);
  std::vector<double> lags;  // the autocorrelation's peaks, slowest first
  for (size_t j = hi; j >= std::max<size_t>(lo, 1); --j)
    if (ac[j] > 0.0 && ac[j] >= ac[j - 1] && ac[j] >= ac[j + 1]) {
      const double d = ac[j - 1] - 2 * ac[j] + ac[j + 1];
      lags.push_back(static_cast<double>(j) + (d < 0 ? 0.5 * (ac[j - 1] - ac[j + 1]) / d : 0.0));
    }
  for (double k : {2.0, 3.0, 4.0, 6.0})
    if (beat / k >= static_cast<double>(lo) && beat / k <= static_cast<double>(hi))
      lags.push_back(beat / k);
  std::sort(lags.begin(), lags.end(), std::greater<>());
  constexpr double kReach = 2.0;  // envelope steps an onset may lie off the grid
  constexpr double kTatumExplains = 0.6;
  struct TFit {
    double tatum, explained;
    // Summed over the stretches: the emptiest, the middle and the fullest of
    // each group's three slots.
    double least, middle, most;
  };
  std::vector<TFit> fits;
  for (double tatum : lags) {
    // Stretches of 15 tatums (five groups of three), each at its best phase;
    // which slot of three is which differs from stretch to stretch, so each
    // stretch's slots are weighed apart.
    const double stretch = 15.0 * tatum;
    TFit fit{tatum, 0.0, 0.0, 0.0, 0.0};
    size_t first = 0;
    for (double start = 0.0; first < onsetAt.size(); start += stretch) {
      size_t last = first;
      while (last < onsetAt.size() && onsetAt[last] < start + stretch) ++last;
      double bestSum = 0.0, bestPhase = 0.0;
      for (double phase = 0.0; phase < tatum; phase += 0.5) {
        double sum = 0.0;
        for (size_t i = first; i < last; ++i) {
          const double k = std::round((onsetAt[i] - start - phase) / tatum);
          if (std::fabs(onsetAt[i] - start - phase - k * tatum) <= kReach) sum += onsetStrength[i];
        }
        if (sum > bestSum) {
          bestSum = sum;
          bestPhase = phase;
        }
      }
      fit.explained += bestSum;
      std::array<bool, 15> hit{};
      for (size_t i = first; i < last; ++i) {
        const double k = std::round((onsetAt[i] - start - bestPhase) / tatum);
        if (k >= 0 && k < 15 && std::fabs(onsetAt[i] - start - bestPhase - k * tatum) <= kReach)
          hit[static_cast<size_t>(k)] = true;
      }
      if (last - first >= 5) {
        std::array<int, 3> slots{};
        for (size_t k = 0; k < 15; ++k) slots[k % 3] += hit[k];
        std::sort(slots.begin(), slots.end());
        fit.least += slots[0];
        fit.middle += slots[1];
        fit.most += slots[2];
      }
      first = last;
    }
    // Less what a grid this fine catches by chance.
    const double chance = std::min(0.99, (2.0 * kReach + 1.0) / tatum);
    fit.explained = (fit.explained / total - chance) / (1.0 - chance);
    fits.push_back(fit);
  }
  // The tatum explains most of the onset strength beyond chance, and nearly
  // as much as the best: the slowest such. A grid with two slots in three
  // empty is three times too fine and no tatum.
  auto tooFine = [](const TFit& f) { return f.middle < 0.15 * f.most; };
  double best = 0.0;
  for (const TFit& f : fits)
    if (!tooFine(f)) best = std::max(best, f.explained);
  for (const TFit& f : fits) {  // slowest first
    if (tooFine(f) || f.explained < kTatumExplains || f.explained < best - 0.05) continue;
    metre.tatum = f.tatum;
    metre.swung = f.least < 0.15 * f.most;
    break;
  }
  return metre;
}

// Onsets stand out of a 0.2 s moving average; what stays below it is dropped.
std::vector<float> TBeatDetector::Detrended(const std::vector<float>& envelope, double rate) {
  const size_t n = envelope.size();
  std::vector<float> e(n);
  const size_t half = std::max<size_t>(1, static_cast<size_t>(0.1 * rate));
  std::vector<double> sum(n + 1, 0.0);
  for (size_t i = 0; i < n; ++i) sum[i + 1] = sum[i] + envelope[i];
  for (size_t i = 0; i < n; ++i) {
    const size_t a = i >= half ? i - half : 0, b = std::min(n, i + half + 1);
    e[i] = std::max(0.0f, envelope[i] - static_cast<float>((sum[b] - sum[a]) / (b - a)));
  }
  return e;
}

std::vector<TBeatDetector::TTempo> TBeatDetector::Tempi() const {
  const size_t n = FEnvelope.size();
  const double rate = EnvelopeRate();
  if (n < static_cast<size_t>(2 * rate)) return {};  // under two seconds

  std::vector<float> e = Detrended(FEnvelope, rate);
  {
    double mean = 0.0;
    for (float v : e) mean += v;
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
  if (!(best > 0.0)) return {};

  // An onset counts at a beat when it reaches 30 % of the strong onsets (the
  // 95th percentile of the envelope's peaks).
  std::vector<float> peaks;
  for (size_t i = 1; i + 1 < n; ++i)
    if (e[i] > 0.0f && e[i] > e[i - 1] && e[i] >= e[i + 1]) peaks.push_back(e[i]);
  if (peaks.empty()) return {};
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
  if (candidates.empty()) return {};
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
  const double chosen = std::clamp(60.0 * rate / refined, kMinBpm, kMaxBpm);

  // The metre: the tatum, the slowest pulse on whose grid at least 80 % of
  // the onset strength lies (among the autocorrelation's peaks at 150 ... 500
  // per minute), and how its slots fill. The beat chosen above stands when it
  // is a binary multiple of the tatum (simple metres). Otherwise it is a
  // ternary relative (a dotted beat, or 3:2 or 4:3 of the beat):
  //   - every slot of the tatum filled (6/8, 12/8: running eighths): the tempo
  //     is that of two tatums, the quarter note a file's tempo is written in;
  //   - one slot in three nearly empty (swing, shuffle: long-short pairs in
  //     triplet time): the beat is three tatums.
  // The onsets for the metre: the log envelope's peaks down to a tenth of
  // its strong ones (the 95th percentile).
  std::vector<double> onsetAt, onsetStrength;
  {
    const std::vector<float> l = Detrended(FLogEnvelope, rate);
    std::vector<float> logPeaks;
    for (size_t i = 1; i + 1 < n; ++i)
      if (l[i] > 0.0f && l[i] > l[i - 1] && l[i] >= l[i + 1]) logPeaks.push_back(l[i]);
    if (!logPeaks.empty()) {
      const size_t at = static_cast<size_t>(0.95 * static_cast<double>(logPeaks.size() - 1));
      std::nth_element(logPeaks.begin(), logPeaks.begin() + static_cast<ptrdiff_t>(at),
                       logPeaks.end());
      const float floor = 0.1f * logPeaks[at];
      for (size_t i = 1; i + 1 < n; ++i)
        if (l[i] >= floor && l[i] > l[i - 1] && l[i] >= l[i + 1]) {
          onsetAt.push_back(static_cast<double>(i));
          onsetStrength.push_back(l[i]);
        }
    }
  }
  double shown = chosen;
  const TMetre found = FindMetre(ac, onsetAt, onsetStrength, rate, 60.0 * rate / chosen);
  if (found.tatum > 0.0) {
    // The beat the metre implies; the chosen one stands when it is that
    // beat or an octave of it (its octave rule is the one above).
    const double implied = (found.swung ? 3.0 : 2.0) * found.tatum;
    const double ratio = (60.0 * rate / chosen) / implied;
    const double binary = std::exp2(std::round(std::log2(ratio)));
    if (std::fabs(ratio / binary - 1.0) > 0.04) {
      const double bpm = 60.0 * rate / implied;
      shown = bpm > kMaxBpm ? bpm / 2 : bpm < kMinBpm ? bpm * 2 : bpm;
    }
  }
  shown = std::clamp(shown, kMinBpm, kMaxBpm);

  // The runners-up: the beat chosen above when the metre moved it, then the
  // strongest other periodicities, each at least 4 % away from those before.
  std::vector<TTempo> out;
  auto strength = [&](double bpm) { return std::clamp(metre(bpm) / best, 0.0, 1.0); };
  auto add = [&](double bpm) {
    if (out.size() >= kMaxCandidates) return;
    for (const TTempo& t : out)
      if (std::fabs(bpm / t.bpm - 1.0) < 0.04) return;
    out.push_back({bpm, strength(bpm)});
  };
  add(shown);
  add(chosen);
  std::sort(candidates.begin(), candidates.end(),
            [](const TCandidate& x, const TCandidate& y) { return x.score > y.score; });
  for (const TCandidate& c : candidates) add(c.bpm);
  return out;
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
  float tempo = 0.0f, strength = 0.0f;
  return BPM_candidates(bpm, &tempo, &strength, 1) == 1 ? tempo : 0.0f;
}

extern "C" int32_t BPM_candidates(void* bpm, float* tempi, float* strengths, int32_t max) {
  if (!bpm || !tempi || !strengths || max <= 0) return 0;
  try {
    const std::vector<TBeatDetector::TTempo> found = static_cast<TBeatDetector*>(bpm)->Tempi();
    const size_t n = std::min(found.size(), static_cast<size_t>(max));
    for (size_t i = 0; i < n; ++i) {
      tempi[i] = static_cast<float>(found[i].bpm);
      strengths[i] = static_cast<float>(found[i].strength);
    }
    return static_cast<int32_t>(n);
  } catch (...) {
    return 0;
  }
}

extern "C" void DeleteBPM(void* bpm) { delete static_cast<TBeatDetector*>(bpm); }
