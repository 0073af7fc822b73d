/*
 * Carries work from other threads to the thread that built the dispatcher, which runs it one item
 * at a time inside RunUntil. FMutex guards the queue and the flags; FWork wakes the loop, FDone
 * the callers blocked in RunSync. After Shutdown nothing more is queued.
 */
#include "cli/CliDispatcher.h"

namespace tvx::cli {

TCliDispatcher::TCliDispatcher() : FUIThread(std::this_thread::get_id()) { SetUIDispatcher(this); }

TCliDispatcher::~TCliDispatcher() {
  Shutdown();
  SetUIDispatcher(nullptr);
}

bool TCliDispatcher::IsUIThread() const { return std::this_thread::get_id() == FUIThread; }

bool TCliDispatcher::RunSync(const std::function<void()>& fn) {
  // Queueing here would deadlock: this thread would wait for itself to run the item.
  if (IsUIThread()) {
    fn();
    return true;
  }
  std::unique_lock lock(FMutex);
  if (FShutdown) return false;
  bool done = false;
  FQueue.push_back({fn, &done});
  FWork.notify_one();
  FDone.wait(lock, [&] { return done || FShutdown; });
  if (!done) {
    // Shut down before it ran: take it back out so nobody runs it later with a
    // dangling flag.
    for (auto it = FQueue.begin(); it != FQueue.end(); ++it)
      if (it->doneFlag == &done) {
        FQueue.erase(it);
        break;
      }
  }
  return done;
}

bool TCliDispatcher::Post(std::function<void()> fn) {
  std::lock_guard lock(FMutex);
  if (FShutdown) return false;
  FQueue.push_back({std::move(fn), nullptr});
  FWork.notify_one();
  return true;
}

void TCliDispatcher::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds wake) {
  while (!done()) {
    TItem item;
    {
      std::unique_lock lock(FMutex);
      // The timeout lets done be tested again even when no work arrives.
      FWork.wait_for(lock, wake, [&] { return !FQueue.empty() || FWakeRequested || FShutdown; });
      FWakeRequested = false;
      if (FShutdown || FQueue.empty()) {
        if (FShutdown) return;
        continue;
      }
      item = std::move(FQueue.front());
      FQueue.pop_front();
    }
    // Work that throws must not take the loop down; the engine's UI-side steps
    // report their own failures.
    try {
      // Runs unlocked, so fn may itself call Post.
      item.fn();
    } catch (...) {
    }
    // Reached after a throw too, or RunSync's caller would keep waiting.
    if (item.doneFlag) {
      std::lock_guard lock(FMutex);
      *item.doneFlag = true;
      FDone.notify_all();
    }
  }
}

void TCliDispatcher::Wake() {
  std::lock_guard lock(FMutex);
  // Remembered, so a Wake that comes before the wait is not lost.
  FWakeRequested = true;
  FWork.notify_one();
}

void TCliDispatcher::Shutdown() {
  std::lock_guard lock(FMutex);
  FShutdown = true;
  FWork.notify_all();
  FDone.notify_all();
}

}  // namespace tvx::cli
