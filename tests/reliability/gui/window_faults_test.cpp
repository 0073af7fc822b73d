// Faults the main window survives: the sound device lost while it plays, and
// the window closed or destroyed while a BPM run works on the file (closing
// during a save is tested with the save command's own tests).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QTest>
#include <cstdlib>
#include <filesystem>

#include "app/PlayerRig.h"
#include "app/dialogs/processing.h"
#include "app/player.h"
#include "support/Fixtures.h"
#include "widgets/aaLabel.h"
#include "widgets/pngButton.h"

namespace tvx::app {
namespace {

using tvx::test::TTempDir;

QString Q(const std::string& s) { return QString::fromStdString(s); }

class WindowFaults : public testing::Test {
 protected:
  void SetUp() override {
    config = TConfig{};
    progressform = &Progress;
  }
  void TearDown() override { progressform = nullptr; }

  std::unique_ptr<TPlayerForm> MakeForm(const std::string& file) {
    auto form = std::make_unique<TPlayerForm>(QStringList{Q(file)}, Rig.Seams());
    form->show();
    return form;
  }
  std::string Tone(const std::string& name, double seconds, uint32_t rate = 44100) {
    const std::string path = Dir.File(name);
    tvx::test::WriteWav16(path, rate, 2, tvx::test::Tone16(rate, 2, seconds, 330.0));
    return path;
  }

  TTempDir Dir;
  test::TRecordedBoxes Boxes;
  test::TFakeRig Rig;
  Tprogressform Progress;
};

TEST_F(WindowFaults, TheSoundDeviceLostWhilePlayingStopsPlaybackAndPlayStartsItAgain) {
  auto form = MakeForm(Tone("song.wav", 3.0));
  form->PlayButton->click();
  Rig.Run(*form, 1000);
  ASSERT_EQ(form->Channel()->State(), chPlaying);
  const auto lost = Rig.Sound->Last();
  lost->Lost = true;  // the device went away: its ring refuses every Lock
  Rig.Run(*form, 100);
  EXPECT_EQ(form->Channel()->State(), chStopped);
  EXPECT_FALSE(form->Channel()->HasBuffer());
  EXPECT_TRUE(lost->Released);
  EXPECT_EQ(lost->CallsAfterRelease, 0);
  Rig.Run(*form, 100);  // the window's ticks go on over a stopped channel
  EXPECT_TRUE(Boxes.Boxes.empty());

  form->PlayButton->click();
  ASSERT_EQ(Rig.Sound->Rings.size(), 2u) << "Play made a new ring";
  EXPECT_EQ(form->Channel()->State(), chPlaying);
  Rig.Run(*form, 1500);
  EXPECT_EQ(form->timelabel->text(), "00:00:01");
  // And it plays to the end of the file as ever.
  for (int i = 0; i < 200 && form->Channel()->State() == chPlaying; ++i) Rig.Run(*form, 20);
  EXPECT_EQ(form->Channel()->State(), chStopped);
  EXPECT_EQ(form->timelabel->text(), "00:00:00");
  EXPECT_EQ(Rig.Sound->Last()->StaleBytes, 0u);
  EXPECT_TRUE(Boxes.Boxes.empty());
}

// A disk that fails mid-song: the window shows one box and stands stopped at
// the start; Play starts the song again. The reads can only be made to fail
// from outside the process, so the test runs itself again with the failing
// disk preloaded (tests/support/FailingReads.c).
TEST_F(WindowFaults, ADiskFailingMidSongShowsOneBoxAndStopsAtTheStart) {
  const char* failing = getenv("TVX_FAIL_READS_FILE");
  if (!failing) {
    const std::string song = Tone("song.wav", 6.0);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string run =
        "LD_PRELOAD=" + tvx::test::Quote(TVX_FAILING_READS_PATH) +
        " TVX_FAIL_READS_FILE=" + tvx::test::Quote(song) +
        " TVX_FAIL_READS_AFTER=" + std::to_string(std::filesystem::file_size(song) / 2) +
        " ASAN_OPTIONS=verify_asan_link_order=0:${ASAN_OPTIONS} " + tvx::test::Quote(self) +
        " --gtest_filter=WindowFaults.ADiskFailingMidSongShowsOneBoxAndStopsAtTheStart" + " >" +
        tvx::test::Quote(Dir.File("child.log")) + " 2>&1";
    const int status = tvx::test::Run(run);
    const auto log = tvx::test::ReadFile(Dir.File("child.log"));
    EXPECT_EQ(status, 0) << std::string(log.begin(), log.end());
    return;
  }
  auto form = MakeForm(failing);
  form->PlayButton->click();
  Rig.Run(*form, 6000);
  QCoreApplication::processEvents();  // the box comes after the tick
  ASSERT_EQ(Boxes.Boxes.size(), 1u) << "one box for the failure";
  EXPECT_TRUE(Boxes.Boxes[0].error);
  EXPECT_EQ(Boxes.Boxes[0].text.left(26), "song.wav: read error at 0:")
      << Boxes.Boxes[0].text.toStdString();
  EXPECT_TRUE(Boxes.Boxes[0].text.endsWith(" (input/output error)"))
      << Boxes.Boxes[0].text.toStdString();
  EXPECT_EQ(form->Channel()->State(), chStopped);
  EXPECT_FALSE(form->PlayButton->isLit());
  EXPECT_EQ(form->Channel()->GetPosition(), 0);
  Rig.Run(*form, 1000);
  QCoreApplication::processEvents();
  EXPECT_EQ(Boxes.Boxes.size(), 1u) << "nothing more while stopped";
  form->PlayButton->click();
  Rig.Run(*form, 500);
  EXPECT_EQ(form->Channel()->State(), chPlaying) << "the song plays again from its start";
}

TEST_F(WindowFaults, ClosingDuringABpmRunStopsItAndClosesOnceItHasEnded) {
  // Twenty minutes: the run is still going when the window closes.
  auto form = MakeForm(Tone("long.wav", 1200.0, 8000));
  const QString before = form->bpmLabel->text();
  form->BPMButton->click();
  ASSERT_TRUE(form->WorkerRunning());
  EXPECT_FALSE(form->close()) << "the window waits for the worker";
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }, 60'000));
  EXPECT_FALSE(form->WorkerRunning());
  EXPECT_EQ(form->bpmLabel->text(), before) << "a stopped run shows no tempo";
  EXPECT_TRUE(Boxes.Boxes.empty());
}

TEST_F(WindowFaults, DestroyingTheWindowDuringABpmRunStopsTheWorkerFirst) {
  auto form = MakeForm(Tone("long.wav", 1200.0, 8000));
  form->BPMButton->click();
  ASSERT_TRUE(form->WorkerRunning());
  form.reset();
  // Whatever the worker had queued for the window finds nothing.
  QCoreApplication::processEvents();
  EXPECT_TRUE(Boxes.Boxes.empty());
}

}  // namespace
}  // namespace tvx::app
