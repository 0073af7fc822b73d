// The window's keys, pressed as a user does (QTest key clicks reach the
// window's shortcuts through the focused control), each once.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <functional>

#include "PlayerRig.h"
#include "app/player.h"
#include "support/Fixtures.h"
#include "widgets/aaLabel.h"
#include "widgets/pngButton.h"
#include "widgets/pngslider.h"
#include "widgets/slider.h"

namespace tvx::app {
namespace {

using test::TFakeRig;
using test::TRecordedBoxes;
using tvx::test::TTempDir;

// Gives each test a 30 s tone opened in a shown, active window with the play button focused.
// Playback moves on only as the rig drives it, so positions hold still between key presses.
class PlayerKeysTest : public testing::Test {
 protected:
  void SetUp() override {
    // config outlives a single test, so it is reset before the form is built; otherwise settings
    // left by an earlier test could shift the starting values.
    config = TConfig{};
    Path = Dir.File("song.wav");
    tvx::test::WriteWav16(Path, 8000, 1, tvx::test::Tone16(8000, 1, 30.0, 330.0));
    Form = std::make_unique<TPlayerForm>(QStringList{QString::fromStdString(Path)}, Rig.Seams());
    Form->show();
    Form->activateWindow();
    // QApplication::focusWidget() is null while no window of the program is active, and the tests
    // send their keys to it. A failure here keeps the test body from running.
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    // Focus on a button: a key that the button does not read reaches the
    // window's shortcuts.
    Form->PlayButton->setFocus();
  }

  // The channel's own position, good for rough bounds and for the rewound start. Tests that work
  // out a seek target read HeardPositionMs instead.
  int32_t Position() const { return Form->Channel()->GetPosition(); }

  // Plays from targetMs, as a seek there does, and lets a little play.
  void PlayFrom(uint32_t targetMs) {
    // The rig moves its ring only while the channel is in chPlaying, so the 100 ms after this
    // count on SeekTo having started playback.
    Form->SeekTo(targetMs);
    Rig.Run(*Form, 100);
  }

  // Members are destroyed in reverse order: Form goes first, while the rig its seams point into,
  // the box recorder and the folder with its file still exist. Keep Form last.
  TTempDir Dir;
  std::string Path;
  TRecordedBoxes Boxes;
  TFakeRig Rig;
  std::unique_ptr<TPlayerForm> Form;
};

// Closes the modal dialog a key opens, once it runs; seen tells it ran.
void CloseModalWhenShown(bool& seen) {
  // Call this before the key click: a modal dialog runs its own event loop inside the click, and
  // only there does the timer fire and close it. If no dialog is up by then, seen stays false. The
  // flag is held by reference and must outlive the timer.
  QTimer::singleShot(0, [&seen] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      seen = true;
      modal->close();
    }
  });
}

// The window is the active one again after a dialog, as for a user.
void Reactivate(TPlayerForm& window) {
  // The offscreen platform leaves a closed dialog the active window.
  QApplication::setActiveWindow(&window);
  window.activateWindow();
  // A failed ASSERT leaves only this helper; the calling test carries on and reports its own
  // failures after it.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  window.PlayButton->setFocus();
}

// Builds its own form instead of using the fixture, whose SetUp moves the focus to the play button
// and would hide where it lies at start.
TEST(PlayerKeysStartTest, AtStartTheArrowsReachTheWindowNotASlider) {
  config = TConfig{};
  TRecordedBoxes boxes;
  TFakeRig rig;
  TPlayerForm form(QStringList{}, rig.Seams());
  form.show();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  QWidget* focused = QApplication::focusWidget();
  ASSERT_NE(focused, nullptr);
  QTest::keyClick(focused, Qt::Key_Up);
  EXPECT_EQ(form.tempo_bar->value(), 1) << "focus at start: " << focused->toolTip().toStdString();
}

TEST_F(PlayerKeysTest, SpacePlaysAndPausesAndSStops) {
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  EXPECT_EQ(Form->Channel()->State(), chPlaying);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  EXPECT_EQ(Form->Channel()->State(), chPaused);
  // The third press resumes, so that S is tried on a channel that plays and not on a paused one.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  Rig.Run(*Form, 500);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_S);
  EXPECT_EQ(Form->Channel()->State(), chStopped);
  EXPECT_EQ(Form->timelabel->text(), "00:00:00") << "back at the start";
}

struct TSeekKey {
  const char* name;
  Qt::Key key;
  Qt::KeyboardModifiers modifiers;
  int32_t deltaMs;  // INT32_MIN: to the start
};

