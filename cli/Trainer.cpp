/*
 * Turns the command line's trainer options into a checked plan and a pass count, then hooks that
 * plan into a save. TrainerOptions and PlayTrainerOptions differ in what switches the trainer on
 * and in the --loop values they take, but share PlanOptions for the plan and DefaultPasses for the
 * count when --loop is absent. SetUpTrainer takes their result and does its work later, in a
 * callback given the number of the pass.
 */
#include "cli/Trainer.h"

#include <string>

#include "chain/EffectSettings.h"
#include "chain/ProcessChain.h"
#include "cli/Options.h"
#include "render/SaveWorker.h"

namespace tvx::cli {

namespace {
// The largest step: the whole tempo range in one.
constexpr int kMaxStepPercent = TEffectSettings::kTempoRange.hi - TEffectSettings::kTempoRange.lo;
}  // namespace

namespace {

// The plan from --tempo-from (given), --tempo-step, --tempo-every, the
// target --tempo.
// Its errors begin with what (the option that turns the trainer on).
TTrainerPlan PlanOptions(const TParsed& parsed, const std::string& from,
                         const TEffectSettings& effects, const std::string& what) {
  // A step or interval that is not given keeps the default TTrainerPlan starts with.
  TTrainerPlan plan;
  plan.startPercent = DecimalOption("tempo-from", from, TEffectSettings::kTempoRange.lo,
                                    TEffectSettings::kTempoRange.hi);
  plan.targetPercent = effects.tempoPercent;
  if (const std::optional<std::string> step = parsed.Extra("tempo-step")) {
    plan.stepPercent = DecimalOption("tempo-step", *step, 0, kMaxStepPercent);
    // The range passed above begins at 0, so 0 itself has to be refused here: with it the tempo
    // would never move towards the target.
    if (!(plan.stepPercent > 0)) throw EUsage{"--tempo-step must be above 0"};
  }
  if (const std::optional<std::string> every = parsed.Extra("tempo-every"))
    plan.passesPerStep = WholeNumberOption("tempo-every", *every, 1, TTrainerOptions::kMaxPasses);
  // Asked only once every field is set, because it judges the plan as a whole; an empty string
  // means that the plan can run.
  if (const std::string problem = plan.Problem(); !problem.empty())
    throw EUsage{what + ": " + problem};
  return plan;
}

// Without --loop: up to the target and one step's passes at it.
int32_t DefaultPasses(const TTrainerPlan& plan, const std::string& what) {
  // Passes count from 0, so the index of the first pass at the target is also the number of passes
  // before it. With that index 8 and 2 passes per step the sum is 10: passes 8 and 9 run at the
  // target. The sum is held in 64 bits until it has been checked against the limit.
  const int64_t passes = plan.FirstPassAtTarget() + plan.passesPerStep;
  if (passes > TTrainerOptions::kMaxPasses)
    throw EUsage{what + ": reaching the target takes more than " +
                 std::to_string(TTrainerOptions::kMaxPasses) +
                 " passes; take a larger --tempo-step"};
  return static_cast<int32_t>(passes);
}

}  // namespace

TTrainerOptions TrainerOptions(const TParsed& parsed, const TEffectSettings& effects) {
  TTrainerOptions options;
  options.on = parsed.Has("trainer");
  if (!options.on) {
    // --tempo is not in this list, since it is an ordinary effect without the trainer too.
    for (const char* name : {"tempo-from", "tempo-step", "tempo-every", "loop"})
      if (parsed.Extra(name)) throw EUsage{std::string("--") + name + " goes with --trainer"};
    return options;
  }
  const std::optional<std::string> from = parsed.Extra("tempo-from");
  if (!from) throw EUsage{"--trainer needs --tempo-from (the tempo of the first pass)"};
  options.plan = PlanOptions(parsed, *from, effects, "--trainer");
  if (const std::optional<std::string> loop = parsed.Extra("loop")) {
    // Read with 0 allowed first, so that 0 gets a message of its own instead of a plain range
    // error.
    if (WholeNumberOption("loop", *loop, 0, TTrainerOptions::kMaxPasses) == 0)
      throw EUsage{"--loop 0 (until stopped) cannot be rendered: give the number of passes"};
    options.passes = WholeNumberOption("loop", *loop, 1, TTrainerOptions::kMaxPasses);
  } else {
    options.passes = DefaultPasses(options.plan, "--trainer");
  }
  return options;
}

TTrainerOptions PlayTrainerOptions(const TParsed& parsed, const TEffectSettings& effects,
                                   int32_t maxPasses) {
  TTrainerOptions options;
  const std::optional<std::string> from = parsed.Extra("tempo-from");
  options.on = from.has_value();
  if (!options.on) {
    // --loop is left out here because play also takes it without the trainer.
    for (const char* name : {"tempo-step", "tempo-every"})
      if (parsed.Extra(name)) throw EUsage{std::string("--") + name + " goes with --tempo-from"};
    return options;
  }
  options.plan = PlanOptions(parsed, *from, effects, "--tempo-from");
  const std::optional<std::string> loop = parsed.Extra("loop");
  // maxPasses bounds only a given --loop; the default count is held to kMaxPasses instead.
  options.passes = loop ? WholeNumberOption("loop", *loop, 0, maxPasses)
                        : DefaultPasses(options.plan, "--tempo-from");
  return options;
}

void SetUpTrainer(const TTrainerOptions& options, const TEffectSettings& effects,
                  TProcessChain& chain, TSaveSettings& settings) {
  if (!options.on) return;
  settings.Passes = options.passes;
  // effects and the plan are copied into the callback, but chain is held by reference and must
  // outlive every call of it.
  settings.OnPass = [&chain, effects, plan = options.plan](int32_t pass) {
    // Each pass starts from the untouched effects, so only the tempo differs between passes.
    TEffectSettings s = effects;
    s.tempoPercent = plan.TempoOfPass(pass);
    chain.SetFormat(chain.SampleRate(), chain.Channels());
    chain.Apply(s);
    chain.ClearEngine();
    chain.ResetEnhancers();
  };
}

}  // namespace tvx::cli
