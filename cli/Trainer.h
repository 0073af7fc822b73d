// tonvarix-cli render --trainer: the speed trainer's practice track. The
// section (--from, --to) is written --loop N times into the one output, each
// pass at its own tempo: from --tempo-from towards --tempo by --tempo-step
// every --tempo-every passes, then at --tempo. Main thread.
#pragma once

#include <cstdint>

#include "chain/TrainerPlan.h"

namespace tvx {
class TProcessChain;
struct TEffectSettings;
struct TSaveSettings;
}  // namespace tvx

namespace tvx::cli {

struct TParsed;

struct TTrainerOptions {
  bool on = false;
  TTrainerPlan plan;
  int32_t passes = 1;
  // The most passes one render writes.
  static constexpr int32_t kMaxPasses = 10'000;
};

// Throws EUsage for a trainer option without --trainer, --trainer without
// --tempo-from, a value out of its range or a plan that cannot run. Without
// --loop the track ends after one step's passes at the target.
TTrainerOptions TrainerOptions(const TParsed& parsed, const TEffectSettings& effects);

// tonvarix-cli play's trainer: on with --tempo-from (--tempo-step and
// --tempo-every without it are usage errors); passes: --loop N as play counts
// it (0 endless, at most maxPasses), without it as TrainerOptions.
TTrainerOptions PlayTrainerOptions(const TParsed& parsed, const TEffectSettings& effects,
                                   int32_t maxPasses);

// When on: settings write options.passes passes, and before each the chain
// (hooked to the save's reader, set up for its format) is set up afresh as a
// render sets it up, at the pass's tempo, so each pass is the bytes a render
// of the section at that tempo writes.
void SetUpTrainer(const TTrainerOptions& options, const TEffectSettings& effects,
                  TProcessChain& chain, TSaveSettings& settings);

}  // namespace tvx::cli
