// The skeleton the engine's workers share (the save, the BPM run): one thread
// started from the UI thread, a cancel flag any thread may raise, a finished
// flag, and the result handed to the UI thread once, last, without waiting. A
// worker holds one as its last field, so that it is cancelled and joined
// before the fields its thread uses go.
#pragma once

#include <atomic>
#include <functional>
#include <thread>
#include <utility>

#include "core/FrontEnd.h"

namespace tvx {

class TWorkerThread {
 public:
  TWorkerThread() = default;
  ~TWorkerThread() {
    Cancel();
    Wait();
  }
  TWorkerThread(const TWorkerThread&) = delete;
  TWorkerThread& operator=(const TWorkerThread&) = delete;

  // UI thread, once.
  void Start(std::function<void()> run) { FThread = std::thread(std::move(run)); }
  // Any thread.
  void Cancel() { FCancel.store(true, std::memory_order_relaxed); }
  bool Canceled() const { return FCancel.load(std::memory_order_relaxed); }
  bool Finished() const { return FFinished.load(std::memory_order_acquire); }
  // Not on the thread itself.
  void Wait() {
    if (FThread.joinable()) FThread.join();
  }

  // The worker thread's last step: marks the work finished and queues
  // onFinish(result) for the UI thread. From here on the owner may destroy the
  // worker (after joining this thread), so the caller touches nothing of it
  // afterwards; onFinish and result are taken by value for that.
  template <typename TResult>
  void Finish(std::function<void(const TResult&)> onFinish, TResult result) {
    FFinished.store(true, std::memory_order_release);
    if (onFinish)
      UIDispatcher().Post(
          [onFinish = std::move(onFinish), result = std::move(result)] { onFinish(result); });
  }

 private:
  // Shared with the UI thread.
  std::atomic<bool> FCancel{false};
  std::atomic<bool> FFinished{false};
  std::thread FThread;
};

}  // namespace tvx
