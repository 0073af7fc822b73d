// The command-line tool's UI thread: its main thread runs a small work loop, and
// engine threads hand work over to it through IUIDispatcher. Made and driven on
// the main thread; RunSync and Post may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "core/FrontEnd.h"

namespace tvx::cli {

class TCliDispatcher final : public IUIDispatcher {
 public:
  TCliDispatcher();   // the calling thread becomes the UI thread; installs itself
  ~TCliDispatcher();  // shuts down, then restores the inline dispatcher

  bool RunSync(const std::function<void()>& fn) override;
  bool Post(std::function<void()> fn) override;
  bool IsUIThread() const override;

  // Runs handed-over work on the calling (UI) thread until done() is true.
  // done is checked after each piece of work and at least every wake
  // interval, so a flag set from a signal handler is seen promptly.
  void RunUntil(const std::function<bool()>& done,
                std::chrono::milliseconds wake = std::chrono::milliseconds(50));
  // Wakes RunUntil so that it checks done() now.
  void Wake();
  // Runs nothing more: waiting RunSync calls return false, later ones too.
  void Shutdown();

 private:
  struct TItem {
    std::function<void()> fn;
    bool* doneFlag = nullptr;  // set under FMutex once fn has run (RunSync)
  };

  std::thread::id FUIThread;
  std::mutex FMutex;
  std::condition_variable FWork;  // work queued, a wake, or shutdown
  std::condition_variable FDone;  // a RunSync item has run, or shutdown
  std::deque<TItem> FQueue;
  bool FShutdown = false;
  bool FWakeRequested = false;
};

}  // namespace tvx::cli
