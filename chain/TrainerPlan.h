// A speed trainer's plan: a section looped with its tempo moved step by step
// from a start tempo towards a target, a number of passes at each step, and
// then looped at the target. Tempos are changes in percent, as
// TEffectSettings' tempo. A plain value, pure; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace tvx {

struct TTrainerPlan {
  double startPercent = 0;
  double stepPercent = 5;     // the size of a step, towards the target; above 0
  int32_t passesPerStep = 1;  // at least 1
  double targetPercent = 0;

  // Why the plan cannot run, or empty: a step not above 0, fewer than one
  // pass a step, or a tempo outside the engine's range.
  std::string Problem() const;
  // The steps from the start to the target, the last one shorter when the
  // step does not divide the way (0 when they are the same).
  int64_t Steps() const;
  // The tempo of pass k (0 first): the start moved by k / passesPerStep whole
  // steps towards the target, never past it.
  double TempoOfPass(int64_t k) const;
  // The first pass at the target tempo.
  int64_t FirstPassAtTarget() const { return Steps() * passesPerStep; }
  // The passes after pass k before the one that first plays at the target;
  // 0 from then on.
  int64_t PassesLeft(int64_t k) const;
};

}  // namespace tvx
