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

#include "chain/ProcessChain.h"
#include "core/FrontEnd.h"
#include "input/cbAudioFileRead.h"
#include "output/FakeSoundDevice.h"
#include "output/ThdTimer.h"
#include "output/cbDSMixer.h"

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

// The position heard, as the display asks for it every 25 ms: the play cursor
// and a walk over the marks of what the ring holds, with the engine at work
// and a loop wrapping, so the marks are as many as they get. Goal: < 1 us.
void BM_HeardPosition(benchmark::State& state) {
  const std::string wav = MakeTone(10);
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
    TProcessChain chain;
    TcbDSMixerChannel channel(mixer, std::move(timer), [&] { return now; });
    channel.Open(wav);
    chain.SetFormat(44100, 2);
    chain.SetTempo(-20);
    chain.SetPitch(20);
    channel.Reader()->OnProcessBlock = chain.Hook();
    channel.EngineTiming = [&chain] { return chain.Timing(); };
    channel.OnEngineRestart = [&chain] { chain.RestartStream(); };
    channel.SetSection(1000, 1300, 0);
    channel.SetPosition(1000);
    channel.Play();
    sound->Last()->Accounting = false;
    double sum = 0;
    int n = 0;
    for (auto _ : state) {
      if (++n == 8) {  // a refill every 8 asks keeps the marks moving
        n = 0;
        state.PauseTiming();
        sound->Last()->Advance(3528);
        now += 20;
        fire->Fire();
        state.ResumeTiming();
      }
      sum += channel.HeardPositionMs();
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations());
  std::filesystem::remove(wav);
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
