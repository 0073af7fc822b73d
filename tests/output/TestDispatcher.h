// A UI dispatcher for tests: work handed over from other threads waits in a
// queue until the test thread pumps it, so a test decides when ticks run.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "core/FrontEnd.h"

namespace tvx::test {

class TTestDispatcher final : public IUIDispatcher {
 public:
  TTestDispatcher() : FUIThread(std::this_thread::get_id()) { SetUIDispatcher(this); }
  ~TTestDispatcher() override {
    Shutdown();
    SetUIDispatcher(nullptr);
  }

  bool RunSync(const std::function<void()>& fn) override {
    if (IsUIThread()) {
      fn();
      return true;
    }
    bool done = false;
    if (!Post([&] {
          fn();
          std::lock_guard lock(FMutex);
          done = true;
          FChanged.notify_all();
        }))
      return false;
    std::unique_lock lock(FMutex);
    FChanged.wait(lock, [&] { return done || FShutdown; });
    return done;
  }

  bool Post(std::function<void()> fn) override {
    std::lock_guard lock(FMutex);
    if (FShutdown) return false;
    FQueue.push_back(std::move(fn));
    FChanged.notify_all();
    return true;
  }

  bool IsUIThread() const override { return std::this_thread::get_id() == FUIThread; }

  // Waits up to timeout for work, then runs everything queued; returns how
  // many pieces ran.
  int Pump(std::chrono::milliseconds timeout = std::chrono::milliseconds(0)) {
    std::deque<std::function<void()>> work;
    {
      std::unique_lock lock(FMutex);
      FChanged.wait_for(lock, timeout, [&] { return !FQueue.empty() || FShutdown; });
      work.swap(FQueue);
    }
    for (auto& fn : work) fn();
    return static_cast<int>(work.size());
  }

  // Waits up to timeout until work is queued, without running it.
  bool WaitPending(std::chrono::milliseconds timeout) {
    std::unique_lock lock(FMutex);
    return FChanged.wait_for(lock, timeout, [&] { return !FQueue.empty(); });
  }

  size_t Pending() {
    std::lock_guard lock(FMutex);
    return FQueue.size();
  }

  // Drops the queued work unrun.
  void Discard() {
    std::deque<std::function<void()>> work;
    {
      std::lock_guard lock(FMutex);
      work.swap(FQueue);
    }
  }

  void Shutdown() {
    std::lock_guard lock(FMutex);
    FShutdown = true;
    FChanged.notify_all();
  }

 private:
  std::thread::id FUIThread;
  std::mutex FMutex;
  std::condition_variable FChanged;
  std::deque<std::function<void()>> FQueue;
  bool FShutdown = false;
};

}  // namespace tvx::test
