// The beat detector's tempo (steps 2 to 4 in beatdetector.h): the onset
// envelope's autocorrelation scored at each beat period and its multiples,
// the fastest well-filled pulse, refined, then set against the metre's beat.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

#include "dsplib/beatdetector.h"

namespace tvx::dsp {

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

}  // namespace tvx::dsp
