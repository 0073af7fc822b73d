/*
 * Tests how closures reach a dispatcher's UI thread, here the test's own thread, which runs queued
 * ones only while it is in RunUntil or Pump. Helper threads meanwhile block in RunSync or call
 * Shutdown, and atomics carry their outcome back. They are joined before the plain captured flags
 * are checked.
 */
#include "core/LoopDispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "support/TestDispatcher.h"

namespace tvx {
namespace {

using namespace std::chrono_literals;

TEST(LoopDispatcher, RunSyncOnTheUIThreadRunsAtOnceAndFromElsewhereRunsThere) {
  TLoopDispatcher ui;
  EXPECT_EQ(&UIDispatcher(), &ui);
  bool inline_ = false;
  EXPECT_TRUE(ui.RunSync([&] { inline_ = true; }));
  EXPECT_TRUE(inline_);

  std::atomic<bool> returned{false};
  bool ranOnUI = false;
  std::thread worker([&] {
    EXPECT_TRUE(ui.RunSync([&] { ranOnUI = ui.IsUIThread(); }));
    returned = true;
  });
  // The worker stays blocked in RunSync until this thread runs its closure, so joining first would
  // deadlock.
  ui.RunUntil([&] { return returned.load(); });
  worker.join();
  EXPECT_TRUE(ranOnUI);
}

TEST(LoopDispatcher, ShutdownMakesAWaitingRunSyncReturnFalseAndRunsItNever) {
  test::TTestDispatcher ui;
  bool ran = false;
  std::atomic<int> result{-1};
  std::thread worker([&] { result = ui.RunSync([&] { ran = true; }) ? 1 : 0; });
  while (ui.Pending() == 0) std::this_thread::sleep_for(1ms);
  // The closure is queued but nothing has pumped it, so only Shutdown can release the worker for
  // the join below.
  ui.Shutdown();
  worker.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ui.Pump(), 0);
  EXPECT_FALSE(ran);
  EXPECT_FALSE(ui.Post([] {}));
}

TEST(LoopDispatcher, ShutdownWhileARunSyncRunsWaitsForItToFinish) {
  TLoopDispatcher ui;
  std::atomic<bool> started{false};
  std::atomic<int> result{-1};
  std::thread worker([&] {
    result = ui.RunSync([&] {
      started = true;
      std::this_thread::sleep_for(20ms);
    })
                 ? 1
                 : 0;
  });
  std::thread stopper([&] {
    while (!started) std::this_thread::sleep_for(1ms);
    ui.Shutdown();
  });
  // The stopper waits for started, so Shutdown comes no earlier than the closure's 20 ms sleep;
  // the result check ends the loop if RunSync returns without a pumped closure.
  while (ui.Pump(10ms) == 0 && result == -1) {
  }
  stopper.join();
  worker.join();
  EXPECT_EQ(result, 1);  // it ran, and the caller heard so
}

TEST(LoopDispatcher, WorkThatThrowsLeavesTheLoopRunning) {
  TLoopDispatcher ui;
  bool after = false;
  ASSERT_TRUE(ui.Post([] { throw std::runtime_error("broken step"); }));
  ASSERT_TRUE(ui.Post([&] { after = true; }));
  ui.RunUntil([&] { return after; });
  EXPECT_TRUE(after);
}

TEST(LoopDispatcher, PumpRunsWhatWasQueuedAndLeavesWhatThatQueues) {
  TLoopDispatcher ui;
  int runs = 0;
  ASSERT_TRUE(ui.Post([&] {
    ++runs;
    ui.Post([&] { ++runs; });
  }));
  EXPECT_EQ(ui.Pump(), 1);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(ui.Pump(), 1);
  EXPECT_EQ(runs, 2);
}

}  // namespace
}  // namespace tvx
