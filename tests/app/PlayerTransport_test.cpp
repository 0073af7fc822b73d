// The transport as the user meets it on the fake device: which of Play and
// Pause is lit after clicks on the buttons and the track, the time a dragged
// thumb previews, and what is heard when the song playing gives way to
// another one or to the end of the program.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <cmath>
#include <cstring>
#include <functional>

#include "PlayerRig.h"
#include "app/PlayerRules.h"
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

class PlayerTransport : public testing::Test {
 protected:
  void SetUp() override { config = TConfig{}; }

  std::string Tone(const std::string& name, double seconds) {
    const std::string path = Dir.File(name);
    tvx::test::WriteWav16(path, 44100, 2, tvx::test::Tone16(44100, 2, seconds, 330.0));
    return path;
  }

  std::unique_ptr<TPlayerForm> Shown(const QStringList& arguments = {}) {
    auto form = std::make_unique<TPlayerForm>(arguments, Rig.Seams());
    form->show();
    form->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
    return form;
  }

  static void ExpectLit(TPlayerForm& form, bool play, bool pause, const char* when) {
    EXPECT_EQ(form.PlayButton->isLit(), play) << when;
    EXPECT_EQ(form.PauseButton->isLit(), pause) << when;
  }

  TTempDir Dir;
  TRecordedBoxes Boxes;
  TFakeRig Rig;
};

TEST_F(PlayerTransport, PauseWaitsForASong) {
  auto form = Shown();
  EXPECT_TRUE(form->PlayButton->isEnabled()) << "Play offers the Open dialog";
  EXPECT_FALSE(form->PauseButton->isEnabled());
  EXPECT_FALSE(form->StopButton->isEnabled());
  form->openfile(QString::fromStdString(Tone("song.wav", 2.0)));
  EXPECT_TRUE(form->PauseButton->isEnabled());
  EXPECT_TRUE(form->StopButton->isEnabled());
}

// A click on the track while paused moves the place Play starts from: the
// window stays paused, says so, and Pause (or Space) resumes from there.
TEST_F(PlayerTransport, ATrackClickWhilePausedKeepsPauseLit) {
  auto form = Shown({QString::fromStdString(Tone("song.wav", 20.0))});
  form->PlayButton->click();
  Rig.Run(*form, 300);
  form->PauseButton->click();
  Rig.Run(*form, 100);
  ExpectLit(*form, false, true, "paused");

  QTest::mouseClick(form->pbposition, Qt::LeftButton, {}, QPoint(117, 8));
  Rig.Run(*form, 100);
  EXPECT_NE(form->Channel()->State(), chPlaying);
  EXPECT_EQ(form->TransportState(), chPaused);
  ExpectLit(*form, false, true, "paused at the new place");

  QTest::mouseClick(form->PauseButton, Qt::LeftButton);
  EXPECT_EQ(form->Channel()->State(), chPlaying) << "Pause again resumes";
  Rig.Run(*form, 100);
  ExpectLit(*form, true, false, "playing");
  EXPECT_NEAR(form->HeardPositionMs(), 10000 + 100, 30) << "from the place clicked";

  form->PauseButton->click();
  QTest::mouseClick(form->pbposition, Qt::LeftButton, {}, QPoint(60, 8));
  QTest::keyClick(form->PlayButton, Qt::Key_Space);
  EXPECT_EQ(form->Channel()->State(), chPlaying) << "so does Space";
  form->StopButton->click();
  Rig.Run(*form, 100);
  ExpectLit(*form, false, false, "stopped");
  EXPECT_TRUE(Boxes.Boxes.empty());
}

// A device that cannot be opened: Play says so in one error box, the fixed
// text followed by the platform's words, and the window stays stopped, ready
// to try again.
TEST_F(PlayerTransport, PlayWithoutASoundDeviceShowsTheCause) {
  auto form = Shown({QString::fromStdString(Tone("song.wav", 2.0))});
  Rig.Sound->FailDevice = TDeviceResult::drNoDevice;
  Rig.Sound->Reason = "Audio target 'none' not available";
  form->PlayButton->click();
  ASSERT_EQ(Boxes.Boxes.size(), 1u);
  EXPECT_TRUE(Boxes.Boxes[0].error);
  EXPECT_EQ(Boxes.Boxes[0].text.toStdString(),
            "DSerror! No sound device could be opened: Audio target 'none' not available");
  EXPECT_EQ(form->TransportState(), chStopped);
  ExpectLit(*form, false, false, "stopped");

  Rig.Sound->FailDevice = TDeviceResult::drOk;
  form->PlayButton->click();
  EXPECT_EQ(form->Channel()->State(), chPlaying);
  EXPECT_EQ(Boxes.Boxes.size(), 1u);
}

