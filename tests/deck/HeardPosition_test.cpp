// The position heard and the loop of a deck, its engine in the chain, on the
// hand-driven fake device: the figure follows the bytes played (not the
// reader, which runs a ring and the engine's hold ahead) through changes of
// the engine's rate, and a wrap costs no underrun at any setting.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "deck/SongDeck.h"
#include "output/FakeSoundDevice.h"
#include "support/TestDeckRig.h"

namespace tvx {
namespace {

using test::TDeckRig;

constexpr uint32_t kTickBytes = 3528;  // 20 ms
constexpr uint32_t kRate = 44100;
constexpr double kTickMs = 20.0;

TEST(HeardPosition, KeepsStepWithTheEngineAcrossATempoChange) {
  TDeckRig rig;
  rig.OpenWav(kRate, 2, kRate * 8);
  TEffectSettings effects;
  effects.tempoPercent = 50;
  rig.Deck.Apply(effects);
  rig.Deck.Play();
  double last = rig.Channel->HeardPositionMs();
  EXPECT_NEAR(last, 0.0, kTickMs) << "the engine's latency is not heard yet";
  double worstStep = 0.0;
  for (int tick = 0; tick < 120; ++tick) {
    if (tick == 40) effects.tempoPercent = -40;
    if (tick == 80) effects.speedPercent = 30;
    rig.Deck.Apply(effects);
    rig.Tick(kTickBytes);
    const double now = rig.Channel->HeardPositionMs();
    EXPECT_GE(now, last) << "tick " << tick;
    worstStep = std::max(worstStep, now - last);
    last = now;
  }
  // 20 ms heard stands for at most 20 ms x 1.5 (tempo +50 %) of the file;
  // the engine's hold, which changes with the tempo, is taken in by at most a
  // fifth more per block. A jump would show as a far larger step.
  EXPECT_LT(worstStep, kTickMs * 1.5 * 1.25);
  // 40 ticks each at 1.5, 0.6 and 0.78 of the file per ms heard (2.30 s),
  // each rate heard a ring and the engine's hold later than it was set.
  EXPECT_GT(last, 40 * kTickMs * (1.5 + 0.6 + 0.78) - 20.0);
  EXPECT_LT(last, 1.5 * 1100 + 0.6 * 800 + 0.78 * 500);
}

TEST(HeardPosition, NoUnderrunAtAWrapAtAnyEngineSetting) {
  struct {
    int32_t speed, tempo, pitch;
  } settings[] = {{0, 0, 0},    {0, -50, 0},      {0, 100, 0},
                  {-50, 0, 20}, {100, -20, -120}, {0, -20, 20}};
  for (const auto& s : settings) {
    SCOPED_TRACE(testing::Message()
                 << "speed " << s.speed << " tempo " << s.tempo << " pitch " << s.pitch);
    TDeckRig rig;
    rig.OpenWav(kRate, 2, kRate * 2);
    TEffectSettings effects;
    effects.speedPercent = s.speed;
    effects.tempoPercent = s.tempo;
    effects.pitchTenths = s.pitch;
    rig.Deck.Apply(effects);
    rig.Deck.SetSection(300, 500, 0);
    rig.Deck.Seek(300, true);
    rig.Deck.Play();
    for (int tick = 0; tick < 100; ++tick) {
      // Steps not a whole number of frames: a refill then hands out part of
      // one, and the seam need not fall on an aligned address.
      rig.Tick(kTickBytes + tick % 3);
      const double heard = rig.Channel->HeardPositionMs();
      EXPECT_GE(heard, 300.0 - 40.0);
      EXPECT_LE(heard, 500.0 + 40.0);
    }
    EXPECT_GE(rig.Channel->PassesDone(), 2);
    EXPECT_EQ(rig.Ring()->StaleBytes, 0u);
    EXPECT_EQ(rig.Ring()->Overwrites, 0u);
    EXPECT_EQ(rig.EndPlays, 0);
  }
}

}  // namespace
}  // namespace tvx
