// The deck's own promises on the hand-driven fake device: what Stop, a seek
// and the end of play reset, the seek made while paused, the engine switch
// from the position heard, the roads that saves and analyses read, opening
// a song that fails, and the fade heard before a song goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "chain/ProcessChain.h"
#include "deck/SongDeck.h"
#include "input/KeptSource.h"
#include "input/ReaderChain.h"
#include "support/TestDeckRig.h"

namespace tvx {
namespace {

using test::TDeckRig;

constexpr uint32_t kRate = 44100;
constexpr uint32_t kFrameBytes = 4;    // 16-bit stereo
constexpr uint32_t kTickBytes = 3528;  // 20 ms

TEffectSettings Tempo(double percent, int32_t engine = DSP_ENGINE_FAST) {
  TEffectSettings e;
  e.tempoPercent = percent;
  e.engine = engine;
  return e;
}

// A replay starts on a cleared engine whatever ended the play before: a Stop
// part way (the engine then holds the old position's input) or the end.
TEST(Deck, APlayAfterStopOrTheEndIsTheFirstPlayAgain) {
  const struct {
    const char* name;
    int ticksBeforeStop;  // 0: to the end
  } cases[] = {{"stopped part way", 30}, {"played to the end", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TDeckRig rig;
    rig.OpenWav(kRate, 2, kRate * 2);
    rig.Deck.Apply(Tempo(20));
    rig.Deck.Play();
    rig.PlayToEnd(kTickBytes, 400);
    const std::vector<uint8_t> first = rig.Ring()->Heard;
    ASSERT_EQ(rig.EndPlays, 1);

    rig.Deck.Play();
    if (c.ticksBeforeStop > 0) {
      for (int tick = 0; tick < c.ticksBeforeStop; ++tick) rig.Tick(kTickBytes);
      rig.Deck.Stop();
      EXPECT_EQ(rig.Deck.Readout().HeardMs, 0.0);
      rig.Deck.Play();
    }
    const size_t from = rig.Ring()->Heard.size();
    rig.PlayToEnd(kTickBytes, 400);
    const std::vector<uint8_t>& heard = rig.Ring()->Heard;
    const size_t music = 3 * kRate / 2 * kFrameBytes;  // 1.5 s of the 1.67 s stretched
    ASSERT_GE(heard.size() - from, music);
    EXPECT_TRUE(std::equal(first.begin(), first.begin() + music, heard.begin() + from))
        << "the replay differs from the first play";
  }
}

TEST(Deck, ASeekWhilePausedStandsThereReadOutAsPaused) {
  TDeckRig rig(8);
  rig.OpenWav(kRate, 2, kRate * 3);
  rig.Deck.Play();
  for (int tick = 0; tick < 10; ++tick) rig.Tick(kTickBytes);
  rig.Deck.Pause();
  for (int tick = 0; tick < 5; ++tick) rig.Tick(kTickBytes);
  EXPECT_EQ(rig.Deck.Seek(2000, true), 2000);
  TDeckReadout r = rig.Deck.Readout();
  EXPECT_EQ(r.State, chPaused);
  EXPECT_EQ(rig.Deck.ChannelState(), chStopped);
  EXPECT_DOUBLE_EQ(r.HeardMs, 2000.0);
  EXPECT_EQ(r.LengthMs, 3000);
  rig.Deck.Play();
  for (int tick = 0; tick < 10; ++tick) rig.Tick(kTickBytes);
  EXPECT_NEAR(rig.Deck.HeardPositionMs(), 2200.0, 1.0) << "Play goes on from the target";
  // A seek at the end lands a second before it, so that the end is heard.
  EXPECT_EQ(rig.Deck.Seek(5000, false), 3000 - kEndLeadMs);
}

// Stopped, a new engine is only set; streaming, it goes on from the position
// heard, paused staying paused.
TEST(Deck, AnEngineSwitchSeeksFromThePositionHeardOnlyWhileStreaming) {
  TDeckRig rig(8);
  rig.OpenWav(kRate, 2, kRate * 4);
  EXPECT_FALSE(rig.Deck.SetEngine(DSP_ENGINE_FINE, false));
  EXPECT_EQ(rig.Deck.Settings().engine, DSP_ENGINE_FINE);
  EXPECT_EQ(rig.Deck.SeekCount(), 0u);
  EXPECT_FALSE(rig.Deck.SetEngine(DSP_ENGINE_FINE, false)) << "no change, no seek";

  rig.Deck.Play();
  for (int tick = 0; tick < 40; ++tick) rig.Tick(kTickBytes);
  rig.Deck.Pause();
  for (int tick = 0; tick < 3; ++tick) rig.Tick(kTickBytes);
  const double heard = rig.Deck.HeardPositionMs();
  const auto landed = rig.Deck.SetEngine(DSP_ENGINE_FAST, true);
  ASSERT_TRUE(landed);
  EXPECT_EQ(*landed, std::lround(heard));
  EXPECT_EQ(rig.Deck.SeekCount(), 1u);
  EXPECT_EQ(rig.Deck.State(), chPaused);
  EXPECT_TRUE(rig.Deck.Settings().noClip);
  EXPECT_EQ(rig.Deck.Settings().engine, DSP_ENGINE_FAST);
}

// A save's road plays the same blocks as the deck (with the settings sent
// last), an analysis' road the plain stream; both read the file the deck
// opened after its name has gone.
TEST(Deck, RoadsReadTheKeptSongWithTheSettingsSentLast) {
  TDeckRig rig;
  const std::vector<uint8_t> source = rig.OpenWav(kRate, 2, kRate * 2);
  rig.Deck.Apply(Tempo(-20));
  std::filesystem::remove(rig.Dir.File("open.wav"));
  auto save = rig.Deck.NewRoad(true);
  auto analysis = rig.Deck.NewRoad(false);
  EXPECT_EQ(save->LengthMs(), 2000);
  EXPECT_EQ(save->Format().nSamplesPerSec, kRate);
  const std::vector<uint8_t> saved = test::ReadAllProcessed(save->Reader());
  EXPECT_EQ(test::ReadAllProcessed(analysis->Reader()), source);

  rig.Deck.Play();
  rig.PlayToEnd(kTickBytes, 400);
  const std::vector<uint8_t>& heard = rig.Ring()->Heard;
  ASSERT_GE(heard.size(), saved.size());
  EXPECT_TRUE(std::equal(saved.begin(), saved.end(), heard.begin())) << "play differs from save";
  EXPECT_TRUE(test::AllSilent(heard, saved.size()));
}

// Apply sends each setting on its own, only when it changed: every field
// must reach the playing chain and the roads a save takes, or one of them
// plays or saves without it.
TEST(Deck, ApplyCarriesEverySettingToPlayAndToTheSave) {
  TDeckRig rig;
  rig.OpenWav(kRate, 2, kRate / 2);
  const std::vector<std::function<void(TEffectSettings&)>> edits = {
      [](TEffectSettings& e) { e.speedPercent = 12; },
      [](TEffectSettings& e) { e.tempoPercent = -20; },
      [](TEffectSettings& e) { e.pitchTenths = -15; },
      [](TEffectSettings& e) { e.fineCents = 13; },
      [](TEffectSettings& e) { e.trebleLevel = 200; },
      [](TEffectSettings& e) { e.bassLevel = 300; },
      [](TEffectSettings& e) { e.vocalsDown = true; },
      [](TEffectSettings& e) { e.vocalsDownDb = 20; },
      [](TEffectSettings& e) { e.engine = DSP_ENGINE_FINE; },
      [](TEffectSettings& e) { e.noClip = true; },
  };
  TEffectSettings want;
  for (size_t i = 0; i < edits.size(); ++i) {
    edits[i](want);
    rig.Deck.Apply(want);
    EXPECT_EQ(rig.Deck.Settings(), want) << "edit " << i;
    const auto road = rig.Deck.NewRoad(true);
    ASSERT_NE(road->Chain(), nullptr);
    EXPECT_EQ(road->Chain()->Settings(), want) << "edit " << i;
  }
}

// A song that fails to open raises its cause and leaves the loaded one
// playing.
TEST(Deck, ASongThatFailsToOpenLeavesTheLoadedOnePlaying) {
  TDeckRig rig;
  rig.OpenWav(kRate, 2, kRate * 3);
  rig.Deck.Play();
  for (int tick = 0; tick < 5; ++tick) rig.Tick(kTickBytes);
  const std::string loaded = rig.Deck.FileName();
  std::filesystem::create_directory(rig.Dir.File("folder"));
  std::ofstream(rig.Dir.File("text.wav")) << "no audio here";
  std::ofstream(rig.Dir.File("empty.wav"));
  const struct {
    const char* name;
    bool kept;  // opened by descriptor before the reader refused it
    bool folder;
  } cases[] = {{"missing.wav", false, false},
               {"folder", false, true},
               {"text.wav", true, false},
               {"empty.wav", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool keptError = false, folderError = false, readerError = false;
    try {
      rig.Deck.Load(TSongDeck::OpenSong(rig.Dir.File(c.name)));
    } catch (const EKeptSourceError&) {
      keptError = true;
    } catch (const EDeckFolder&) {
      folderError = true;
    } catch (const std::exception&) {
      readerError = true;
    }
    EXPECT_EQ(keptError, !c.kept && !c.folder);
    EXPECT_EQ(folderError, c.folder);
    EXPECT_EQ(readerError, c.kept);
    EXPECT_EQ(rig.Deck.FileName(), loaded);
    EXPECT_EQ(rig.Deck.State(), chPlaying);
  }
  rig.Tick(kTickBytes);
  EXPECT_EQ(rig.Ring()->StaleBytes, 0u);
}

// Before a ring goes the deck fades out what plays and waits until the fade
// has been heard: the last bytes of the old song are quiet.
TEST(Deck, LoadingAnotherSongFadesOutTheOneThatPlays) {
  TDeckRig rig(8);
  rig.OpenWav(kRate, 2, kRate * 3);
  rig.Deck.Play();
  for (int tick = 0; tick < 10; ++tick) rig.Tick(kTickBytes);
  const auto ring = rig.Ring();
  test::CountingWav(rig.Dir.File("next.wav"), kRate, 2, kRate);
  rig.Open(rig.Dir.File("next.wav"));
  EXPECT_FALSE(rig.Channel->Fading());
  EXPECT_EQ(rig.Deck.State(), chStopped);
  EXPECT_EQ(rig.Deck.LengthMs(), 1000);
  const std::vector<uint8_t>& heard = ring->Heard;
  ASSERT_GE(heard.size(), 10 * kTickBytes + 8 * 176u);
  // The fade's last four frames are near silence; the samples reach 30,000.
  int loudest = 0;
  for (size_t at = heard.size() - 4 * kFrameBytes; at + 2 <= heard.size(); at += 2) {
    int16_t v;
    std::memcpy(&v, &heard[at], 2);
    loudest = std::max(loudest, std::abs(static_cast<int>(v)));
  }
  EXPECT_LT(loudest, 1500) << "the old song was cut, not faded";
}

}  // namespace
}  // namespace tvx
