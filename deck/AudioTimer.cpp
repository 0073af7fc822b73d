#include "deck/AudioTimer.h"

#include <chrono>

namespace tvx {

TAudioTimer::TAudioTimer(std::mutex& deckLock) : FDeckLock(deckLock) {
  FThread = std::thread(&TAudioTimer::Run, this);
}

TAudioTimer::~TAudioTimer() { Shutdown(); }

bool TAudioTimer::GetEnabled() const {
  std::lock_guard lock(FLock);
  return FEnabled;
}

void TAudioTimer::SetEnabled(bool value) {
  {
    std::lock_guard lock(FLock);
    if (value == FEnabled) return;
    FEnabled = value;
    ++FGeneration;
  }
  FWake.notify_all();
}

uint32_t TAudioTimer::GetInterval() const {
  std::lock_guard lock(FLock);
  return FInterval;
}

void TAudioTimer::SetInterval(uint32_t value) {
  {
    std::lock_guard lock(FLock);
    if (value == FInterval) return;
    FInterval = value;
    ++FGeneration;
  }
  FWake.notify_all();
}

void TAudioTimer::Shutdown() {
  {
    std::lock_guard lock(FLock);
    FQuit = true;
  }
  FWake.notify_all();
  if (FThread.joinable()) FThread.join();
}

void TAudioTimer::Run() {
  std::unique_lock lock(FLock);
  auto due = std::chrono::steady_clock::now();
  uint64_t waitedFor = FGeneration - 1;
  while (!FQuit) {
    if (!FEnabled) {
      FWake.wait(lock, [this] { return FQuit || FEnabled; });
      continue;
    }
    if (waitedFor != FGeneration) {
      waitedFor = FGeneration;
      due = std::chrono::steady_clock::now() + std::chrono::milliseconds(FInterval);
    }
    const uint64_t generation = FGeneration;
    if (FWake.wait_until(lock, due, [&] { return FQuit || FGeneration != generation; })) continue;
    // Ticks come every Interval; one that ran late puts the next a whole
    // Interval after it.
    due = std::max(due + std::chrono::milliseconds(FInterval), std::chrono::steady_clock::now());
    lock.unlock();
    {
      std::lock_guard deck(FDeckLock);
      bool run;
      {
        std::lock_guard again(FLock);
        run = FEnabled && !FQuit && FGeneration == generation;
      }
      // Nothing leaves the audio thread as an exception: the channel hands
      // its failures over as events.
      try {
        if (run && OnTimer) OnTimer(*this);
      } catch (...) {
      }
    }
    lock.lock();
    // The handler's own SetEnabled(true) after a halt is a fresh start.
    if (FGeneration != generation) waitedFor = FGeneration - 1;
  }
}

}  // namespace tvx
