// The player window's display tick while a file plays: peek at the ring,
// analyse, compose the bars, set the labels, paint what changed. Runs on Qt's
// offscreen platform with a hand-driven sound device. bench/app_figures.sh
// measures the start-up time and the resident memory of the program itself.
//   build/bench/app_player_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cmath>
#include <cstdlib>
#include <string>

#include "app/PlayerRig.h"
#include "app/QtDispatcher.h"
#include "app/player.h"
#include "support/Fixtures.h"
#include "widgets/pngButton.h"
#include "widgets/slider.h"

namespace {

using tvx::app::TPlayerForm;
using tvx::app::test::TFakeRig;
using tvx::app::test::TRecordedBoxes;

// Chords in short notes: a spectrum with many bars lit.
std::vector<int16_t> Music(double seconds) {
  constexpr uint32_t rate = 44100;
  const size_t frames = static_cast<size_t>(seconds * rate);
  std::vector<int16_t> s(frames * 2);
  for (size_t n = 0; n < frames; ++n) {
    const double t = static_cast<double>(n) / rate;
    const double env = std::exp(-4.0 * std::fmod(t, 0.25) / 0.25);
    double v = 0.4 * std::sin(2 * M_PI * 55.0 * t);
    for (double f : {261.63, 329.63, 392.0, 1046.5, 4186.0})
      v += env * 0.1 * std::sin(2 * M_PI * f * t);
    s[2 * n] = s[2 * n + 1] = static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 30000));
  }
  return s;
}

void BM_Timer1TickWhilePlaying(benchmark::State& state) {
  tvx::test::TTempDir dir;
  const std::string path = dir.File("music.wav");
  tvx::test::WriteWav16(path, 44100, 2, Music(20.0));
  TRecordedBoxes boxes;
  TFakeRig rig;
  TPlayerForm form(QStringList{QString::fromStdString(path)}, rig.Seams());
  form.show();
  QCoreApplication::processEvents();
  form.PlayButton->click();
  rig.Run(form, 500);
  QCoreApplication::processEvents();

  for (auto _ : state) {
    // Outside the measure: 25 ms of audio plays and the ring is refilled.
    state.PauseTiming();
    if (form.Channel()->State() != tvx::chPlaying) form.PlayButton->click();
    if (auto ring = rig.Sound->Last()) ring->Advance(44100 / 40 * 4);
    rig.Now += 25;
    rig.Timer->Fire();
    state.ResumeTiming();

    form.Timer1Timer();
    // The repaint the tick asked for: the bars, the time label, the slider.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    QCoreApplication::processEvents();
  }
  if (!boxes.Boxes.empty()) state.SkipWithError(boxes.Boxes.front().text.toStdString().c_str());
}
BENCHMARK(BM_Timer1TickWhilePlaying)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  QApplication application(argc, argv);
  tvx::app::TQtDispatcher dispatcher;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