class PlayerSeekKeysTest : public PlayerKeysTest, public testing::WithParamInterface<TSeekKey> {};

TEST_P(PlayerSeekKeysTest, MovesFromTheCurrentPositionAndPlays) {
  const TSeekKey& k = GetParam();
  PlayFrom(10000);
  // Paused, the heard position stands still while the target is worked out, and chPlaying
  // afterwards can only come from the seek.
  Form->PauseButton->click();
  // The keys seek from the position heard; the reader, primed from a little
  // before the target, runs ahead of it by what its blocks bring.
  const auto before = static_cast<int32_t>(std::lround(Form->HeardPositionMs()));
  QTest::keyClick(QApplication::focusWidget(), k.key, k.modifiers);
  // With 10100 ms heard, Right aims at 15100 and Shift+Left at 9100. INT32_MIN is a marker for 0
  // and is not added.
  const int32_t target = k.deltaMs == INT32_MIN ? 0 : before + k.deltaMs;
  EXPECT_EQ(Form->Channel()->State(), chPlaying) << "a seek plays from the new place";
  // The 1 ms below allows for rounding the heard position. The 700 ms above stays under the
  // smallest step, 1000, so a key that did nothing fails one of the two bounds.
  EXPECT_GE(Form->HeardPositionMs(), target - 1);
  EXPECT_LT(Form->HeardPositionMs(), target + 700);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, PlayerSeekKeysTest,
    testing::Values(TSeekKey{"Right", Qt::Key_Right, Qt::NoModifier, 5000},
                    TSeekKey{"Left", Qt::Key_Left, Qt::NoModifier, -5000},
                    TSeekKey{"ShiftRight", Qt::Key_Right, Qt::ShiftModifier, 1000},
                    TSeekKey{"ShiftLeft", Qt::Key_Left, Qt::ShiftModifier, -1000},
                    TSeekKey{"Home", Qt::Key_Home, Qt::NoModifier, INT32_MIN}),
    [](const testing::TestParamInfo<TSeekKey>& p) { return std::string(p.param.name); });

TEST_F(PlayerKeysTest, SeekKeysStopAtTheEnds) {
  // About 1100 ms less 5000 would be negative, so the seek has to stop at 0.
  PlayFrom(1000);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
  EXPECT_LT(Position(), 700) << "clamped at the start";
  // Beyond the end is the end: the song ends as it would have, rewound.
  PlayFrom(28000);
  // From about 28100 ms, 5 s more would be 33100, past the 30 s file. The run that follows gives
  // the channel the ticks it needs to end and rewind.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
  Rig.Run(*Form, 1000);
  EXPECT_NE(Form->Channel()->State(), chPlaying);
  EXPECT_EQ(Position(), 0);
  EXPECT_TRUE(Boxes.Boxes.empty());
}

struct TEffectKey {
  const char* name;
  Qt::Key key;
  // A pointer to member, because the table is built before a form exists; each test applies it to
  // its own Form.
  TSlider* TPlayerForm::*slider;
  int change;
};

class PlayerEffectKeysTest : public PlayerKeysTest,
                             public testing::WithParamInterface<TEffectKey> {};

TEST_P(PlayerEffectKeysTest, StepsItsSliderAndItsLabel) {
  const TEffectKey& k = GetParam();
  TSlider* slider = Form.get()->*k.slider;
  // Starting at 10 leaves room both ways: Plus should give 15, Minus 5 and Down 9.
  slider->setValue(10);
  // Both labels joined, so one comparison serves the tempo and the pitch keys alike.
  const QString labelBefore = Form->tempo_label->text() + Form->scale_label->text();
  QTest::keyClick(QApplication::focusWidget(), k.key);
  EXPECT_EQ(slider->value(), 10 + k.change);
  EXPECT_NE(Form->tempo_label->text() + Form->scale_label->text(), labelBefore)
      << "the slider's handler ran";
}

// The names become part of the test names, which gtest limits to letters, digits and underscores,
// without duplicates: hence "Plus" and not "+".
INSTANTIATE_TEST_SUITE_P(
    Keys, PlayerEffectKeysTest,
    testing::Values(TEffectKey{"Up", Qt::Key_Up, &TPlayerForm::tempo_bar, 1},
                    TEffectKey{"Down", Qt::Key_Down, &TPlayerForm::tempo_bar, -1},
                    TEffectKey{"Plus", Qt::Key_Plus, &TPlayerForm::pitch_bar, 5},
                    TEffectKey{"Equal", Qt::Key_Equal, &TPlayerForm::pitch_bar, 5},
                    TEffectKey{"Minus", Qt::Key_Minus, &TPlayerForm::pitch_bar, -5}),
    [](const testing::TestParamInfo<TEffectKey>& p) { return std::string(p.param.name); });

