// The deck's audio thread: a periodic tick that runs the channel's refill
// (the reader chain, the engine, the enhancers, the vocal reducer, the
// limiter) on a thread of its own, and the deck's command queue into it, so
// that a busy UI thread never keeps the ring from being refilled. Made by the
// deck; commands come from the UI thread, the channel enables and disables it
// from the commands and ticks it runs.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "output/ThreadedTimer.h"

namespace tvx {

class TAudioTimer final : public TTickTimer {
 public:
  TAudioTimer();
  ~TAudioTimer() override;
  TAudioTimer(const TAudioTimer&) = delete;
  TAudioTimer& operator=(const TAudioTimer&) = delete;

  bool GetEnabled() const override;
  // Enabling starts a fresh wait: the first tick comes one Interval later.
  void SetEnabled(bool value) override;
  uint32_t GetInterval() const override;  // milliseconds
  void SetInterval(uint32_t value) override;

  // Queues command for the audio thread and returns: it runs there between
  // two ticks, in the order pushed, before the next tick's refill, whether
  // the timer is enabled or not. Any thread; the queue's guard is held only
  // to push and to take the queue.
  void Push(std::function<void()> command);
  // Runs on the audio thread after each tick's handler (the deck publishes
  // its read-out there). Set before the timer is first enabled.
  std::function<void()> AfterTick;

  // Ends the thread: no tick or command runs once it has returned; commands
  // still queued are dropped. Never from the audio thread.
  void Shutdown();

 private:
  void Run();
  // Takes the queue and runs it with the guard released.
  void RunCommands(std::unique_lock<std::mutex>& lock);

  // Guards the fields below; never held while a tick or a command runs.
  mutable std::mutex FLock;
  std::condition_variable FWake;
  bool FEnabled = false;
  bool FQuit = false;
  uint32_t FInterval = 1000;
  uint64_t FGeneration = 0;  // a new wait begins at each change
  std::deque<std::function<void()>> FCommands;
  std::thread FThread;
};

}  // namespace tvx
