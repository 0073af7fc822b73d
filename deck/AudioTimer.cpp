#include "deck/AudioTimer.h"

#include <chrono>

#include "output/cbDSMixer.h"

namespace tvx {

TAudioTimer::TAudioTimer() { FThread = std::thread(&TAudioTimer::Run, this); }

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

void TAudioTimer::Push(std::function<void()> command) {
  {
    std::lock_guard lock(FLock);
    FCommands.push_back(std::move(command));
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
  std::lock_guard lock(FLock);
  FCommands.clear();
}

void TAudioTimer::RunCommands(std::unique_lock<std::mutex>& lock) {
  std::deque<std::function<void()>> commands;
  commands.swap(FCommands);
  lock.unlock();
  // Nothing leaves the audio thread as an exception: a command whose caller
  // waits for it hands its failure over itself.
  for (auto& command : commands) {
    try {
      command();
    } catch (...) {
    }
  }
  lock.lock();
}

void TAudioTimer::Run() {
  std::unique_lock lock(FLock);
  auto due = std::chrono::steady_clock::now();
  uint64_t waitedFor = FGeneration - 1;
  while (!FQuit) {
    if (!FCommands.empty()) {
      RunCommands(lock);
      continue;
    }
    if (!FEnabled) {
      FWake.wait(lock, [this] { return FQuit || FEnabled || !FCommands.empty(); });
      continue;
    }
    if (waitedFor != FGeneration) {
      waitedFor = FGeneration;
      due = std::chrono::steady_clock::now() + std::chrono::milliseconds(FInterval);
    }
    const uint64_t generation = FGeneration;
    if (FWake.wait_until(lock, due,
                         [&] { return FQuit || FGeneration != generation || !FCommands.empty(); }))
      continue;
    // Ticks come every Interval; one that ran late puts the next a whole
    // Interval after it.
    due = std::max(due + std::chrono::milliseconds(FInterval), std::chrono::steady_clock::now());
    lock.unlock();
    // The channel hands its failures over as events; nothing leaves here.
    try {
      if (OnTimer) OnTimer(*this);
    } catch (...) {
    }
    try {
      if (AfterTick) AfterTick();
    } catch (...) {
    }
    lock.lock();
    // The handler's own SetEnabled(true) after a halt is a fresh start.
    if (FGeneration != generation) waitedFor = FGeneration - 1;
  }
  lock.unlock();
  // The ring was made and started here: the sound library's storage for this
  // thread goes with it.
  EndSoundThread();
}

}  // namespace tvx
