/*
 * Checks where and when work handed to the dispatcher runs, and what its callers get back. The
 * test thread plays the UI thread and has to pump events itself, through QTRY_VERIFY_WITH_TIMEOUT
 * or processEvents, before queued work can run. Worker threads block in RunSync meanwhile and
 * report through locals captured by reference, so each test joins its worker before those locals
 * go.
 */
#include "app/QtDispatcher.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <atomic>
#include <chrono>
#include <thread>

namespace tvx::app {
namespace {

using namespace std::chrono_literals;

TEST(QtDispatcherTest, RunSyncFromAnotherThreadRunsOnTheUIThreadAndWaits) {
  TQtDispatcher dispatcher(false);
  EXPECT_TRUE(dispatcher.IsUIThread());
  const std::thread::id ui = std::this_thread::get_id();
  std::atomic<bool> ran{false}, returned{false}, result{false};
  // Not atomic: the UI thread writes it while running the work and also reads it below, so no
  // other thread touches it.
  std::thread::id ranOn;
  std::thread worker([&] {
    EXPECT_FALSE(dispatcher.IsUIThread());
    result = dispatcher.RunSync([&] {
      ranOn = std::this_thread::get_id();
      ran = true;
    });
    returned = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(ran) << "nothing runs until the event loop does";
  EXPECT_FALSE(returned);
  // The macro runs the event loop while it polls. Joining first would deadlock, as the worker
  // waits for work that only this thread can run.
  QTRY_VERIFY_WITH_TIMEOUT(returned.load(), 5000);
  worker.join();
  EXPECT_TRUE(ran);
  EXPECT_TRUE(result);
  EXPECT_EQ(ranOn, ui);
}

TEST(QtDispatcherTest, OnTheUIThreadWorkRunsAtOnce) {
  TQtDispatcher dispatcher(false);
  int runs = 0;
  EXPECT_TRUE(dispatcher.RunSync([&] { ++runs; }));
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(dispatcher.Post([&] { ++runs; }));
  EXPECT_EQ(runs, 1) << "Post queues even on the UI thread";
  QCoreApplication::processEvents();
  EXPECT_EQ(runs, 2);
}

TEST(QtDispatcherTest, ShutdownReleasesAWaitingWorkerAndDropsItsWork) {
  TQtDispatcher dispatcher(false);
  // Starts true, so the false expected below can only come from RunSync.
  std::atomic<bool> ran{false}, returned{false}, result{true};
  std::thread worker([&] {
    result = dispatcher.RunSync([&] { ran = true; });
    returned = true;
  });
  std::this_thread::sleep_for(50ms);
  ASSERT_FALSE(returned);
  dispatcher.Shutdown();  // the UI thread is busy tearing down, never pumps
  worker.join();
  EXPECT_TRUE(returned);
  EXPECT_FALSE(result);
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran) << "work given up on must never run later";

  EXPECT_FALSE(dispatcher.Post([] {}));
  EXPECT_FALSE(dispatcher.RunSync([] {}));
}

TEST(QtDispatcherTest, InstallsItselfAsTheEngineDispatcherAndLeavesOnDestruction) {
  IUIDispatcher* before = &UIDispatcher();
  IUIDispatcher* installed = nullptr;
  {
    TQtDispatcher dispatcher(true);
    installed = &dispatcher;
    EXPECT_EQ(&UIDispatcher(), installed);
  }
  // The dispatcher is gone here; its old address is only compared, never dereferenced.
  EXPECT_NE(&UIDispatcher(), installed);
  EXPECT_TRUE(UIDispatcher().IsUIThread());
  SetUIDispatcher(before);
}

TEST(QtDispatcherTest, AnExceptionInHandedOverWorkDoesNotReachTheEventLoop) {
  TQtDispatcher dispatcher(false);
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    dispatcher.RunSync([] { throw std::runtime_error("boom"); });
    returned = true;
  });
  QTRY_VERIFY_WITH_TIMEOUT(returned.load(), 5000);
  worker.join();
}

}  // namespace
}  // namespace tvx::app
