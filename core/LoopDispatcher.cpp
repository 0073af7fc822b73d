#include "core/LoopDispatcher.h"

namespace tvx {

TLoopDispatcher::TLoopDispatcher() : FUIThread(std::this_thread::get_id()) {
  SetUIDispatcher(this);
}

TLoopDispatcher::~TLoopDispatcher() {
  Shutdown();
  SetUIDispatcher(nullptr);
}

bool TLoopDispatcher::IsUIThread() const { return std::this_thread::get_id() == FUIThread; }

bool TLoopDispatcher::RunSync(const std::function<void()>& fn) {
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
        return false;
      }
    // Not queued any more: the UI thread is running it now and will set the
    // flag, so this frame must outlive that.
    FDone.wait(lock, [&] { return done; });
  }
  return done;
}

bool TLoopDispatcher::Post(std::function<void()> fn) {
  std::lock_guard lock(FMutex);
  if (FShutdown) return false;
  FQueue.push_back({std::move(fn), nullptr});
  FWork.notify_one();
  return true;
}

void TLoopDispatcher::RunFront(std::unique_lock<std::mutex>& lock) {
  TItem item = std::move(FQueue.front());
  FQueue.pop_front();
  lock.unlock();
  // Work that throws must not take the loop down; the engine's UI-side steps
  // report their own failures.
  try {
    item.fn();
  } catch (...) {
  }
  lock.lock();
  if (item.doneFlag) {
    *item.doneFlag = true;
    FDone.notify_all();
  }
}

void TLoopDispatcher::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds wake) {
  while (!done()) {
    std::unique_lock lock(FMutex);
    FWork.wait_for(lock, wake, [&] { return !FQueue.empty() || FWakeRequested || FShutdown; });
    FWakeRequested = false;
    if (FShutdown) return;
    if (!FQueue.empty()) RunFront(lock);
  }
}

int TLoopDispatcher::Pump(std::chrono::milliseconds timeout) {
  std::unique_lock lock(FMutex);
  FWork.wait_for(lock, timeout, [&] { return !FQueue.empty() || FShutdown; });
  int ran = 0;
  for (size_t n = FQueue.size(); n > 0 && !FShutdown && !FQueue.empty(); --n, ++ran) RunFront(lock);
  return ran;
}

void TLoopDispatcher::Wake() {
  std::lock_guard lock(FMutex);
  FWakeRequested = true;
  FWork.notify_one();
}

void TLoopDispatcher::Shutdown() {
  std::lock_guard lock(FMutex);
  FShutdown = true;
  FWork.notify_all();
  FDone.notify_all();
}

}  // namespace tvx
