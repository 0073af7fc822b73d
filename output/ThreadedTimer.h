// A timer whose waiting happens on a worker thread and whose handler runs on
// the UI thread: the worker hands each tick to the UI dispatcher and waits
// until it has run, so ticks never overlap and never run alongside other UI
// work. The streaming channel drives its ring refills with one. Made, set and
// destroyed on the UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace tvx {

// What a user of a periodic tick needs: TThreadedTimer is the real one, tests
// drive a hand-fired one. UI thread only.
class TTickTimer {
 public:
  using TNotifyEvent = std::function<void(TTickTimer& sender)>;

  virtual ~TTickTimer() = default;

  virtual bool GetEnabled() const = 0;
  virtual void SetEnabled(bool value) = 0;
  virtual uint32_t GetInterval() const = 0;  // milliseconds
  virtual void SetInterval(uint32_t value) = 0;

  // The tick handler; runs on the UI thread only while the timer is enabled.
  TNotifyEvent OnTimer;
};

enum class TThreadPriority : uint8_t {
  tpIdle,
  tpLowest,
  tpLower,
  tpNormal,
  tpHigher,
  tpHighest,
  tpTimeCritical
};

class TThreadedTimer final : public TTickTimer {
 public:
  TThreadedTimer();  // disabled, Interval 1000; the worker starts parked
  // Never runs the handler again and never waits for the UI thread, so it may
  // run while a tick is pending on the UI thread, or inside the handler itself.
  ~TThreadedTimer() override;
  TThreadedTimer(const TThreadedTimer&) = delete;
  TThreadedTimer& operator=(const TThreadedTimer&) = delete;

  bool GetEnabled() const override { return FEnabled; }
  // Enabling starts a fresh wait: the first tick comes one Interval later. A
  // tick handed over before the timer was disabled does nothing, even when the
  // timer has been enabled again before the UI thread got to it.
  void SetEnabled(bool value) override;
  uint32_t GetInterval() const override { return FInterval; }
  // Ticks come every Interval while the UI thread keeps up; after a tick the
  // UI thread ran late, the next comes a whole Interval after it ran. A
  // different value restarts the wait of an enabled timer.
  void SetInterval(uint32_t value) override;

  // Whether Interval 0 runs (ticks back to back, each still waited for).
  bool AllowZero = false;

  // Kept and reported only: ordinary threads on this platform share one
  // scheduling priority, and the worker does nothing but wait.
  TThreadPriority GetThreadPriority() const { return FThreadPriority; }
  void SetThreadPriority(TThreadPriority value) { FThreadPriority = value; }

 private:
  struct TShared;
  void Restart();  // publishes FEnabled/FInterval to the worker
  static void Worker(std::shared_ptr<TShared> shared);

  // UI thread only.
  bool FEnabled = false;
  uint32_t FInterval = 1000;
  TThreadPriority FThreadPriority = TThreadPriority::tpNormal;

  // Shared with the worker and with ticks queued on the dispatcher, which may
  // outlive this object; guarded by its own mutex.
  std::shared_ptr<TShared> FShared;
  std::thread FThread;
};

}  // namespace tvx
