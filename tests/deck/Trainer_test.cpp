// The speed trainer heard from a deck on the hand-driven fake device: each
// pass of the loop plays at its step's tempo, so its length is the section's
// stretched by that tempo, the tempo changes at the wrap without a gap or a
// click, and the read-out follows the pass heard.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "chain/ProcessChain.h"
#include "deck/SongDeck.h"
#include "dsplib/audiodsp.h"
#include "output/cbDSMixer.h"
#include "support/TestDeckRig.h"

namespace tvx {
namespace {

using test::TDeckRig;
using test::WriteMusic;

constexpr uint32_t kRate = 44100;
constexpr uint32_t kFrameBytes = 4;  // 16-bit stereo
constexpr size_t kMsBytes = kRate / 1000 * kFrameBytes;

int16_t Sample(const std::vector<uint8_t>& bytes, size_t frame, uint32_t channel) {
  int16_t v;
  std::memcpy(&v, &bytes[frame * kFrameBytes + channel * 2], 2);
  return v;
}

// The largest step between neighbouring samples of frames [from, to).
int LargestStep(const std::vector<uint8_t>& bytes, size_t from, size_t to) {
  int largest = 0;
  to = std::min(to, bytes.size() / kFrameBytes);
  for (size_t f = std::max<size_t>(from, 1); f < to; ++f)
    for (uint32_t c = 0; c < 2; ++c)
      largest = std::max(largest, std::abs(Sample(bytes, f, c) - Sample(bytes, f - 1, c)));
  return largest;
}

// Frames of the longest all-zero run in frames [from, to).
size_t LongestSilence(const std::vector<uint8_t>& bytes, size_t from, size_t to) {
  size_t run = 0, longest = 0;
  to = std::min(to, bytes.size() / kFrameBytes);
  for (size_t f = from; f < to; ++f) {
    run = Sample(bytes, f, 0) == 0 && Sample(bytes, f, 1) == 0 ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

struct TCase {
  int32_t engine;
  TTrainerPlan plan;
  int32_t passes;  // of the section in all
};

// Three steps up and three steps down, one and two passes a step, on both
// engines: the trainer is set before Play, as the command line sets it.
TEST(Trainer, EachPassIsHeardAtItsTempoWithASeamlessWrap) {
  constexpr int32_t kFrom = 1000, kTo = 2000;
  const TCase cases[] = {
      {DSP_ENGINE_FAST, {-20, 10, 1, 0}, 4},
      {DSP_ENGINE_FINE, {-20, 10, 1, 0}, 4},
      {DSP_ENGINE_FAST, {30, 15, 2, 0}, 5},
      {DSP_ENGINE_FINE, {-30, 12, 1, 0}, 4},  // the last step shorter
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE("engine " + std::to_string(c.engine) + " from " +
                 std::to_string(c.plan.startPercent) + " by " + std::to_string(c.plan.stepPercent) +
                 " every " + std::to_string(c.plan.passesPerStep));
    TDeckRig rig;
    rig.Open(WriteMusic(rig, 3.0));
    TEffectSettings effects;
    effects.engine = c.engine;
    rig.Deck.Apply(effects);
    rig.Deck.SetSection(kFrom, kTo, c.passes);
    rig.Deck.SetTrainer(c.plan);
    rig.Deck.Seek(kFrom, true);
    rig.Deck.Play();
    // 1 ms steps: a pass starts where the position heard jumps back to A,
    // and the read-out turns to it there.
    std::vector<size_t> wraps{0}, turns{0};
    std::vector<TTrainerReadout> shown{rig.Deck.Trainer()};
    double last = rig.Deck.HeardPositionMs();
    for (int ms = 0; ms < 12000 && rig.EndPlays == 0; ++ms) {
      rig.Tick(kMsBytes, 1);
      const double now = rig.Deck.HeardPositionMs();
      // The end of play rewinds the position too.
      if (now < last - 100.0 && rig.EndPlays == 0) wraps.push_back(rig.Ring()->Heard.size());
      last = now;
      const TTrainerReadout r = rig.Deck.Trainer();
      if (r.Pass != shown.back().Pass) {
        turns.push_back(rig.Ring()->Heard.size());
        shown.push_back(r);
      }
    }
    ASSERT_EQ(rig.EndPlays, 1);
    EXPECT_EQ(rig.Ring()->StaleBytes, 0u) << "an underrun";
    const std::vector<uint8_t>& heard = rig.Ring()->Heard;
    size_t end = heard.size();
    while (end >= kFrameBytes && Sample(heard, end / kFrameBytes - 1, 0) == 0 &&
           Sample(heard, end / kFrameBytes - 1, 1) == 0)
      end -= kFrameBytes;
    wraps.push_back(end);

    ASSERT_EQ(wraps.size(), static_cast<size_t>(c.passes) + 1);
    ASSERT_EQ(shown.size(), static_cast<size_t>(c.passes));
    for (int32_t k = 0; k < c.passes; ++k) {
      SCOPED_TRACE("pass " + std::to_string(k));
      const double tempo = c.plan.TempoOfPass(k);
      const double expectMs = (kTo - kFrom) / (1 + tempo / 100.0);
      const double gotMs = static_cast<double>(wraps[k + 1] - wraps[k]) / kMsBytes;
      // A wrap is seen within a millisecond, and the seam's overlap shortens
      // every pass but the last.
      EXPECT_NEAR(gotMs, expectMs, 8.0) << "its length follows its tempo";
      EXPECT_EQ(shown[k].Pass, k);
      EXPECT_DOUBLE_EQ(shown[k].TempoPercent, tempo);
      EXPECT_EQ(shown[k].PassesLeft, c.plan.PassesLeft(k));
      EXPECT_EQ(shown[k].AtTarget, k >= c.plan.FirstPassAtTarget());
      if (k > 0) {
        EXPECT_NEAR(static_cast<double>(turns[k]), static_cast<double>(wraps[k]), 8.0 * kMsBytes)
            << "the read-out turns where the pass is heard";
        const size_t at = wraps[k] / kFrameBytes;
        const size_t span = 100 * kRate / 1000;
        EXPECT_LE(LongestSilence(heard, at - span, at + span), kRate / 1000) << "a gap";
        // The music's own steps, away from the seams, bound what a seam may
        // hold; a cut between two tempos' output steps far beyond them.
        const int own = LargestStep(heard, (wraps[k] - 400 * kMsBytes) / kFrameBytes,
                                    (wraps[k] - 150 * kMsBytes) / kFrameBytes);
        EXPECT_LE(LargestStep(heard, at - span, at + span), own * 3 / 2 + 64) << "a click";
      }
    }
    EXPECT_DOUBLE_EQ(shown.back().TempoPercent, c.plan.targetPercent);
    EXPECT_EQ(shown.back().PassesLeft, 0);
  }
}

// Endless at the target once reached; Apply's tempo waits for the trainer's
// end, and a save is the song as set; a plan that cannot run is refused.
TEST(Trainer, KeepsTheTargetAndGivesTheTempoBackWhenCleared) {
  TDeckRig rig;
  rig.Open(WriteMusic(rig, 3.0));
  rig.Deck.SetSection(1000, 1400, 0);
  rig.Deck.SetTrainer({-20, 10, 1, 0});
  TEffectSettings effects;
  effects.tempoPercent = 25;
  rig.Deck.Apply(effects);
  EXPECT_DOUBLE_EQ(rig.Deck.Chain()->Settings().tempoPercent, -20)
      << "the first pass's tempo plays";
  EXPECT_DOUBLE_EQ(rig.Deck.Settings().tempoPercent, 25) << "the settings are the ones sent";
  EXPECT_DOUBLE_EQ(rig.Deck.NewRoad(true)->Chain()->Settings().tempoPercent, 25);
  rig.Deck.Seek(1000, true);
  rig.Deck.Play();
  for (int tick = 0; tick < 400; ++tick) rig.Tick(3528);
  EXPECT_EQ(rig.EndPlays, 0);
  const TTrainerReadout r = rig.Deck.Trainer();
  EXPECT_TRUE(r.On);
  EXPECT_GT(r.Pass, 5);
  EXPECT_DOUBLE_EQ(r.TempoPercent, 0);
  EXPECT_EQ(r.PassesLeft, 0);
  EXPECT_TRUE(r.AtTarget);
  EXPECT_DOUBLE_EQ(rig.Deck.Chain()->Settings().tempoPercent, 0);
  rig.Deck.ClearTrainer();
  EXPECT_FALSE(rig.Deck.Trainer().On);
  EXPECT_DOUBLE_EQ(rig.Deck.Chain()->Settings().tempoPercent, 25);
  EXPECT_THROW(rig.Deck.SetTrainer({0, 0, 1, 10}), std::invalid_argument);
  EXPECT_FALSE(rig.Deck.Trainer().On);
}

// A seek, or Stop and Play, while the next pass is primed and not yet heard:
// that pass's tempo plays from the new start, and the read-out says so at once.
TEST(Trainer, ANewStartBeforeAPrimedPassIsHeardPlaysItFromThere) {
  for (const bool seek : {true, false}) {
    SCOPED_TRACE(seek ? "a seek" : "Stop, then Play");
    TDeckRig rig;
    rig.Open(WriteMusic(rig, 3.0));
    rig.Deck.SetSection(1000, 1400, 0);
    rig.Deck.SetTrainer({-30, 10, 1, 0});
    rig.Deck.Seek(1000, true);
    rig.Deck.Play();
    for (int ms = 0; ms < 2000 && rig.Channel->PassesDone() == rig.Deck.Trainer().Pass; ++ms)
      rig.Tick(kMsBytes, 1);
    ASSERT_EQ(rig.Channel->PassesDone(), 1) << "the second pass primed, not heard";
    EXPECT_EQ(rig.Deck.Trainer().Pass, 0);
    if (seek) {
      rig.Deck.Seek(1100, false);
    } else {
      rig.Deck.Stop();
      rig.Deck.Play();
    }
    rig.Tick(kMsBytes, 1);
    EXPECT_EQ(rig.Deck.Trainer().Pass, 1);
    EXPECT_DOUBLE_EQ(rig.Deck.Trainer().TempoPercent, -20);
    EXPECT_DOUBLE_EQ(rig.Deck.Chain()->Settings().tempoPercent, -20);
  }
}

}  // namespace
}  // namespace tvx
