/*
 * Works out a tempo ramp from the plan's own numbers: Steps counts the tempo changes, and both
 * TempoOfPass and PassesLeft build on that count.
 */
#include "chain/TrainerPlan.h"

#include <algorithm>
#include <cmath>

#include "chain/EffectSettings.h"

namespace tvx {

namespace {
// A way that a whole number of steps covers to within this counts as covered
// by them, so that 0.3 / 0.1 is 3 steps and not 4.
constexpr double kStepSlack = 1e-9;
}  // namespace

std::string TTrainerPlan::Problem() const {
  const TEffectRange range = TEffectSettings::kTempoRange;
  // Negated so that a NaN step is refused too.
  if (!(stepPercent > 0)) return "the tempo step must be above 0";
  if (passesPerStep < 1) return "a step needs at least one pass";
  for (double t : {startPercent, targetPercent})
    if (!(t >= range.lo && t <= range.hi))
      return "the tempo must lie within " + std::to_string(range.lo) + " ... " +
             std::to_string(range.hi) + " %";
  return {};
}

int64_t TTrainerPlan::Steps() const {
  if (!(stepPercent > 0)) return 0;
  const double way = std::fabs(targetPercent - startPercent) / stepPercent;
  // From 0 to 12 by 5 the way is 2.4 steps, giving 3: tempos 0, 5, 10, 12.
  return static_cast<int64_t>(std::ceil(way - kStepSlack));
}

double TTrainerPlan::TempoOfPass(int64_t k) const {
  const int64_t step = std::max<int64_t>(k, 0) / std::max(passesPerStep, 1);
  // Returning the target itself keeps a shorter last step from overshooting.
  if (step >= Steps()) return targetPercent;
  const double direction = targetPercent >= startPercent ? 1.0 : -1.0;
  return startPercent + direction * static_cast<double>(step) * stepPercent;
}

int64_t TTrainerPlan::PassesLeft(int64_t k) const {
  // Pass k itself is not counted: with the target first at pass 6, pass 2 leaves 3.
  return std::max<int64_t>(0, FirstPassAtTarget() - std::max<int64_t>(k, 0) - 1);
}

}  // namespace tvx
