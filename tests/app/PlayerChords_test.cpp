// "Detect chords" on the fake device: off until asked; once on, the chords
// worker runs beside playback (a second run held back), and the display shows
// the chord heard and the next, moved and spelled with the pitch heard; each
// file opened while it is on gets its own run.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QTest>
#include <chrono>

#include "PlayerRig.h"
#include "app/player.h"
#include "support/ChordPieces.h"
#include "support/Fixtures.h"
#include "support/QtWait.h"
#include "widgets/aaLabel.h"
#include "widgets/pngButton.h"
#include "widgets/slider.h"

namespace tvx::app {
namespace {

using tvx::test::WaitFor;

using test::TFakeRig;
using test::TRecordedBoxes;
using tvx::test::TTempDir;

TEST(PlayerChords, TheChordHeardAndTheNextFollowThePlayAndThePitch) {
  TTempDir dir;
  TRecordedBoxes boxes;
  TFakeRig rig;
  // F major: F Bb C7 F Dm Bb C7 F, 1.5 s each.
  const std::vector<int> maj = {0, 4, 7}, min = {0, 3, 7}, dom = {0, 4, 7, 10};
  const std::string song = dir.File("song.wav");
  tvx::test::WriteWav16(
      song, 44100, 2,
      tvx::test::MakeChordPiece(
          {{5, maj}, {10, maj}, {0, dom}, {5, maj}, {2, min}, {10, maj}, {0, dom}, {5, maj}}, 1.5));
  auto form = std::make_unique<TPlayerForm>(QStringList{QString::fromStdString(song)}, rig.Seams());
  form->show();
  auto* action = form->findChild<QAction*>(QStringLiteral("chordsAction"));
  auto* label = form->findChild<TaaLabel*>(QStringLiteral("chordLabel"));
  ASSERT_NE(action, nullptr);
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(action->isCheckable());
  EXPECT_FALSE(action->isChecked()) << "off until asked";
  EXPECT_FALSE(form->WorkerRunning());

  action->setChecked(true);
  EXPECT_TRUE(form->WorkerRunning());
  EXPECT_FALSE(form->BPMButton->isEnabled()) << "a second run waits";
  ASSERT_TRUE(WaitFor([&] { return !form->WorkerRunning(); }));
  EXPECT_TRUE(form->BPMButton->isEnabled());

  // The display follows the position heard, at the window's 25 ms timer.
  form->PlayButton->click();
  rig.Run(*form, 2200);
  QTest::qWait(80);
  EXPECT_EQ(label->text(), QString::fromUtf8("Bb  \u2192 C")) << "the dominant as its triad";
  // Two semitones up: G major, C and D.
  form->pitch_bar->setValue(20);
  QTest::qWait(80);
  EXPECT_EQ(label->text(), QString::fromUtf8("C  \u2192 D"));
  form->pitch_bar->setValue(10);  // one up: F# major, with sharps
  QTest::qWait(80);
  EXPECT_EQ(label->text(), QString::fromUtf8("B  \u2192 C#"));

  action->setChecked(false);
  EXPECT_EQ(label->text(), "");
  QTest::qWait(80);
  EXPECT_EQ(label->text(), "") << "off: nothing shown while playing";

  // On again, a file opened runs its own detection.
  form->buttonStopClick();
  action->setChecked(true);
  ASSERT_TRUE(WaitFor([&] { return !form->WorkerRunning(); }));
  form->openfile(QString::fromStdString(song));
  EXPECT_TRUE(form->WorkerRunning());
  ASSERT_TRUE(WaitFor([&] { return !form->WorkerRunning(); }));
  EXPECT_TRUE(boxes.Boxes.empty());
}

}  // namespace
}  // namespace tvx::app
