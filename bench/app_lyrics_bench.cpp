// The lyrics window's display tick while a song plays: the screen stepped to
// the position, the picture rendered and painted scaled into the window (goal:
// 25 ticks a second under 2 % of one core, i.e. under 800 us a tick). On Qt's
// offscreen platform, at the window's first size and at a 1920 x 1080 screen.
//   build/bench/app_lyrics_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <random>

#include "app/CdgWindow.h"
#include "support/CdgFixtures.h"

namespace {

using namespace tvx::test;

// A sung companion: a tile on every third packet, written along the lines of
// the screen as lyrics are drawn and highlighted, a clear every 30 s.
std::vector<uint8_t> Companion(size_t packets) {
  std::mt19937 random(11);
  std::vector<TCdgPacket> all(packets);
  all[0] = CdgColourTable(false, CdgTestColours());
  size_t tile = 0;
  for (size_t i = 1; i < packets; ++i) {
    if (i % 9000 == 1) {
      all[i] = CdgMemoryPreset(0);
    } else if (i % 3 == 0) {
      std::array<uint8_t, 12> bits;
      for (auto& b : bits) b = static_cast<uint8_t>(random() & 0x3F);
      const auto row = static_cast<uint8_t>(2 + (tile / 48) % 14);
      const auto column = static_cast<uint8_t>(1 + tile % 48);
      all[i] = CdgTile(1, static_cast<uint8_t>(2 + tile % 14), row, column, bits, tile % 2);
      ++tile;
    }
  }
  return CdgBytes(all);
}

void BM_LyricsTick(benchmark::State& state) {
  double position = 0;
  tvx::app::TCdgWindow window([&] { return position; });
  window.SetCompanion(tvx::TCdgPackets(Companion(180000)), QStringLiteral("song"));
  window.show();
  window.resize(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  QCoreApplication::processEvents();
  for (auto _ : state) {
    position += 40;  // one tick of playing
    if (position > 590000) position = 0;
    window.Tick();
    // The repaint the tick asked for, as the event loop runs it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    QCoreApplication::processEvents();
  }
}
BENCHMARK(BM_LyricsTick)->Args({600, 432})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);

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
