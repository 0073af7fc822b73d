// The shell every engine worker runs in (the save, the BPM and key runs): one
// thread started from the UI thread, a cancel flag any thread may raise, the
// work's failures caught at the thread's edge, a clean-up that runs however
// the work ended, and the result handed to the UI thread once, last, without
// waiting. A worker derives from TWorker<its result>, fills in the hooks and
// is final; its destructor calls Stop() before anything else.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <thread>
#include <utility>

#include "core/FrontEnd.h"

namespace tvx {

template <typename TResult>
class TWorker {
 public:
  TWorker(const TWorker&) = delete;
  TWorker& operator=(const TWorker&) = delete;

  // Queued to the UI thread once the run has ended, without waiting; it may
  // destroy the worker. Set before Start.
  std::function<void(const TResult&)> OnFinish;

  // UI thread, once.
  void Start() {
    FThread = std::thread([this] { Run(); });
  }
  // Any thread: the work stops where it next looks at Canceled().
  void Cancel() { FCancel.store(true, std::memory_order_relaxed); }
  // True once the run has ended; Result is complete then.
  bool Finished() const { return FFinished.load(std::memory_order_acquire); }
  // Waits for the thread to end. Not on the thread itself.
  void Wait() {
    if (FThread.joinable()) FThread.join();
  }
  const TResult& Result() const { return FResult; }

 protected:
  TWorker() = default;
  virtual ~TWorker() { Stop(); }
  // Cancels and waits. The final worker's destructor calls it first: the
  // thread must have ended before that worker's own fields go and while its
  // hooks are still its own.
  void Stop() {
    Cancel();
    Wait();
  }
  bool Canceled() const { return FCancel.load(std::memory_order_relaxed); }

  // The hooks, all on the worker thread, in this order. Work: what the worker
  // is for. CleanUp: after Work however it ended (a reader rewound). Failed:
  // what either threw (e: null for anything that is no std::exception).
  // Conclude: the result's last touches, after which the result is handed
  // over.
  virtual void Work() = 0;
  virtual void CleanUp() {}
  virtual void Failed(const std::exception* e, bool inCleanUp) = 0;
  virtual void Conclude() noexcept {}

  // Worker thread only, from Start until Finished.
  TResult FResult;

 private:
  void Run() {
    Guarded([this] { Work(); }, false);
    Guarded([this] { CleanUp(); }, true);
    Conclude();
    // Copied before the run is marked finished: from then on the owner may
    // destroy the worker (after joining this thread), so nothing of it is
    // touched afterwards.
    auto onFinish = OnFinish;
    TResult result = FResult;
    FFinished.store(true, std::memory_order_release);
    if (onFinish)
      UIDispatcher().Post(
          [onFinish = std::move(onFinish), result = std::move(result)] { onFinish(result); });
  }

  template <typename TStep>
  void Guarded(TStep&& step, bool inCleanUp) {
    try {
      step();
    } catch (const std::exception& e) {
      Failed(&e, inCleanUp);
    } catch (...) {
      Failed(nullptr, inCleanUp);
    }
  }

  // Shared with the UI thread.
  std::atomic<bool> FCancel{false};
  std::atomic<bool> FFinished{false};
  std::thread FThread;
};

}  // namespace tvx
