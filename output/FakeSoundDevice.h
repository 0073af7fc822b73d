// A sound device for tests, driven by hand: the test moves each ring's play
// cursor (Advance), sees every byte that went past it, and injects failures
// (a lost ring, a failing call). Rings keep their record after the channel
// released them. Single-threaded: no callback thread, nothing moves by itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "output/SoundDevice.h"
#include "output/cbDSMixer.h"

namespace tvx {

// One ring the fake device made.
struct TFakeRing {
  WAVEFORMATEX Format{};
  std::vector<uint8_t> Bytes;
  uint32_t Cursor = 0;
  bool Playing = false;
  bool Released = false;
  int32_t Volume = 0;
  int32_t Pan = 0;

  // Fault injection. Once Lost, Lock and Play report drLost.
  bool Lost = false;
  int LocksBeforeLoss = -1;  // successful Locks left before the ring is lost; -1 never
  TDeviceResult FailNextLock = TDeviceResult::drOk;  // each Fail* is reported once, then cleared
  int FailLockAfter = 0;  // successful Locks before FailNextLock is reported
  TDeviceResult FailNextPlay = TDeviceResult::drOk;
  TDeviceResult FailNextStop = TDeviceResult::drOk;
  TDeviceResult FailNextVolume = TDeviceResult::drOk;

  // Off: Advance only moves the cursor and Unlock keeps no record (for
  // benchmarks, where the record would cost more than the channel).
  bool Accounting = true;

  // What happened to it.
  int Locks = 0;  // successful Locks
  int Unlocks = 0;
  int Plays = 0;
  int Stops = 0;
  int Rewinds = 0;                // SetCurrentPosition calls
  int CallsAfterRelease = 0;      // must stay 0
  std::vector<uint8_t> Heard;     // every byte the cursor passed while playing
  uint64_t HeardSinceRewind = 0;  // bytes heard since the last SetCurrentPosition
  // Bytes written (Unlock) and not yet played. Writing over one of them loses
  // unheard audio (Overwrites); playing a byte that was not written since it
  // last played repeats stale audio (StaleBytes). A rewind forgets them all.
  std::vector<uint8_t> Fresh;
  uint64_t Overwrites = 0;
  uint64_t StaleBytes = 0;

  // Plays count bytes from the cursor, going round the ring; nothing while the
  // ring is stopped. Returns the bytes played.
  uint32_t Advance(uint32_t count);
  // Advances until the cursor stands on offset (at most one lap).
  uint32_t AdvanceTo(uint32_t offset);
};

// The device side: every ring made, and failures for the next creations.
struct TFakeSound {
  std::vector<std::shared_ptr<TFakeRing>> Rings;
  int DevicesMade = 0;
  int DevicesLive = 0;
  TDeviceResult FailDevice =
      TDeviceResult::drOk;  // the factory reports it (with Reason) until cleared
  std::string Reason;
  TDeviceResult FailNextBuffer = TDeviceResult::drOk;

  std::shared_ptr<TFakeRing> Last() const { return Rings.empty() ? nullptr : Rings.back(); }
};

TSoundDeviceFactory FakeSoundDeviceFactory(std::shared_ptr<TFakeSound> sound);

// A timer that ticks when the test says so.
class TFakeTimer final : public TTickTimer {
 public:
  bool GetEnabled() const override { return FEnabled; }
  void SetEnabled(bool value) override {
    if (value && !FEnabled) ++Enables;
    FEnabled = value;
  }
  uint32_t GetInterval() const override { return FInterval; }
  void SetInterval(uint32_t value) override { FInterval = value; }
  // Runs OnTimer when enabled; returns whether it ran.
  bool Fire() {
    if (!FEnabled || !OnTimer) return false;
    OnTimer(*this);
    return true;
  }
  int Enables = 0;

 private:
  bool FEnabled = false;
  uint32_t FInterval = 1000;
};

}  // namespace tvx
