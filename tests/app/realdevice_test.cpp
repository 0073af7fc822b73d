// The window on the real sound path: SDL's audio device (the dummy driver
// under test), the channel's threaded refill timer handing its ticks to the Qt
// event loop, and the window's own display timer, in real time.
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <cmath>
#include <filesystem>

#include "PlayerRig.h"
#include "app/player.h"
#include "support/Fixtures.h"
#include "widgets/aaLabel.h"
#include "widgets/pngButton.h"
#include "widgets/slider.h"

namespace tvx::app {
namespace {

using test::TRecordedBoxes;
using tvx::test::TTempDir;

// A few seconds of something like music: a bass line and a chord in short
// notes, so that the spectrum has bars of different heights.
std::string MusicFile(const TTempDir& dir, double seconds) {
  constexpr uint32_t rate = 44100;
  const size_t frames = static_cast<size_t>(seconds * rate);
  std::vector<int16_t> samples(frames * 2);
  const double bass[] = {55.0, 65.41, 73.42, 49.0};
  const double chord[] = {261.63, 329.63, 392.0, 523.25, 1046.5, 2093.0, 4186.0};
  for (size_t n = 0; n < frames; ++n) {
    const double t = static_cast<double>(n) / rate;
    const double beat = std::fmod(t, 0.25) / 0.25;  // four notes a second
    const double env = std::exp(-4.0 * beat);
    const int step = static_cast<int>(t / 0.5) % 4;
    double v = 0.45 * std::sin(2 * M_PI * bass[step] * t);
    for (size_t k = 0; k < std::size(chord); ++k)
      v += env * 0.18 / (1.0 + k * 0.6) * std::sin(2 * M_PI * chord[k] * (1.0 + 0.01 * step) * t);
    v += env * 0.05 * std::sin(2 * M_PI * 7000.0 * t) * std::sin(2 * M_PI * 3.0 * t);
    const double left = std::clamp(v * 0.8, -1.0, 1.0), right = std::clamp(v * 0.75, -1.0, 1.0);
    samples[2 * n] = static_cast<int16_t>(std::lround(left * 30000));
    samples[2 * n + 1] = static_cast<int16_t>(std::lround(right * 30000));
  }
  const std::string path = dir.File("Demo - Evening Groove.wav");
  tvx::test::WriteWav16(path, rate, 2, samples);
  return path;
}

TEST(RealDeviceTest, PlayAdvancesTheTimeLabelInRealTime) {
  TTempDir dir;
  TRecordedBoxes boxes;
  const std::string path = MusicFile(dir, 6.0);
  TPlayerForm form(QStringList{QString::fromStdString(path)});
  form.show();
  form.PlayButton->click();
  ASSERT_TRUE(boxes.Boxes.empty()) << boxes.Boxes.front().text.toStdString();
  QTRY_COMPARE_WITH_TIMEOUT(form.timelabel->text(), QStringLiteral("00:00:01"), 5000);
  EXPECT_EQ(form.Channel()->State(), chPlaying);
  EXPECT_GT(form.pbposition->value(), 0);

  form.PauseButton->click();
  const QString paused = form.timelabel->text();
  QTest::qWait(300);
  EXPECT_EQ(form.timelabel->text(), paused) << "time freezes while paused";
  form.StopButton->click();
  EXPECT_EQ(form.timelabel->text(), "00:00:00");
  EXPECT_TRUE(boxes.Boxes.empty());
}

// Writes the window, playing, to screenshots/player.png in the build folder
// so that its look can be reviewed.
TEST(RealDeviceTest, ScreenshotOfTheWindowPlaying) {
  TTempDir dir;
  TRecordedBoxes boxes;
#ifdef TVX_DEMO_SONG
  const std::string path =
      std::filesystem::exists(TVX_DEMO_SONG) ? TVX_DEMO_SONG : MusicFile(dir, 8.0);
#else
  const std::string path = MusicFile(dir, 8.0);
#endif
  TPlayerForm form(QStringList{QString::fromStdString(path)});
  form.show();
  form.tempo_bar->setValue(-20);
  form.pitch_bar->setValue(20);
  form.bass_bar->setValue(2500);
  form.PlayButton->click();
  QTest::qWait(2600);
  ASSERT_EQ(form.Channel()->State(), chPlaying);
  ASSERT_TRUE(boxes.Boxes.empty());

  const QImage shot = form.grab().toImage();
  EXPECT_EQ(shot.size(), QSize(520, 379));
  std::filesystem::create_directories(TVX_SCREENSHOT_DIR);
  const QString file = QStringLiteral(TVX_SCREENSHOT_DIR) + QStringLiteral("/player.png");
  EXPECT_TRUE(shot.save(file)) << file.toStdString();

  // On a real X display (the suite run under Xvfb with QT_QPA_PLATFORM=xcb)
  // the screen shows the window's shape too.
  if (QGuiApplication::platformName() == QLatin1String("xcb")) {
    const QRect frame = form.frameGeometry().adjusted(-12, -12, 12, 12);
    const QPixmap desk =
        form.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    EXPECT_TRUE(
        desk.save(QStringLiteral(TVX_SCREENSHOT_DIR) + QStringLiteral("/player-shaped.png")));
  }
}

}  // namespace
}  // namespace tvx::app
