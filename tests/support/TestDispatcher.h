// The loop dispatcher with the test thread as the UI thread: work handed over
// from other threads waits in the queue until the test pumps it, so a test
// decides when ticks run, and can look at what waits without running it.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>

#include "core/LoopDispatcher.h"

namespace tvx::test {

class TTestDispatcher final : public TLoopDispatcher {
 public:
  // Waits up to timeout until work is queued, without running it.
  bool WaitPending(std::chrono::milliseconds timeout) {
    std::unique_lock lock(FMutex);
    return FWork.wait_for(lock, timeout, [&] { return !FQueue.empty(); });
  }

  size_t Pending() {
    std::lock_guard lock(FMutex);
    return FQueue.size();
  }
};

}  // namespace tvx::test