TEST_F(PlayerKeysTest, ZeroResetsTheEffectsButNotTheVolume) {
  // Each control is moved off zero first, so that the reset, and the volume's exemption from it,
  // can be seen.
  Form->speed_bar->setValue(-10);
  Form->tempo_bar->setValue(20);
  Form->pitch_bar->setValue(-30);
  Form->treble_bar->setValue(400);
  Form->bass_bar->setValue(500);
  Form->trackvolume->setValue(3000);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_0);
  for (TSlider* s :
       {Form->speed_bar, Form->tempo_bar, Form->pitch_bar, Form->treble_bar, Form->bass_bar})
    EXPECT_EQ(s->value(), 0);
  // The labels show that the sliders' handlers ran too. Their spacing differs, "+0%" and "+0 %",
  // and is compared exactly.
  EXPECT_EQ(Form->shift_label->text(), "+0%");
  EXPECT_EQ(Form->bass_label->text(), "+0 %");
  EXPECT_EQ(Form->trackvolume->value(), 3000);
}

TEST_F(PlayerKeysTest, AFocusedSliderKeepsItsOwnArrowKeys) {
  Form->pitch_bar->setFocus();
  QTest::keyClick(Form->pitch_bar, Qt::Key_Up);
  EXPECT_EQ(Form->pitch_bar->value(), Form->pitch_bar->step()) << "the slider's own step";
  EXPECT_EQ(Form->tempo_bar->value(), 0) << "not the window's tempo key";
  QTest::keyClick(Form->pitch_bar, Qt::Key_Home);
  EXPECT_EQ(Form->pitch_bar->value(), Form->pitch_bar->minimum());
  // The keys a slider does not read still reach the window.
  QTest::keyClick(Form->pitch_bar, Qt::Key_Space);
  EXPECT_EQ(Form->Channel()->State(), chPlaying);

  Form->trackvolume->setFocus();
  QTest::keyClick(Form->trackvolume, Qt::Key_Right);
  EXPECT_EQ(Form->Channel()->State(), chPlaying);
  // Nothing has run the rig since Space, so the position is still near the start; a seek by Right
  // would have put it about 5 s on.
  EXPECT_LT(Position(), 1000) << "Right turned the knob, it did not seek";
}

struct TClickedControl {
  const char* name;
  // A function, because the form exists only inside a test; returning QWidget* lets one table hold
  // sliders and the knob.
  QWidget* (*control)(TPlayerForm& form);
  QPoint click;  // in the control
};

class PlayerClickedControlTest : public PlayerKeysTest,
                                 public testing::WithParamInterface<TClickedControl> {};

// A click on a slider or the knob does what the mouse asked and no more: the
// keys go on meaning what the window says they mean.
TEST_P(PlayerClickedControlTest, LeavesTheKeysToTheWindow) {
  const TClickedControl& c = GetParam();
  PlayFrom(20000);
  QTest::mouseClick(c.control(*Form), Qt::LeftButton, {}, c.click);
  Rig.Run(*Form, 100);
  EXPECT_EQ(QApplication::focusWidget(), Form->PlayButton) << "the click took no focus";
  // Read after the click, which may itself have changed the tempo, the volume or the position; the
  // checks below are relative to these values.
  const int tempo = Form->tempo_bar->value(), volume = Form->trackvolume->value();
  const int32_t heard = static_cast<int32_t>(Form->HeardPositionMs());

  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
  EXPECT_EQ(Form->tempo_bar->value(), tempo + 1) << "Up is the tempo";
  // Heard, not the reader's place: a seek primes the engine from a little
  // before the target, so the reader's lead depends on its blocks.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
  // This needs more than 5000 ms heard before the key, or the seek would be clamped at the start
  // and miss the range. A new click point on the position slider has to keep to that.
  EXPECT_GE(Form->HeardPositionMs(), heard - 5000 - 1) << "Left seeks 5 s back";
  EXPECT_LT(Form->HeardPositionMs(), heard - 5000 + 700);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
  EXPECT_LT(Form->HeardPositionMs(), 700) << "Home is the start of the song";
  EXPECT_EQ(Form->trackvolume->value(), volume) << "the knob did not take Home";
  EXPECT_EQ(Form->tempo_bar->value(), tempo + 1) << "the slider did not take Home";
}

