// A UI thread for tests of the workers: the test's own thread, which runs the
// workers' hand-overs when it pumps.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "core/FrontEnd.h"

namespace tvx::test {

// The test's own thread as the UI thread: workers' hand-overs queue up and
// run when Pump is called there.
class TPumpDispatcher final : public IUIDispatcher {
 public:
  TPumpDispatcher() : FUI(std::this_thread::get_id()) { SetUIDispatcher(this); }
  ~TPumpDispatcher() override { SetUIDispatcher(nullptr); }

  bool RunSync(const std::function<void()>& fn) override {
    if (IsUIThread()) {
      fn();
      return true;
    }
    std::unique_lock lock(FMutex);
    if (FClosed) return false;
    bool done = false;
    FQueue.push_back([&] {
      fn();
      std::lock_guard inner(FMutex);
      done = true;
      FDone.notify_all();
    });
    FWork.notify_all();
    FDone.wait(lock, [&] { return done || FClosed; });
    return done;
  }
  bool Post(std::function<void()> fn) override {
    std::lock_guard lock(FMutex);
    if (FClosed) return false;
    FQueue.push_back(std::move(fn));
    FWork.notify_all();
    return true;
  }
  bool IsUIThread() const override { return std::this_thread::get_id() == FUI; }

  // Runs queued work on the calling (UI) thread until done() holds.
  void PumpUntil(const std::function<bool()>& done) {
    while (!done()) {
      std::function<void()> fn;
      {
        std::unique_lock lock(FMutex);
        FWork.wait_for(lock, std::chrono::milliseconds(20), [&] { return !FQueue.empty(); });
        if (FQueue.empty()) continue;
        fn = std::move(FQueue.front());
        FQueue.pop_front();
      }
      fn();
    }
  }
  // Runs nothing more; waiting workers are let go.
  void Close() {
    std::lock_guard lock(FMutex);
    FClosed = true;
    FDone.notify_all();
  }

 private:
  std::thread::id FUI;
  std::mutex FMutex;
  std::condition_variable FWork, FDone;
  std::deque<std::function<void()>> FQueue;
  bool FClosed = false;
};

}  // namespace tvx::test
