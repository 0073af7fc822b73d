// The streaming channel's own cost: one gated refill tick (20 ms of 44.1 kHz
// stereo read from a WAV file through the reader chain without a hook, copied
// into the Mirror and the ring) on the fake device, and the threaded timer's
// hand-over of one tick to a waiting UI thread.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include "core/FrontEnd.h"
#include "deck/SongDeck.h"
#include "dsplib/audiodsp.h"
#include "input/ReaderChain.h"
#include "output/FakeSoundDevice.h"
#include "output/ThreadedTimer.h"
#include "output/cbDSMixer.h"
#include "support/TestDeckRig.h"

namespace {

using namespace tvx;

std::string MakeTone(double seconds) {
  const std::string path =
      (std::filesystem::temp_directory_path() / "tvx-output-bench.wav").string();
  const std::string command = "sox -n -r 44100 -c 2 -b 16 '" + path + "' synth " +
                              std::to_string(seconds) + " sine 440 2>/dev/null";
  if (std::system(command.c_str()) != 0) return "";
  return path;
}

void BM_ChannelRefillTick(benchmark::State& state) {
  const std::string wav = MakeTone(60);
  if (wav.empty()) {
    state.SkipWithError("sox is needed to make the test file");
    return;
  }
  auto sound = std::make_shared<TFakeSound>();
  TcbDSMixer mixer(FakeSoundDeviceFactory(sound));
  auto timer = std::make_unique<TFakeTimer>();
  TFakeTimer* fire = timer.get();
  uint32_t now = 1000;
  {
    TcbDSMixerChannel channel(mixer, std::move(timer), [&] { return now; });
    channel.Open(wav);
    channel.Play();
    sound->Last()->Accounting = false;
    for (auto _ : state) {
      sound->Last()->Advance(3528);  // 20 ms of audio
      now += 20;
      fire->Fire();
      if (channel.State() != chPlaying) channel.Play();  // the end of the file
    }
  }
  state.SetItemsProcessed(state.iterations());
  std::filesystem::remove(wav);
}
BENCHMARK(BM_ChannelRefillTick);

// A looping deck on the hand-driven fake device over a 10 s tone, with the
// settings given.
struct TLoopBench {
  std::string Wav = MakeTone(10);
  test::TDeckRig Rig;
  TcbDSMixerChannel* Channel = nullptr;  // the deck's, once the tone is loaded

  TLoopBench(int32_t fromMs, int32_t toMs, const TEffectSettings& settings) {
    if (Wav.empty()) return;
    Rig.Deck.Open(Wav);
    Rig.Deck.Apply(settings);
    Rig.Deck.SetSection(fromMs, toMs, 0);
    Rig.Deck.Seek(static_cast<uint32_t>(fromMs), true);
    Rig.Deck.Play();
    Rig.Ring()->Accounting = false;
    Channel = Rig.Channel;
  }
  ~TLoopBench() {
    if (!Wav.empty()) std::filesystem::remove(Wav);
  }
  // One gated refill tick after 20 ms of audio played.
  void Tick() { Rig.Tick(3528); }
};

// The one refill tick in which a loop wraps: the engine cleared, the
// pre-roll before A fed and its output dropped, the seam crossfaded, the
// rest of the tick's 20 ms read. It runs on the deck's audio thread inside a 200 ms
// ring, so goal: under half of it, 100 ms, for either engine (Fast takes
// about 1 ms, Fine's new engine and pre-roll the most). Argument: the
// engine (DSP_ENGINE_*), at tempo -50 %.
void BM_LoopWrapTick(benchmark::State& state) {
  TEffectSettings settings;
  settings.engine = static_cast<int32_t>(state.range(0));
  settings.tempoPercent = -50;
  TLoopBench bench(2000, 2300, settings);
  if (!bench.Channel) {
    state.SkipWithError("sox is needed to make the test file");
    return;
  }
  for (auto _ : state) {
    for (;;) {
      const int32_t before = bench.Channel->PassesDone();
      const auto start = std::chrono::steady_clock::now();
      bench.Tick();
      if (bench.Channel->PassesDone() == before) continue;
      state.SetIterationTime(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      break;
    }
  }
}
BENCHMARK(BM_LoopWrapTick)
    ->Arg(DSP_ENGINE_FAST)
    ->Arg(DSP_ENGINE_FINE)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The position heard, as the display asks for it every 25 ms: the play cursor
// and a walk over the marks of what the ring holds, with the engine at work
// and a loop wrapping, so the marks are as many as they get. Goal: < 1 us.
void BM_HeardPosition(benchmark::State& state) {
  TEffectSettings settings;
  settings.tempoPercent = -20;
  settings.pitchTenths = 20;
  TLoopBench bench(1000, 1300, settings);
  if (!bench.Channel) {
    state.SkipWithError("sox is needed to make the test file");
    return;
  }
  double sum = 0;
  int n = 0;
  for (auto _ : state) {
    if (++n == 8) {  // a refill every 8 asks keeps the marks moving
      n = 0;
      state.PauseTiming();
      bench.Tick();
      state.ResumeTiming();
    }
    sum += bench.Channel->HeardPositionMs();
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HeardPosition);

// A UI thread that waits for handed-over work, as the command-line loop does.
class TWaitingDispatcher final : public IUIDispatcher {
 public:
  bool RunSync(const std::function<void()>& fn) override {
    fn();
    return true;
  }
  bool Post(std::function<void()> fn) override {
    std::lock_guard lock(FMutex);
    FQueue.push_back(std::move(fn));
    FWork.notify_one();
    return true;
  }
  bool IsUIThread() const override { return true; }
  void RunOne() {
    std::function<void()> fn;
    {
      std::unique_lock lock(FMutex);
      FWork.wait(lock, [&] { return !FQueue.empty(); });
      fn = std::move(FQueue.front());
      FQueue.pop_front();
    }
    fn();
  }

 private:
  std::mutex FMutex;
  std::condition_variable FWork;
  std::deque<std::function<void()>> FQueue;
};

// Wall time per tick includes the 1 ms interval; the CPU time is what the
// hand-over costs both threads.
void BM_TimerHandOver(benchmark::State& state) {
  TWaitingDispatcher ui;
  SetUIDispatcher(&ui);
  {
    TThreadedTimer timer;
    int ticks = 0;
    timer.OnTimer = [&](TTickTimer&) { ++ticks; };
    timer.SetInterval(1);
    timer.SetEnabled(true);
    for (auto _ : state) ui.RunOne();
    timer.SetEnabled(false);
  }
  SetUIDispatcher(nullptr);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TimerHandOver)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
