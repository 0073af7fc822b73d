/*
 * Checks a tempo trainer plan through tables of cases: plans that can run are followed pass by
 * pass beyond the point where the target is reached, and plans that cannot must give the exact
 * reason.
 */
#include "chain/TrainerPlan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tvx {
namespace {

TEST(TTrainerPlan, TempoOfEachPassAndThePassesLeft) {
  struct TCase {
    const char* what;
    // Braces give start tempo, step size, passes per step and target; the step stays positive even
    // when the target is slower.
    TTrainerPlan plan;
    std::vector<double> tempi;        // of passes 0, 1, 2, ...
    // Counts the passes still to come below or above the target: -30 to 0 by 10, two passes each,
    // reaches 0 at pass 6, so pass 0 leaves 5.
    std::vector<int64_t> passesLeft;  // after each of them
  };
  const std::vector<TCase> cases = {
      {"up in whole steps, two passes each",
       {-30, 10, 2, 0},
       {-30, -30, -20, -20, -10, -10, 0, 0, 0},
       {5, 4, 3, 2, 1, 0, 0, 0, 0}},
      {"a last step shorter, never past the target",
       {-30, 12, 1, 0},
       {-30, -18, -6, 0, 0},
       {2, 1, 0, 0, 0}},
      {"down towards a slower target", {10, 5, 1, -5}, {10, 5, 0, -5, -5}, {2, 1, 0, 0, 0}},
      {"fractional steps that divide the way",
       {-0.3, 0.1, 1, 0},
       {-0.3, -0.2, -0.1, 0, 0},
       {2, 1, 0, 0, 0}},
      {"at the target from the start", {-10, 5, 3, -10}, {-10, -10, -10}, {0, 0, 0}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.plan.Problem(), "");
    for (size_t k = 0; k < c.tempi.size(); ++k) {
      SCOPED_TRACE(k);
      // Steps such as 0.1 have no exact binary form, hence the tolerance; the count below must
      // still match exactly.
      EXPECT_NEAR(c.plan.TempoOfPass(static_cast<int64_t>(k)), c.tempi[k], 1e-9);
      EXPECT_EQ(c.plan.PassesLeft(static_cast<int64_t>(k)), c.passesLeft[k]);
    }
  }
}

TEST(TTrainerPlan, PlansThatCannotRunSayWhy) {
  struct TCase {
    TTrainerPlan plan;
    std::string problem;
  };
  // The range rule is tried on both ends of a plan, -60 as the start and 101 as the target.
  const std::vector<TCase> cases = {
      {{-30, 0, 1, 0}, "the tempo step must be above 0"},
      {{-30, -5, 1, 0}, "the tempo step must be above 0"},
      {{-30, 5, 0, 0}, "a step needs at least one pass"},
      {{-60, 5, 1, 0}, "the tempo must lie within -50 ... 100 %"},
      {{0, 5, 1, 101}, "the tempo must lie within -50 ... 100 %"},
  };
  for (const TCase& c : cases) EXPECT_EQ(c.plan.Problem(), c.problem);
}

}  // namespace
}  // namespace tvx
