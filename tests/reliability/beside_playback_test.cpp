// A save beside playback, as the window runs it: the channel plays the kept
// source through its chain on this thread while a save runs on a reader chain
// and a processing chain of its own; the file's name is gone meanwhile. The
// save's bytes equal those of the same save run alone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "chain/ProcessChain.h"
#include "deck/SongDeck.h"
#include "input/KeptSource.h"
#include "input/ReaderChain.h"
#include "render/SaveWorker.h"
#include "support/Fixtures.h"
#include "support/TestChannelRig.h"

namespace tvx {
namespace {

// One save of the kept name into out with settings, on a road of its own (as
// a deck makes one); while it runs, meanwhile is called over and over on this
// thread.
std::vector<uint8_t> SaveOnItsOwnChain(const std::shared_ptr<TKeptSource>& kept,
                                       const std::string& out, const TEffectSettings& settings,
                                       const std::function<void()>& meanwhile) {
  TSongRoad road(kept->FileName(), kept, &settings);
  TSaveStart start =
      StartSave({out, 2, kept->FileName(), static_cast<int32_t>(settings.speedPercent),
                 static_cast<int32_t>(settings.tempoPercent), 128},
                kept->Path());
  start.TakeChain(road.Format(), road.LengthMs());
  std::atomic<bool> finished{false};
  TSaveOutcome outcome = TSaveOutcome::soFailed;
  Tsaver saver(road.Reader(), start.Settings);
  saver.OnFinish = [&](const TSaveResult& r) {
    outcome = r.Outcome;
    finished = true;
  };
  saver.Start();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!finished && std::chrono::steady_clock::now() < end) meanwhile();
  saver.Wait();
  EXPECT_EQ(outcome, TSaveOutcome::soCompleted);
  return test::ReadFile(start.Settings.TargetName);
}

TEST(BesidePlayback, ASaveOnItsOwnChainEqualsTheSameSaveAloneWhilePlaybackGoesOn) {
  test::TChannelRig rig;
  const std::string name = rig.Dir.File("song.wav");
  rig.MakeWav("song.wav", 44100, 2, 44100 * 4);
  auto kept = TKeptSource::Open(name);
  ASSERT_NE(kept, nullptr);

  TProcessChain playing;
  // As a deck loads it: its reader (and every rewind of it) reads the kept file.
  rig.Channel->Open(name, std::make_unique<TBufferedReader>(name, kept->Path()));
  playing.SetFormat(44100, 2);
  playing.SetPitch(-20);
  playing.SetTreble(400);
  rig.Channel->Reader()->OnProcessBlock = playing.Hook();
  rig.Channel->Play();
  std::filesystem::remove(name);

  TEffectSettings settings;
  settings.tempoPercent = 15;
  settings.pitchTenths = 25;
  settings.bassLevel = 3000;
  int ticks = 0;
  const std::vector<uint8_t> beside =
      SaveOnItsOwnChain(kept, rig.Dir.File("beside"), settings, [&] {
        rig.Tick(44100 * 4 / 50);
        if (++ticks % 7 == 0) playing.SetTempo(ticks % 40);  // the player's slider moves
        if (rig.EndPlays) rig.Channel->Play();
      });
  EXPECT_GT(ticks, 0);
  EXPECT_EQ(rig.BuffersLost, 0);
  const std::vector<uint8_t> alone = SaveOnItsOwnChain(kept, rig.Dir.File("alone"), settings, [] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  ASSERT_GT(alone.size(), 44u);
  EXPECT_TRUE(beside == alone) << "the save beside playback differs from the save alone";
}

}  // namespace
}  // namespace tvx