// While the thumb is held the time shows where it would land, playing as
// paused: the display tick does not write the time heard over it.
TEST_F(PlayerTransport, ADraggedThumbPreviewsItsTimeWhilePlaying) {
  auto form = Shown({QString::fromStdString(Tone("song.wav", 100.0))});
  form->PlayButton->click();
  Rig.Run(*form, 500);
  TSlider* slider = form->pbposition;
  const QPoint thumb = slider->thumbRect().center();
  QTest::mousePress(slider, Qt::LeftButton, {}, thumb);
  const QPointF to(thumb.x() + slider->width() / 2, 8);
  QMouseEvent move(QEvent::MouseMove, to, slider->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                   {});
  QApplication::sendEvent(slider, &move);
  ASSERT_TRUE(slider->isTracking());
  const QString preview = FormatPlayTime(ThumbSeekTarget(100000, slider->value()));
  EXPECT_EQ(form->timelabel->text(), preview);
  Rig.Run(*form, 500);
  EXPECT_EQ(form->Channel()->State(), chPlaying) << "the song plays on under the drag";
  EXPECT_EQ(form->timelabel->text(), preview) << "the preview stays while the thumb is held";
  QTest::mouseRelease(slider, Qt::LeftButton, {}, to.toPoint());
  Rig.Run(*form, 100);
  EXPECT_EQ(form->timelabel->text(), FormatPlayTime(static_cast<int64_t>(form->HeardPositionMs())));
}

// The samples of a 16-bit stereo ring, left channel.
std::vector<int> LeftSamples(const std::vector<uint8_t>& bytes) {
  std::vector<int> left(bytes.size() / 4);
  for (size_t i = 0; i < left.size(); ++i) {
    int16_t s;
    std::memcpy(&s, bytes.data() + 4 * i, 2);
    left[i] = s;
  }
  return left;
}

struct TLeaving {
  const char* name;
  std::function<void(TPlayerForm& form, const std::string& other)> leave;
};

class PlayerLeavesASong : public PlayerTransport, public testing::WithParamInterface<TLeaving> {};

// What was heard of a song at a steady level (a held 0.24 of full scale)
// ends in a fade to silence, not in a jump from that level to nothing, when
// the song gives way.
TEST_P(PlayerLeavesASong, FadesOutWhatPlays) {
  constexpr int16_t kLevel = 7864;  // 0.24 of full scale
  const std::string path = Dir.File("steady.wav");
  tvx::test::WriteWav16(path, 44100, 2, std::vector<int16_t>(44100 * 2 * 4, kLevel));
  const std::string other = Tone("other.wav", 2.0);
  auto form = Shown({QString::fromStdString(path)});
  form->PlayButton->click();
  Rig.Run(*form, 1000);
  const std::shared_ptr<TFakeRing> ring = Rig.Sound->Last();
  ASSERT_TRUE(ring);
  ASSERT_EQ(form->Channel()->State(), chPlaying);

  GetParam().leave(*form, other);
  form.reset();
  const std::vector<int> heard = LeftSamples(ring->Heard);
  ASSERT_GT(heard.size(), 44100u / 2);
  // From the first sample at the level on (the chain may round it by a few),
  // each step is one of a fade.
  size_t from = 0;
  while (from < heard.size() && std::abs(heard[from] - kLevel) > 16) ++from;
  ASSERT_LT(from, 44100u / 10) << "the level is heard from the start";
  int steepest = 0;
  for (size_t i = from + 1; i < heard.size(); ++i)
    steepest = std::max(steepest, std::abs(heard[i] - heard[i - 1]));
  const int fadeFrames = 44100 * static_cast<int>(kTransportFadeMs) / 1000;
  EXPECT_LT(steepest, 3 * kLevel / fadeFrames) << "no sample jumps (" << kLevel << " steady)";
  EXPECT_LT(std::abs(heard.back()), kLevel / 100) << "the last sample heard is the fade's end";
  EXPECT_TRUE(Boxes.Boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, PlayerLeavesASong,
    testing::Values(TLeaving{"OpenAnother",
                             [](TPlayerForm& form, const std::string& other) {
                               form.openfile(QString::fromStdString(other));
                               EXPECT_EQ(form.Channel()->FileName(), other);
                             }},
                    TLeaving{"CtrlQ",
                             [](TPlayerForm& form, const std::string&) {
                               QTest::keyClick(form.PlayButton, Qt::Key_Q, Qt::ControlModifier);
                               EXPECT_FALSE(form.isVisible());
                             }},
                    TLeaving{"CloseButton",
                             [](TPlayerForm& form, const std::string&) {
                               QTest::mouseClick(form.closeButton, Qt::LeftButton);
                               EXPECT_FALSE(form.isVisible());
                             }}),
    [](const testing::TestParamInfo<TLeaving>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace tvx::app
