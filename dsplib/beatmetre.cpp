// The beat detector's metre (step 5 in beatdetector.h): the tatum that
// explains the onsets, and whether its slots are all filled or one in three
// stays empty.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "dsplib/beatdetector.h"

namespace tvx::dsp {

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

}  // namespace tvx::dsp