// The lambdas spell out their return type because a lambda converts only to a function pointer
// with the same one; a deduced slider pointer would not compile.
INSTANTIATE_TEST_SUITE_P(
    Controls, PlayerClickedControlTest,
    testing::Values(
        TClickedControl{"PositionSlider", [](TPlayerForm& f) -> QWidget* { return f.pbposition; },
                        QPoint(180, 8)},
        TClickedControl{"TempoSlider", [](TPlayerForm& f) -> QWidget* { return f.tempo_bar; },
                        QPoint(12, 60)},
        TClickedControl{"Knob", [](TPlayerForm& f) -> QWidget* { return f.trackvolume; },
                        QPoint(40, 40)}),
    [](const testing::TestParamInfo<TClickedControl>& p) { return std::string(p.param.name); });

TEST_F(PlayerKeysTest, AClickOnAnotherSliderTakesTheFocusFromTheOneTabbedTo) {
  Form->pitch_bar->setFocus(Qt::TabFocusReason);
  QTest::mouseClick(Form->speed_bar, Qt::LeftButton, {}, QPoint(12, 60));
  EXPECT_FALSE(Form->pitch_bar->hasFocus());
  EXPECT_FALSE(Form->speed_bar->hasFocus());
  const int pitch = Form->pitch_bar->value();
  // Sent to the form itself, since after the click there may be no focused widget to send it to.
  QTest::keyClick(Form.get(), Qt::Key_Up);
  EXPECT_EQ(Form->pitch_bar->value(), pitch) << "no slider reads the arrows now";
  EXPECT_EQ(Form->tempo_bar->value(), 1);
}

TEST_F(PlayerKeysTest, CommandKeysRunTheButtonsCommands) {
  bool openShown = false;
  CloseModalWhenShown(openShown);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_O, Qt::ControlModifier);
  EXPECT_TRUE(openShown) << "Ctrl+O opens the open dialog";
  // Without this the closed dialog could remain the active window, and the next key would miss the
  // form.
  Reactivate(*Form);

  bool saveShown = false;
  CloseModalWhenShown(saveShown);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_TRUE(saveShown) << "Ctrl+S opens the save dialog";
  Reactivate(*Form);

  {
    rig::TOpenerRecorder opener;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
    const bool refused =
        !Boxes.Boxes.empty() && Boxes.Boxes.back().text.startsWith("Unable to open help file");
    // Either outcome proves that the command ran: the help was opened once, or a box said that it
    // could not be.
    EXPECT_TRUE(opener.Opened.size() == 1 || refused) << "F1 runs the help command";
  }

  QTest::keyClick(QApplication::focusWidget(), Qt::Key_B);
  EXPECT_TRUE(Form->WorkerRunning()) << "B starts the BPM run";
  // It runs beside playback: the effect and transport keys stay live, a
  // second run waits.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
  EXPECT_EQ(Form->tempo_bar->value(), 1);
  // Compared with the state before and not with a fixed one, so Space has to toggle playback
  // whichever way it stood.
  const bool wasPlaying = Form->Channel()->State() == chPlaying;
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  EXPECT_NE(Form->Channel()->State() == chPlaying, wasPlaying);
  EXPECT_FALSE(Form->BPMButton->isEnabled());

  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::ControlModifier);
  // The window need not be gone when the key click returns, with the BPM run perhaps still under
  // way, so events are processed for up to 30 s until it hides.
  QTRY_VERIFY_WITH_TIMEOUT(!Form->isVisible(), 30000);
}

// The texts are compared whole, so a shortcut that changes needs its tooltip and this list changed
// with it.
TEST_F(PlayerKeysTest, TooltipsNameTheKeys) {
  EXPECT_EQ(Form->PlayButton->toolTip(), "Play (Space)");
  EXPECT_EQ(Form->PauseButton->toolTip(), "Pause (Space)");
  EXPECT_EQ(Form->StopButton->toolTip(), "Stop (S)");
  EXPECT_EQ(Form->tempo_bar->toolTip(), "Tempo change in percents (Up/Down)");
  EXPECT_EQ(Form->pitch_bar->toolTip(), "Pitch change in semitones (+/-, with Shift: 1 cent)");
  EXPECT_EQ(Form->openbutton->toolTip(), "Open audio file (Ctrl+O)");
  EXPECT_EQ(Form->SaveButton->toolTip(), "Save processed audio files (Ctrl+S)");
  EXPECT_EQ(Form->BPMButton->toolTip(), "Get Beats per Minute (B)");
  EXPECT_EQ(Form->helpButton->toolTip(), "Help (F1)");
}

}  // namespace
}  // namespace tvx::app
