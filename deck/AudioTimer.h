// The deck's audio thread: a periodic tick that runs the channel's refill
// (the reader chain, the engine, the enhancers, the vocal reducer, the
// limiter) on a thread of its own, each tick under the deck's lock, so that a
// busy UI thread never keeps the ring from being refilled. Made and set by
// the deck; the channel enables and disables it from either thread, always
// under the deck's lock.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "output/ThreadedTimer.h"

namespace tvx {

class TAudioTimer final : public TTickTimer {
 public:
  // deckLock: held by each tick, and by every deck command and read-out.
  explicit TAudioTimer(std::mutex& deckLock);
  ~TAudioTimer() override;
  TAudioTimer(const TAudioTimer&) = delete;
  TAudioTimer& operator=(const TAudioTimer&) = delete;

  bool GetEnabled() const override;
  // Enabling starts a fresh wait: the first tick comes one Interval later.
  void SetEnabled(bool value) override;
  uint32_t GetInterval() const override;  // milliseconds
  void SetInterval(uint32_t value) override;
  // Ends the thread: no tick runs once it has returned. Never under the
  // deck's lock (a tick may be waiting for it).
  void Shutdown();

 private:
  void Run();

  std::mutex& FDeckLock;
  // Guards the fields below; never held while the deck's lock is waited for.
  mutable std::mutex FLock;
  std::condition_variable FWake;
  bool FEnabled = false;
  bool FQuit = false;
  uint32_t FInterval = 1000;
  uint64_t FGeneration = 0;  // a new wait begins at each change
  std::thread FThread;
};

}  // namespace tvx
