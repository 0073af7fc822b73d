// The window's A-B loop on the fake device: the keys set A and B at the
// position heard whichever control has focus, the channel then wraps between
// them, the slider shows the ends and a dragged end moves the loop, and a
// loop given for a shorter file is clamped to it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include "PlayerRig.h"
#include "app/player.h"
#include "support/Fixtures.h"
#include "widgets/aaLabel.h"
#include "widgets/pngButton.h"
#include "widgets/slider.h"

namespace tvx::app {
namespace {

using test::TFakeRig;
using test::TRecordedBoxes;
using tvx::test::TTempDir;

class PlayerLoop : public testing::Test {
 protected:
  // A 44.1 kHz stereo tone of seconds, opened in a shown window.
  std::unique_ptr<TPlayerForm> Open(const std::string& name, double seconds) {
    const std::string path = Dir.File(name);
    tvx::test::WriteWav16(path, 44100, 2, tvx::test::Tone16(44100, 2, seconds, 330.0));
    auto form =
        std::make_unique<TPlayerForm>(QStringList{QString::fromStdString(path)}, Rig.Seams());
    form->show();
    form->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
    return form;
  }

  TTempDir Dir;
  TRecordedBoxes Boxes;
  TFakeRig Rig;
};

TEST_F(PlayerLoop, KeysSetTheEndsAtThePositionHeardAndThePlayWrapsBetweenThem) {
  auto form = Open("song.wav", 4.0);
  form->PlayButton->click();
  Rig.Run(*form, 1000);
  // A focused slider keeps its own arrow keys; the loop's keys still reach
  // the window.
  form->tempo_bar->setFocus();
  QTest::keyClick(form->tempo_bar, Qt::Key_BracketLeft);
  EXPECT_NEAR(form->LoopPoints().aMs, 1000, 25) << "A is what is heard, not the reader";
  Rig.Run(*form, 1000);
  QTest::keyClick(form->tempo_bar, Qt::Key_BracketRight);
  const TPlayerForm::TLoopPoints loop = form->LoopPoints();
  EXPECT_NEAR(loop.bMs, 2000, 25);
  EXPECT_TRUE(loop.on) << "setting B starts the loop";
  EXPECT_EQ(form->Channel()->SectionToMs(), loop.bMs);
  EXPECT_NEAR(form->pbposition->mark(0), 0.25, 0.01);
  EXPECT_NEAR(form->pbposition->mark(1), 0.5, 0.01);

  // What the reader and the ring hold past B is dropped: the first pass ends
  // where B is heard, and from then on only A ... B plays.
  for (int step = 0; step < 90; ++step) {
    Rig.Run(*form, step < 10 ? 20 : 100);
    const double heard = form->HeardPositionMs();
    if (step > 0) {
      EXPECT_GE(heard, loop.aMs - 1.0) << step;
    }
    EXPECT_LE(heard, loop.bMs + 20.0) << step;
  }
  EXPECT_GE(form->Channel()->PassesDone(), 3);
  EXPECT_EQ(form->Channel()->State(), chPlaying);

  QTest::keyClick(form->tempo_bar, Qt::Key_L);
  EXPECT_FALSE(form->LoopPoints().on);
  EXPECT_EQ(form->Channel()->SectionToMs(), -1) << "off: the play runs on past B";
  QTest::keyClick(form.get(), Qt::Key_L);
  EXPECT_TRUE(form->LoopPoints().on);
  form->ClearLoop();
  EXPECT_EQ(form->LoopPoints(), TPlayerForm::TLoopPoints{});
  EXPECT_LT(form->pbposition->mark(0), 0.0);
  EXPECT_TRUE(Boxes.Boxes.empty());
}

// A loop that runs can be seen: its span shaded on the slider, LOOP lit in
// the display, and the ends' times in the slider's tooltip.
TEST_F(PlayerLoop, ARunningLoopShows) {
  auto form = Open("song.wav", 4.0);
  TSlider* slider = form->pbposition;
  auto* indicator = form->findChild<TaaLabel*>(QStringLiteral("loopLabel"));
  ASSERT_NE(indicator, nullptr);
  EXPECT_EQ(indicator->text(), "LOOP");
  EXPECT_TRUE(QRect(0, 0, 520, 379).contains(indicator->geometry()));
  const QString plainTip = slider->toolTip();
  const QColor unlit = indicator->color();
  EXPECT_LT(unlit.alpha(), 128) << "unlit, a ghost of itself";

  form->SetLoopPoints({1250, 2500, true});
  EXPECT_TRUE(slider->markedSpanLit());
  EXPECT_EQ(indicator->color().alpha(), 255) << "lit";
  EXPECT_EQ(slider->toolTip(), plainTip + "\nLoop: A 00:00:01.2 - B 00:00:02.5 (on)");

  QTest::keyClick(form.get(), Qt::Key_L);
  EXPECT_FALSE(slider->markedSpanLit());
  EXPECT_EQ(indicator->color(), unlit);
  EXPECT_EQ(slider->toolTip(), plainTip + "\nLoop: A 00:00:01.2 - B 00:00:02.5 (off)");
  EXPECT_GE(slider->mark(0), 0.0) << "the marks stay";

  form->ClearLoop();
  EXPECT_EQ(slider->toolTip(), plainTip);
  form->PlayButton->click();
  Rig.Run(*form, 500);
  QTest::keyClick(form.get(), Qt::Key_BracketLeft);
  EXPECT_TRUE(slider->toolTip().startsWith(plainTip + "\nLoop: A 00:00:00.")) << "A alone";
  EXPECT_TRUE(slider->toolTip().endsWith(" - B not set (off)"));
}

TEST_F(PlayerLoop, TheSkinsAAndBKeysSetTheEnds) {
  auto form = Open("song.wav", 4.0);
  auto* a = form->findChild<TPngButton*>(QStringLiteral("loopa"));
  auto* b = form->findChild<TPngButton*>(QStringLiteral("loopb"));
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(form->rect().contains(a->geometry()) && form->rect().contains(b->geometry()));
  EXPECT_FALSE(a->geometry().intersects(form->AboutButton->geometry()));
  form->PlayButton->click();
  Rig.Run(*form, 500);
  a->click();
  Rig.Run(*form, 500);
  b->click();
  EXPECT_NEAR(form->LoopPoints().aMs, 500, 25);
  EXPECT_NEAR(form->LoopPoints().bMs, 1000, 25);
  EXPECT_TRUE(form->LoopPoints().on);
}

TEST_F(PlayerLoop, DraggingAMarkMovesThatEnd) {
  auto form = Open("song.wav", 4.0);
  form->SetLoopPoints({1000, 2000, true});
  TSlider* slider = form->pbposition;
  // Where the marks stand: the thumb's centre at 25 % and 50 % of the range.
  auto at = [slider](double fraction) {
    const int lo = slider->thumbRect().width() / 2;
    const int hi = slider->width() - lo;
    return QPointF(lo + fraction * (hi - lo), slider->height() / 2.0);
  };
  const QPointF from = at(0.5), to = at(0.75);
  QMouseEvent press(QEvent::MouseButtonPress, from, slider->mapToGlobal(from), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QMouseEvent move(QEvent::MouseMove, to, slider->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, to, slider->mapToGlobal(to), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(slider, &press);
  QApplication::sendEvent(slider, &move);
  QApplication::sendEvent(slider, &release);
  EXPECT_EQ(form->LoopPoints().aMs, 1000);
  EXPECT_NEAR(form->LoopPoints().bMs, 3000, 4000 / slider->width() + 1);
  EXPECT_EQ(form->Channel()->SectionToMs(), form->LoopPoints().bMs);
  EXPECT_EQ(slider->value(), 0) << "the thumb stayed where it was";
}

TEST_F(PlayerLoop, ALoopForAShorterFileIsClampedToIt) {
  auto form = Open("long.wav", 4.0);
  form->SetLoopPoints({1000, 3500, true});
  EXPECT_EQ(form->Channel()->SectionToMs(), 3500);
  // The same song replaced by a shorter one, and the stored loop given again.
  const std::string path = Dir.File("long.wav");
  tvx::test::WriteWav16(path, 44100, 2, tvx::test::Tone16(44100, 2, 2.0, 330.0));
  form->openfile(QString::fromStdString(path));
  EXPECT_EQ(form->LoopPoints(), TPlayerForm::TLoopPoints{}) << "a new file starts without one";
  form->SetLoopPoints({1000, 3500, true});
  EXPECT_EQ(form->LoopPoints(), (TPlayerForm::TLoopPoints{1000, 2000, true}));
  EXPECT_EQ(form->Channel()->SectionToMs(), 2000);
  // Both ends beyond it: nothing left to loop.
  form->SetLoopPoints({2500, 3500, true});
  EXPECT_EQ(form->LoopPoints().bMs, -1);
  EXPECT_FALSE(form->LoopPoints().on);
  EXPECT_EQ(form->Channel()->SectionToMs(), -1);
}

}  // namespace
}  // namespace tvx::app
