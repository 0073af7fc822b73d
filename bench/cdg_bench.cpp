// The CD+G screen after a jump: a 10-minute companion (180,000 packets)
// rebuilt at its end by TCdgScreen::Rebuild, and taken up at a random place by
// the lyrics window's TCdgTimeline (goal under 20 ms), as a sung companion
// draws it (tiles, clears between verses, colour loads), with no clear at
// all, every packet a tile, and every packet a scroll; and one tick of the
// window: a step and the picture (Render), 25 a second.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "cdg/CdgScreen.h"
#include "support/CdgFixtures.h"

namespace {

using namespace tvx;
using namespace tvx::test;

constexpr size_t kTenMinutes = 600 * TCdgPackets::kPacketsPerSecond;

// kinds: 0 a sung companion: a third of the packets are tiles, the rest empty
// (as in the subcode stream of a song), a clear of 16 presets every 30 s;
// 1 every packet a tile, never a clear; 2 every packet a scroll preset.
TCdgPackets TenMinutes(int kind) {
  std::mt19937 random(7);
  std::vector<TCdgPacket> packets(kTenMinutes);
  for (size_t i = 0; i < packets.size(); ++i) {
    std::array<uint8_t, 12> bits;
    for (auto& b : bits) b = static_cast<uint8_t>(random() & 0x3F);
    const auto row = static_cast<uint8_t>(random() % 18),
               column = static_cast<uint8_t>(random() % 50);
    if (kind == 1) {
      packets[i] = CdgTile(1, 2, row, column, bits, i % 2);
    } else if (kind == 2) {
      packets[i] = CdgScroll(false, 3, 2, 0, 2, 0);
    } else if (i % (30 * 300) < 16) {
      packets[i] = CdgMemoryPreset(0);
    } else if (i % (30 * 300) == 16) {
      packets[i] = CdgColourTable(false, CdgTestColours());
    } else if (i % 3 == 0) {
      packets[i] = CdgTile(1, 2, row, column, bits, i % 2);
    }
  }
  return TCdgPackets(CdgBytes(packets));
}

void BM_CdgRebuildTenMinutes(benchmark::State& state) {
  const TCdgPackets packets = TenMinutes(static_cast<int>(state.range(0)));
  TCdgScreen screen;
  for (auto _ : state) {
    screen.Rebuild(packets, packets.Count());
    benchmark::DoNotOptimize(screen.IndexAt(100, 100));
  }
}
BENCHMARK(BM_CdgRebuildTenMinutes)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// A jump in the lyrics window: the timeline taken up at a random place.
void BM_CdgTimelineJump(benchmark::State& state) {
  TCdgTimeline timeline(TenMinutes(static_cast<int>(state.range(0))));
  std::mt19937 random(5);
  for (auto _ : state) {
    const TCdgScreen& screen = timeline.ScreenAt(random() % kTenMinutes);
    benchmark::DoNotOptimize(screen.IndexAt(100, 100));
  }
}
BENCHMARK(BM_CdgTimelineJump)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// One display tick while playing: step forward 12 packets (40 ms at 300 a
// second, a little more than a tick) and render the picture.
void BM_CdgStepAndRenderOneFrame(benchmark::State& state) {
  const TCdgPackets packets = TenMinutes(0);
  TCdgScreen screen;
  std::vector<uint32_t> pixels(TCdgScreen::kWidth * TCdgScreen::kHeight);
  size_t at = 0;
  for (auto _ : state) {
    at = at + 12 < packets.Count() ? at + 12 : 0;
    screen.StepTo(packets, at);
    screen.Render(pixels);
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(BM_CdgStepAndRenderOneFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
