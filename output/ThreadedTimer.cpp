#include "output/ThreadedTimer.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core/FrontEnd.h"

namespace tvx {

using TClock = std::chrono::steady_clock;

// Everything the worker and the queued ticks share with the timer. A queued
// tick holds it alive, so a tick that runs after the timer is gone finds Owner
// null and does nothing.
struct TThreadedTimer::TShared {
  std::mutex Mutex;
  std::condition_variable Wake;  // a restart, a finished tick, or termination
  TThreadedTimer* Owner = nullptr;
  bool Terminate = false;
  bool Running = false;     // enabled, with an interval that may run
  uint64_t Generation = 0;  // changes at every enable, disable and restart
  TClock::time_point Deadline;
  TClock::duration Interval{};
  uint64_t TickDone = 0;        // sequence number of the last tick that has run
  bool WaitingForDone = false;  // the worker waits for TickDone, not for a deadline

  // Runs on the UI thread (or inline, under a dispatcher that has none).
  static void RunTick(const std::shared_ptr<TShared>& s, uint64_t generation, uint64_t sequence) {
    TThreadedTimer* owner = nullptr;
    {
      std::lock_guard lock(s->Mutex);
      if (!s->Terminate && s->Running && s->Generation == generation) owner = s->Owner;
    }
    if (owner && owner->OnTimer) {
      // A copy, so that a handler that replaces OnTimer does not destroy the
      // function it is running in.
      TNotifyEvent handler = owner->OnTimer;
      try {
        handler(*owner);
      } catch (...) {
        // Ticks drop their failures; the next tick runs as usual.
      }
    }
    bool wake = false;
    {
      std::lock_guard lock(s->Mutex);
      s->TickDone = sequence;
      wake = s->WaitingForDone;
    }
    if (wake) s->Wake.notify_all();
  }
};

TThreadedTimer::TThreadedTimer() : FShared(std::make_shared<TShared>()) {
  FShared->Owner = this;
  FThread = std::thread(&TThreadedTimer::Worker, FShared);
}

TThreadedTimer::~TThreadedTimer() {
  {
    std::lock_guard lock(FShared->Mutex);
    FShared->Owner = nullptr;
    FShared->Terminate = true;
    FShared->Running = false;
  }
  FShared->Wake.notify_all();
  // The worker never waits for the UI thread once Terminate is set, so joining
  // from the UI thread cannot deadlock. Destroyed from its own tick under an
  // inline dispatcher, the worker is the calling thread and ends by itself.
  if (FThread.get_id() == std::this_thread::get_id())
    FThread.detach();
  else
    FThread.join();
}

void TThreadedTimer::SetEnabled(bool value) {
  if (value == FEnabled) return;
  FEnabled = value;
  Restart();
}

void TThreadedTimer::SetInterval(uint32_t value) {
  if (value == FInterval) return;
  const bool was = FEnabled;
  SetEnabled(false);
  FInterval = value;
  SetEnabled(was);
}

void TThreadedTimer::Restart() {
  {
    std::lock_guard lock(FShared->Mutex);
    FShared->Running = FEnabled && (FInterval > 0 || AllowZero);
    ++FShared->Generation;
    FShared->Interval = std::chrono::milliseconds(FInterval);
    FShared->Deadline = TClock::now() + FShared->Interval;
  }
  FShared->Wake.notify_all();
}

void TThreadedTimer::Worker(std::shared_ptr<TShared> s) {
  std::unique_lock lock(s->Mutex);
  uint64_t sequence = 0;  // of the last tick handed over
  while (!s->Terminate) {
    if (!s->Running) {
      s->Wake.wait(lock);
      continue;
    }
    const uint64_t generation = s->Generation;
    const TClock::time_point deadline = s->Deadline;
    if (s->Wake.wait_until(lock, deadline,
                           [&] { return s->Terminate || s->Generation != generation; }))
      continue;  // restarted, stopped or ending: no tick for the old wait

    if (s->TickDone < sequence) {
      // The UI thread has not run the last tick yet: wait for it, then a
      // whole Interval, so that ticks never pile up behind a busy UI thread.
      s->WaitingForDone = true;
      s->Wake.wait(lock, [&] { return s->Terminate || s->TickDone >= sequence; });
      s->WaitingForDone = false;
      if (s->Generation == generation) s->Deadline = TClock::now() + s->Interval;
      continue;
    }

    const uint64_t mine = ++sequence;
    lock.unlock();
    const bool handed =
        UIDispatcher().Post([s, generation, mine] { TShared::RunTick(s, generation, mine); });
    lock.lock();
    if (!handed) {
      // The front end runs nothing more: stay quiet until restarted.
      s->Wake.wait(lock, [&] { return s->Terminate || s->Generation != generation; });
      continue;
    }
    // The next wait counts from this hand-over, unless the handler (or the UI
    // thread meanwhile) restarted the timer with a deadline of its own. The
    // worker is not woken when the tick has run; it looks at its next
    // deadline, which keeps a tick to two thread wake-ups.
    if (s->Generation == generation) s->Deadline = TClock::now() + s->Interval;
  }
}

}  // namespace tvx
