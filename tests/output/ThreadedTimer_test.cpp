#include "output/ThreadedTimer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "support/TestDispatcher.h"

namespace tvx {
namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;
using test::TTestDispatcher;

// A timer whose ticks wait for this thread, which plays the UI thread.
class ThreadedTimer : public testing::Test {
 protected:
  // Counts ticks, at the given interval, enabled.
  void Start(uint32_t interval) {
    timer.OnTimer = [this](TTickTimer&) { ++ticks; };
    timer.SetInterval(interval);
    timer.SetEnabled(true);
  }
  // Pumps the dispatcher until ticks has reached want or timeout passes.
  bool PumpUntil(int want, std::chrono::milliseconds timeout = 3000ms) {
    const auto end = TClock::now() + timeout;
    while (ticks < want && TClock::now() < end) ui.Pump(10ms);
    return ticks >= want;
  }

  TTestDispatcher ui;  // outlives the timer
  TThreadedTimer timer;
  int ticks = 0;
};

TEST_F(ThreadedTimer, FirstTickComesOneIntervalAfterEnablingOnTheUIThread) {
  EXPECT_FALSE(timer.GetEnabled());
  EXPECT_EQ(timer.GetInterval(), 1000u);

  std::thread::id where;
  TClock::time_point first;
  timer.OnTimer = [&](TTickTimer& sender) {
    EXPECT_EQ(&sender, &timer);
    if (ticks == 0) first = TClock::now();
    where = std::this_thread::get_id();
    ++ticks;
  };
  timer.SetInterval(60);
  const auto start = TClock::now();
  timer.SetEnabled(true);
  ASSERT_TRUE(PumpUntil(3));
  EXPECT_GE(first - start, 60ms);
  EXPECT_EQ(where, std::this_thread::get_id());
}

TEST_F(ThreadedTimer, WorkerWaitsForEachTickBeforeTheNextWait) {
  Start(5);
  ASSERT_TRUE(ui.WaitPending(2000ms));
  // Many intervals pass while the tick waits for the UI thread: still one.
  std::this_thread::sleep_for(60ms);
  EXPECT_EQ(ui.Pending(), 1u);
  EXPECT_EQ(ui.Pump(), 1);
  EXPECT_EQ(ticks, 1);
  ASSERT_TRUE(PumpUntil(2));
}

TEST_F(ThreadedTimer, NoTickWhileDisabledNotEvenOneHandedOverBefore) {
  Start(10);
  ASSERT_TRUE(ui.WaitPending(2000ms));
  timer.SetEnabled(false);
  ui.Pump();
  EXPECT_EQ(ticks, 0);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(ui.Pump(), 0);

  // Disabled and enabled again before the UI thread got to the handed-over
  // tick: that tick belongs to the old wait and does nothing.
  timer.SetEnabled(true);
  ASSERT_TRUE(ui.WaitPending(2000ms));
  timer.SetEnabled(false);
  const auto restart = TClock::now();
  timer.SetEnabled(true);
  ui.Pump();
  EXPECT_EQ(ticks, 0);
  TClock::time_point at;
  timer.OnTimer = [&](TTickTimer&) {
    at = TClock::now();
    ++ticks;
  };
  ASSERT_TRUE(PumpUntil(1));
  EXPECT_GE(at - restart, 10ms);
}

TEST_F(ThreadedTimer, IntervalZeroRunsOnlyWithAllowZero) {
  Start(0);
  EXPECT_TRUE(timer.GetEnabled());
  EXPECT_FALSE(ui.WaitPending(80ms));
  EXPECT_EQ(ticks, 0);

  timer.SetEnabled(false);
  timer.AllowZero = true;
  timer.SetEnabled(true);
  ASSERT_TRUE(PumpUntil(5));
}

TEST_F(ThreadedTimer, SameIntervalKeepsTheWaitAnotherRestartsIt) {
  Start(10);

  ASSERT_TRUE(ui.WaitPending(2000ms));
  timer.SetInterval(10);  // no change: the handed-over tick still counts
  ui.Pump();
  EXPECT_EQ(ticks, 1);

  ASSERT_TRUE(ui.WaitPending(2000ms));
  timer.SetInterval(11);  // a restart: the tick of the old wait does nothing
  EXPECT_TRUE(timer.GetEnabled());
  ui.Pump();
  EXPECT_EQ(ticks, 1);
  ASSERT_TRUE(PumpUntil(2));
  EXPECT_EQ(timer.GetInterval(), 11u);

  // A disabled timer stays disabled through an interval change.
  timer.SetEnabled(false);
  timer.SetInterval(12);
  EXPECT_FALSE(timer.GetEnabled());
  ui.Pump();  // a tick handed over just before the disable does nothing
  EXPECT_FALSE(ui.WaitPending(60ms));
  EXPECT_EQ(ticks, 2);
}

TEST_F(ThreadedTimer, AnExceptionFromTheHandlerIsDroppedAndTicksGoOn) {
  timer.OnTimer = [&](TTickTimer&) {
    ++ticks;
    throw std::runtime_error("tick failed");
  };
  timer.SetInterval(5);
  timer.SetEnabled(true);
  EXPECT_NO_THROW(EXPECT_TRUE(PumpUntil(3)));
}

TEST_F(ThreadedTimer, DestructionWithATickPendingNeitherDeadlocksNorRunsIt) {
  {
    TThreadedTimer doomed;
    doomed.OnTimer = [&](TTickTimer&) { ++ticks; };
    doomed.SetInterval(5);
    doomed.SetEnabled(true);
    ASSERT_TRUE(ui.WaitPending(2000ms));
    // The worker is now waiting for the UI thread, which is here.
  }
  EXPECT_EQ(ui.Pump(), 1);  // the orphaned tick runs and does nothing
  EXPECT_EQ(ticks, 0);
}

TEST_F(ThreadedTimer, DestructionFromItsOwnHandler) {
  auto* doomed = new TThreadedTimer;
  doomed->OnTimer = [&](TTickTimer& sender) {
    ++ticks;
    delete &sender;
  };
  doomed->SetInterval(5);
  doomed->SetEnabled(true);
  ASSERT_TRUE(PumpUntil(1));
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(ui.Pump(), 0);
  EXPECT_EQ(ticks, 1);
}

TEST_F(ThreadedTimer, DispatcherThatRunsNothingMoreStopsTheTicksQuietly) {
  timer.SetInterval(5);
  ui.Shutdown();
  timer.SetEnabled(true);
  std::this_thread::sleep_for(40ms);
  EXPECT_EQ(ticks, 0);
}

}  // namespace
}  // namespace tvx
