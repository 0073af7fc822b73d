// A UI thread made of a plain work loop: the thread that makes the dispatcher
// becomes the UI thread, and engine threads hand work over to it through
// IUIDispatcher. The command-line tool's main thread runs it with RunUntil;
// tests drive it a step at a time with Pump. Made and driven on the UI thread;
// RunSync, Post, Wake and Shutdown may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "core/FrontEnd.h"

namespace tvx {

class TLoopDispatcher : public IUIDispatcher {
 public:
  TLoopDispatcher();            // the calling thread becomes the UI thread; installs itself
  ~TLoopDispatcher() override;  // shuts down, then restores the inline dispatcher

  bool RunSync(const std::function<void()>& fn) override;
  bool Post(std::function<void()> fn) override;
  bool IsUIThread() const override;

  // Runs handed-over work on the calling (UI) thread until done() is true.
  // done is checked after each piece of work and at least every wake
  // interval, so a flag set from a signal handler is seen promptly.
  void RunUntil(const std::function<bool()>& done,
                std::chrono::milliseconds wake = std::chrono::milliseconds(50));
  // Waits up to timeout for work, then runs what was queued at that moment
  // (work it queues waits for the next call); returns how many pieces ran.
  int Pump(std::chrono::milliseconds timeout = std::chrono::milliseconds(0));
  // Wakes RunUntil so that it checks done() now.
  void Wake();
  // Runs nothing more: waiting RunSync calls return false, later ones too.
  void Shutdown();

 protected:
  struct TItem {
    std::function<void()> fn;
    bool* doneFlag = nullptr;  // set under FMutex once fn has run (RunSync)
  };

  std::mutex FMutex;
  std::condition_variable FWork;  // work queued, a wake, or shutdown
  std::deque<TItem> FQueue;

 private:
  // Takes the front item under FMutex, runs it unlocked, then marks it done.
  void RunFront(std::unique_lock<std::mutex>& lock);

  std::thread::id FUIThread;
  std::condition_variable FDone;  // a RunSync item has run, or shutdown
  bool FShutdown = false;
  bool FWakeRequested = false;
};

}  // namespace tvx
