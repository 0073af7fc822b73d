// The soak: the real window on SDL's dummy driver and the threaded refill
// timer, driven for TVX_SOAK_SECONDS by seeded random commands every 0.2 to
// 3 s (seeks by thumb and by track click, play, pause, stop, every effect
// slider and the volume knob, re-opening one of five files). Throughout, the
// time label and the position slider must agree with the channel's position;
// at the end the resident memory may not have grown past a bound since the
// warm-up. Skipped unless TVX_SOAK_SECONDS is set: tools/soak_gui.sh runs it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/PlayerRig.h"
#include "app/player.h"
#include "support/Fixtures.h"
#include "widgets/aaLabel.h"
#include "widgets/pngButton.h"
#include "widgets/pngslider.h"
#include "widgets/slider.h"

namespace tvx::app {
namespace {

using Clock = std::chrono::steady_clock;
using tvx::test::TTempDir;

// Resident memory in KiB, from the kernel's account of this process.
long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// "hh:mm:ss" back to seconds; -1 when the text is not one.
long LabelSeconds(const QString& text) {
  const QStringList parts = text.split(':');
  if (parts.size() != 3) return -1;
  return parts[0].toLong() * 3600 + parts[1].toLong() * 60 + parts[2].toLong();
}

double EnvNumber(const char* name, double fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::atof(text) : fallback;
}

TEST(Soak, TheWindowPlaysOnThroughRandomCommandsWithinItsMemory) {
  const double seconds = EnvNumber("TVX_SOAK_SECONDS", 0);
  if (seconds <= 0) GTEST_SKIP() << "set TVX_SOAK_SECONDS (tools/soak_gui.sh runs it)";
  const unsigned seed = static_cast<unsigned>(EnvNumber("TVX_SOAK_SEED", 1));
  // Growth allowed between the warm-up and the end, KiB.
  const long boundKiB = static_cast<long>(EnvNumber("TVX_SOAK_BOUND_KIB", 16 * 1024));

  TTempDir dir;
  std::vector<std::string> files;
  auto tone = [&](const std::string& name, uint32_t rate, uint16_t channels, double length) {
    files.push_back(dir.File(name));
    tvx::test::WriteWav16(files.back(), rate, channels,
                          tvx::test::Tone16(rate, channels, length, 330.0));
  };
  tone("stereo.wav", 44100, 2, 40.0);
  tone("mono.wav", 22050, 1, 25.0);
  tone("short.wav", 48000, 2, 4.0);
  if (tvx::test::HaveTool("lame")) {
    ASSERT_EQ(tvx::test::Run("lame --quiet -b 160 " + tvx::test::Quote(files[0]) + " " +
                             tvx::test::Quote(dir.File("song.mp3"))),
              0);
    files.push_back(dir.File("song.mp3"));
  }
  if (tvx::test::HaveTool("ffmpeg")) {
    ASSERT_EQ(tvx::test::Run("ffmpeg -v error -nostdin -y -i " + tvx::test::Quote(files[1]) +
                             " -c:a wmav2 " + tvx::test::Quote(dir.File("song.wma"))),
              0);
    files.push_back(dir.File("song.wma"));
  }

  config = TConfig{};
  test::TRecordedBoxes boxes;  // a box would wait for a click that never comes
  TPlayerForm form(QStringList{QString::fromStdString(files[0])});
  form.show();
  ASSERT_NE(form.Channel(), nullptr) << "no channel: is SDL_AUDIODRIVER=dummy set?";

  std::mt19937 random(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };

  long actions = 0, checks = 0, mismatches = 0, errors = 0;
  std::string firstMismatch, firstError;
  // The label and the slider against the position heard: the 25 ms display
  // tick sets both from it, and it only grows while playing (until the data
  // has ended and the reader is rewound for the next play), so both must show
  // a position a little behind it at most: a tick or two of the event loop, in
  // source time, which the speed and tempo sliders make up to four times as
  // much of the file.
  auto check = [&] {
    TcbDSMixerChannel* ch = form.Channel();
    if (!ch || ch->State() != chPlaying || ch->EndPos() >= 0 || form.pbposition->isTracking())
      return;
    const double factor =
        (1 + form.speed_bar->value() / 100.0) * (1 + form.tempo_bar->value() / 100.0);
    const int32_t lagMs = static_cast<int32_t>(50 + 60 * factor);
    const long label = LabelSeconds(form.timelabel->text());
    const int slider = form.pbposition->value();
    const auto position = static_cast<int32_t>(ch->HeardPositionMs());
    const int32_t earliest = std::max(position - lagMs, 0);
    ++checks;
    const bool labelOk = label >= earliest / 1000 && label <= position / 1000;
    const bool sliderOk = slider >= PositionPercent(earliest, ch->Length()) &&
                          slider <= PositionPercent(position, ch->Length());
    if (!labelOk || !sliderOk) {
      if (mismatches++ == 0)
        firstMismatch = "label " + form.timelabel->text().toStdString() + ", slider " +
                        std::to_string(slider) + " at " + std::to_string(position) + " ms of " +
                        std::to_string(ch->Length()) + " (speed " +
                        std::to_string(form.speed_bar->value()) + ", tempo " +
                        std::to_string(form.tempo_bar->value()) + ")";
    }
  };
  // Waits ms with the event loop running, checking every 100 ms; a check right
  // after a command would find the display not yet caught up.
  auto wait = [&](int ms) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    auto nextCheck = Clock::now() + std::chrono::milliseconds(100);
    while (Clock::now() < until) {
      QTest::qWait(10);
      if (Clock::now() >= nextCheck) {
        check();
        nextCheck += std::chrono::milliseconds(100);
      }
    }
  };
  auto command = [&](const char* what, const std::function<void()>& fn) {
    ++actions;
    try {
      fn();
    } catch (const std::exception& e) {
      if (errors++ == 0) firstError = std::string(what) + ": " + e.what();
    }
  };
  auto slide = [&](TSlider* s) { s->setValue(pick(s->minimum(), s->maximum())); };

