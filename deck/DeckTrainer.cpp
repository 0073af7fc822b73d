// The deck's speed trainer: the tempo is set for each pass as the channel
// primes it, at the wrap, so the pass's pre-roll, its seam and its length are
// all made at its own tempo; what is heard lags what is primed by the ring
// and the stage, so the read-out follows the stream offset heard.
#include <algorithm>
#include <stdexcept>

#include "chain/ProcessChain.h"
#include "deck/SongDeck.h"
#include "output/cbDSMixer.h"

namespace tvx {

void TSongDeck::SetTrainerHere(const TTrainerPlan& plan) {
  if (!FTrainer) FTrainerUserTempo = FChain->Settings().tempoPercent;
  FTrainer = plan;
  FTrainerPrimed = FTrainerHeard = 0;
  FTrainerPending.clear();
  FChain->SetTempo(plan.TempoOfPass(0));
}

void TSongDeck::ClearTrainerHere() {
  if (!FTrainer) return;
  FTrainer.reset();
  FTrainerPending.clear();
  FChain->SetTempo(FTrainerUserTempo);
}

void TSongDeck::TrainerPassStarts() {
  if (!FTrainer || !FChannel) return;
  TrainerCatchUp();
  ++FTrainerPrimed;
  FChain->SetTempo(FTrainer->TempoOfPass(FTrainerPrimed));
  // The new pass is heard from the seam's start, which ends where the
  // reads stand now.
  const uint64_t seam =
      uint64_t{FChannel->SampleRate()} * TcbDSMixerChannel::kSeamMs / 1000 * FChannel->BlockAlign();
  const uint64_t read = FChannel->StreamReadOffset();
  FTrainerPending.push_back(
      {read - std::min(read, seam), FChannel->StreamStarts(), FTrainerPrimed});
}

void TSongDeck::TrainerCatchUp() const {
  if (!FChannel) return;
  const double heard = FChannel->StreamHeardOffset();
  size_t done = 0;
  for (const TPassStart& start : FTrainerPending) {
    // A pass primed on a stream since dropped (a seek, Stop) plays from the
    // new stream's start: the chain kept its tempo.
    const bool reached = start.Stream != FChannel->StreamStarts() ||
                         static_cast<double>(start.StreamOffset) <= heard;
    if (!reached) break;
    FTrainerHeard = start.Pass;
    ++done;
  }
  FTrainerPending.erase(FTrainerPending.begin(),
                        FTrainerPending.begin() + static_cast<std::ptrdiff_t>(done));
}

TTrainerReadout TSongDeck::TrainerHere() const {
  TTrainerReadout r;
  if (!FTrainer) return r;
  TrainerCatchUp();
  r.On = true;
  r.Pass = FTrainerHeard;
  r.TempoPercent = FTrainer->TempoOfPass(FTrainerHeard);
  r.PassesLeft = FTrainer->PassesLeft(FTrainerHeard);
  r.AtTarget = FTrainerHeard >= FTrainer->FirstPassAtTarget();
  return r;
}

}  // namespace tvx
