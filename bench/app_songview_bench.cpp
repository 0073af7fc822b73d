// The Song window's costs: the waveform overview of a 5-minute song read on
// one core (goal: under 0.5 s, from a WAV and from an MP3 encoded by lame),
// its memory (goal: under 2 MB an hour), and one frame of the view at
// 1,600 x 300 (goal: under 2 ms) while the line moves, and when a zoom makes
// it draw every column anew.
//   build/bench/app_songview_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>

#include "input/ReaderChain.h"
#include "input/WaveOverview.h"
#include "support/Fixtures.h"
#include "widgets/SongView.h"

namespace {

using namespace tvx::test;

// Five minutes of a song-like signal: a chord that changes every two
// seconds, a kick on each beat at 120 BPM and some noise.
const std::string& SongWav() {
  static TTempDir dir;
  static std::string path;
  if (path.empty()) {
    constexpr uint32_t kRate = 44100;
    constexpr int kSeconds = 300;
    std::vector<int16_t> s(static_cast<size_t>(kRate) * kSeconds * 2);
    std::mt19937 random(3);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    for (size_t f = 0; f < s.size() / 2; ++f) {
      const double t = static_cast<double>(f) / kRate;
      const double root = 110.0 * std::pow(2.0, static_cast<int>(t / 2) % 5 / 12.0);
      const double beat = std::fmod(t, 0.5);
      const double v = 0.2 * (std::sin(2 * M_PI * root * t) + std::sin(2 * M_PI * root * 1.5 * t)) +
                       0.5 * std::exp(-beat * 30) * std::sin(2 * M_PI * 55 * beat) +
                       0.05 * noise(random);
      s[2 * f] = static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 30000));
      s[2 * f + 1] = static_cast<int16_t>(std::lround(std::clamp(v * 0.8, -1.0, 1.0) * 30000));
    }
    path = dir.File("song.wav");
    WriteWav16(path, kRate, 2, s);
    if (HaveTool("lame"))
      Run("lame --quiet -b 192 " + Quote(path) + " " + Quote(dir.File("song.mp3")));
  }
  return path;
}

std::string SongMp3() {
  std::string mp3 = SongWav();
  mp3.replace(mp3.size() - 3, 3, "mp3");
  return mp3;
}

void Overview(benchmark::State& state, const std::string& path) {
  size_t bytes = 0;
  for (auto _ : state) {
    tvx::TWaveOverview overview(std::make_unique<tvx::TConvertReader>(path));
    overview.Wait();
    if (overview.State() != tvx::TWaveOverview::osDone) state.SkipWithError("overview failed");
    bytes = overview.MemoryBytes();
  }
  // Bytes held for five minutes, scaled to an hour.
  state.counters["MB_per_hour"] = bytes * 12.0 / 1e6;
}

void BM_OverviewWav(benchmark::State& state) { Overview(state, SongWav()); }
BENCHMARK(BM_OverviewWav)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OverviewMp3(benchmark::State& state) {
  SongWav();
  if (!HaveTool("lame")) return state.SkipWithError("lame is not installed");
  Overview(state, SongMp3());
}
BENCHMARK(BM_OverviewMp3)->Unit(benchmark::kMillisecond)->UseRealTime();

// One frame at 1,600 x 300 of the whole song, markers and a section set;
// range(0) 1: each frame at another zoom, so every column is drawn anew.
void BM_SongViewFrame(benchmark::State& state) {
  tvx::TWaveOverview overview(std::make_unique<tvx::TConvertReader>(SongWav()));
  overview.Wait();
  tvx::TSongView view;
  view.resize(1600, 300);
  view.SetSong(&overview, 300000);
  std::vector<tvx::TSongView::TFlag> flags;
  for (int i = 0; i < 20; ++i) flags.push_back({i * 15000.0, QString::number(i + 1)});
  view.SetMarkers(flags);
  view.SetSection(60000, 90000, true);
  view.SetLane({{0, 30000, QStringLiteral("C"), {}}, {30000, 60000, QStringLiteral("G"), {}}});
  QImage frame(view.size(), QImage::Format_RGB32);
  double position = 0;
  bool zoomedIn = false;
  for (auto _ : state) {
    position += 16.7;
    view.SetPosition(position);
    if (state.range(0)) {
      zoomedIn = !zoomedIn;
      view.SetView(0, zoomedIn ? 150000 : 300000);
    }
    view.render(&frame);
  }
}
BENCHMARK(BM_SongViewFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The window's display tick while playing, as the event loop paints it: the
// line moved by a frame's worth and only its strip painted, at 60 a second
// (goal: the window open adds under 2 % of a core, i.e. under 330 us a tick).
// 30 s in view, so that the line moves about a pixel each tick and every tick
// paints (with a whole song in view most ticks paint nothing).
void BM_SongViewTick(benchmark::State& state) {
  tvx::TWaveOverview overview(std::make_unique<tvx::TConvertReader>(SongWav()));
  overview.Wait();
  tvx::TSongView view;
  view.resize(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  view.SetSong(&overview, 300000);
  view.SetSection(60000, 90000, true);
  view.SetView(0, 30000);
  view.show();
  QCoreApplication::processEvents();
  double position = 0;
  for (auto _ : state) {
    position += 16.7;
    if (position > 299000) position = 0;
    view.SetSection(60000, 90000, true);
    view.SetPosition(position);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    QCoreApplication::processEvents();
  }
}
BENCHMARK(BM_SongViewTick)->Args({900, 240})->Args({1600, 300})->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
