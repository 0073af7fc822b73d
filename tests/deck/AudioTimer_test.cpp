// The audio thread's queue: commands run there, in order, whether the timer
// is enabled or not, between ticks and before the next one.
#include "deck/AudioTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tvx {
namespace {

using namespace std::chrono_literals;

// What ran on the audio thread, in order (written there, read after a join
// or a handed-over answer).
struct TLog {
  std::mutex Lock;
  std::vector<std::string> Events;
  void Add(std::string e) {
    std::lock_guard lock(Lock);
    Events.push_back(std::move(e));
  }
  std::vector<std::string> Take() {
    std::lock_guard lock(Lock);
    return Events;
  }
};

// Waits until the audio thread has run everything pushed so far.
void Drain(TAudioTimer& timer) {
  std::promise<void> done;
  timer.Push([&] { done.set_value(); });
  ASSERT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
}

TEST(AudioTimerQueue, CommandsRunOnTheAudioThreadInOrderWhileDisabled) {
  TAudioTimer timer;
  TLog log;
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<bool> elsewhere{true};
  for (const char* name : {"a", "b", "c"})
    timer.Push([&, name] {
      if (std::this_thread::get_id() == caller) elsewhere = false;
      log.Add(name);
    });
  Drain(timer);
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(elsewhere);
}

TEST(AudioTimerQueue, ACommandPushedDuringATickRunsBeforeTheNextTick) {
  TAudioTimer timer;
  TLog log;
  std::promise<void> inFirstTick, pushed;
  std::shared_future<void> pushedDone = pushed.get_future().share();
  std::atomic<int> ticks{0};
  timer.OnTimer = [&](TTickTimer&) {
    const int n = ++ticks;
    log.Add("tick");
    if (n == 1) {
      inFirstTick.set_value();
      pushedDone.wait();
    }
  };
  timer.SetInterval(5);
  timer.SetEnabled(true);
  inFirstTick.get_future().wait();
  timer.Push([&] { log.Add("command"); });
  pushed.set_value();
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (ticks < 3 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  timer.SetEnabled(false);
  Drain(timer);
  const std::vector<std::string> events = log.Take();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[0], "tick");
  EXPECT_EQ(events[1], "command") << "between the tick it came in and the next";
  EXPECT_EQ(events[2], "tick");
}

}  // namespace
}  // namespace tvx