  form.PlayButton->click();
  const auto start = Clock::now();
  const auto end = start + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
  const auto warmUp =
      start + std::chrono::milliseconds(static_cast<long>(std::min(60.0, seconds / 10) * 1000));
  long warmKiB = -1, peakKiB = 0;
  const long startKiB = ResidentKiB();
  while (Clock::now() < end) {
    wait(pick(200, 3000));
    if (warmKiB < 0 && Clock::now() >= warmUp) warmKiB = ResidentKiB();
    peakKiB = std::max(peakKiB, ResidentKiB());
    switch (pick(0, 13)) {
      case 0:
      case 1:
        command("thumb seek", [&] {
          form.pbposition->setValue(pick(0, 100));
          emit form.pbposition->stopTracking();
        });
        break;
      case 2:
        command("track click", [&] {
          QTest::mouseClick(form.pbposition, Qt::LeftButton, {},
                            QPoint(pick(-20, form.pbposition->width() + 20), 8));
        });
        break;
      case 3:
      case 4:
        command("play", [&] { form.PlayButton->click(); });
        break;
      case 5:
        command("pause", [&] { form.PauseButton->click(); });
        break;
      case 6:
        command("stop", [&] { form.StopButton->click(); });
        break;
      case 7:
        command("speed", [&] { slide(form.speed_bar); });
        break;
      case 8:
        command("tempo", [&] { slide(form.tempo_bar); });
        break;
      case 9:
        command("pitch", [&] { slide(form.pitch_bar); });
        break;
      case 10:
        command("treble and bass", [&] {
          slide(form.treble_bar);
          slide(form.bass_bar);
        });
        break;
      case 11:
        command("volume",
                [&] { form.trackvolume->setValue(pick(0, form.trackvolume->maximum())); });
        break;
      default:
        command("re-open", [&] {
          form.openfile(QString::fromStdString(files[pick(0, static_cast<int>(files.size()) - 1)]));
          form.PlayButton->click();
        });
        break;
    }
  }
  wait(500);
  const long endKiB = ResidentKiB();
  if (warmKiB < 0) warmKiB = startKiB;
  std::printf(
      "soak: %.0f s, seed %u, %ld commands, %ld checks, %ld mismatches, %ld errors; resident "
      "memory %.1f MiB at the start, %.1f after the warm-up, %.1f at the end (peak %.1f): "
      "%+.1f MiB since the warm-up\n",
      seconds, seed, actions, checks, mismatches, errors, startKiB / 1024.0, warmKiB / 1024.0,
      endKiB / 1024.0, peakKiB / 1024.0, (endKiB - warmKiB) / 1024.0);
  EXPECT_EQ(mismatches, 0) << "first: " << firstMismatch;
  EXPECT_EQ(errors, 0) << "first: " << firstError;
  EXPECT_LE(endKiB - warmKiB, boundKiB) << "resident memory grew";
  EXPECT_TRUE(boxes.Boxes.empty()) << boxes.Boxes.front().text.toStdString();
}

}  // namespace
}  // namespace tvx::app
