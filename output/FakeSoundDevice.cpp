/*
 * Simulates a sound device in memory, so that playback code can run without hardware and its use
 * of the ring can be checked. The factory makes a device over a shared TFakeSound, and each buffer
 * the device creates shares a TFakeRing that is also listed in Rings, so its bytes and counters
 * can outlive the buffer. No clock moves the cursor: Advance or AdvanceTo plays the ring, while
 * the buffer's calls write, start, stop and rewind it. Failures are armed in fields of the shared
 * structs and returned by the next matching call.
 */
#include "output/FakeSoundDevice.h"

#include <algorithm>

namespace tvx {
namespace {

class TFakeBuffer final : public ISoundBuffer {
 public:
  explicit TFakeBuffer(std::shared_ptr<TFakeRing> ring) : FRing(std::move(ring)) {}
  ~TFakeBuffer() override {
    FRing->Playing = false;
    FRing->Released = true;
  }

  TDeviceResult Play() override {
    if (const TDeviceResult r = Take(FRing->FailNextPlay); r != TDeviceResult::drOk) return r;
    if (FRing->Lost) return TDeviceResult::drLost;
    ++FRing->Plays;
    FRing->Playing = true;
    return TDeviceResult::drOk;
  }
  TDeviceResult Stop() override {
    if (const TDeviceResult r = Take(FRing->FailNextStop); r != TDeviceResult::drOk) return r;
    ++FRing->Stops;
    FRing->Playing = false;
    return TDeviceResult::drOk;
  }
  TDeviceResult GetCurrentPosition(uint32_t& playCursor) override {
    Touch();
    playCursor = FRing->Cursor;
    return TDeviceResult::drOk;
  }
  // A rewind also clears every Fresh mark, so refilling bytes that were written but not heard
  // isn't counted as overwriting.
  TDeviceResult SetCurrentPosition(uint32_t offset) override {
    Touch();
    if (offset >= FRing->Bytes.size()) return TDeviceResult::drFailed;
    ++FRing->Rewinds;
    FRing->Cursor = offset;
    FRing->HeardSinceRewind = 0;
    std::fill(FRing->Fresh.begin(), FRing->Fresh.end(), 0);
    return TDeviceResult::drOk;
  }
  TDeviceResult Lock(uint32_t offset, uint32_t count, uint8_t*& region) override {
    region = nullptr;
    // FailLockAfter delays the armed failure: at 2, two calls skip it and the third returns it.
    if (FRing->FailNextLock != TDeviceResult::drOk && FRing->FailLockAfter > 0) {
      --FRing->FailLockAfter;
    } else if (const TDeviceResult r = Take(FRing->FailNextLock); r != TDeviceResult::drOk) {
      return r;
    }
    const size_t size = FRing->Bytes.size();
    // The region must lie in one piece, so a caller splits at the ring's end. Subtracting avoids
    // the 32-bit wrap that offset + count could have.
    if (count == 0 || offset >= size || count > size - offset) return TDeviceResult::drFailed;
    // At 2, two locks succeed and the third loses the buffer; a negative value never does. Lost is
    // not cleared here, so later locks and plays fail too.
    if (FRing->LocksBeforeLoss == 0) FRing->Lost = true;
    if (FRing->Lost) return TDeviceResult::drLost;
    if (FRing->LocksBeforeLoss > 0) --FRing->LocksBeforeLoss;
    ++FRing->Locks;
    region = FRing->Bytes.data() + offset;
    return TDeviceResult::drOk;
  }
  void Unlock(uint8_t* region, uint32_t count) override {
    Touch();
    ++FRing->Unlocks;
    if (!FRing->Accounting) return;
    const size_t offset = static_cast<size_t>(region - FRing->Bytes.data());
    // Fresh marks a byte written but not yet heard; writing it again before Advance clears the
    // mark counts as an overwrite.
    for (size_t i = offset; i < offset + count && i < FRing->Fresh.size(); ++i) {
      if (FRing->Fresh[i]) ++FRing->Overwrites;
      FRing->Fresh[i] = 1;
    }
  }
  TDeviceResult SetVolume(int32_t hundredthsDb) override {
    if (const TDeviceResult r = Take(FRing->FailNextVolume); r != TDeviceResult::drOk) return r;
    if (hundredthsDb > kVolumeMax || hundredthsDb < kVolumeMin) return TDeviceResult::drFailed;
    FRing->Volume = hundredthsDb;
    return TDeviceResult::drOk;
  }
  TDeviceResult SetPan(int32_t pan) override {
    Touch();
    if (pan < kPanLeft || pan > kPanRight) return TDeviceResult::drFailed;
    FRing->Pan = pan;
    return TDeviceResult::drOk;
  }

 private:
  void Touch() {
    if (FRing->Released) ++FRing->CallsAfterRelease;
  }
  // Hands over an armed failure once: the reference resets the field to drOk, so a retry succeeds.
  TDeviceResult Take(TDeviceResult& failure) {
    Touch();
    const TDeviceResult r = failure;
    failure = TDeviceResult::drOk;
    return r;
  }
  std::shared_ptr<TFakeRing> FRing;
};

class TFakeDevice final : public ISoundDevice {
 public:
  explicit TFakeDevice(std::shared_ptr<TFakeSound> sound) : FSound(std::move(sound)) {
    ++FSound->DevicesMade;
    ++FSound->DevicesLive;
  }
  ~TFakeDevice() override { --FSound->DevicesLive; }

  TDeviceResult CreateSoundBuffer(const WAVEFORMATEX& format, uint32_t bytes,
                                  std::unique_ptr<ISoundBuffer>& buffer) override {
    if (const TDeviceResult r = FSound->FailNextBuffer; r != TDeviceResult::drOk) {
      FSound->FailNextBuffer = TDeviceResult::drOk;
      return r;
    }
    if (bytes == 0) return TDeviceResult::drFailed;
    auto ring = std::make_shared<TFakeRing>();
    ring->Format = format;
    ring->Bytes.assign(bytes, 0xA5);  // neither silence value, so unwritten bytes show
    ring->Fresh.assign(bytes, 0);
    FSound->Rings.push_back(ring);
    buffer = std::make_unique<TFakeBuffer>(ring);
    return TDeviceResult::drOk;
  }
  std::string LastError() const override { return FSound->Reason; }

 private:
  std::shared_ptr<TFakeSound> FSound;
};

}  // namespace

// Plays count bytes, wrapping at the end; a stopped ring stays put and returns 0. Without
// Accounting only the cursor moves, and nothing is recorded as heard.
uint32_t TFakeRing::Advance(uint32_t count) {
  if (!Playing || Bytes.empty()) return 0;
  if (!Accounting) {
    Cursor = static_cast<uint32_t>((Cursor + uint64_t{count}) % Bytes.size());
    return count;
  }
  for (uint32_t i = 0; i < count; ++i) {
    Heard.push_back(Bytes[Cursor]);
    // Not rewritten since it was last heard, or never written since the last rewind.
    if (!Fresh[Cursor]) ++StaleBytes;
    Fresh[Cursor] = 0;
    if (++Cursor == Bytes.size()) Cursor = 0;
  }
  HeardSinceRewind += count;
  return count;
}

uint32_t TFakeRing::AdvanceTo(uint32_t offset) {
  const uint32_t size = static_cast<uint32_t>(Bytes.size());
  // Adding size keeps the unsigned difference from wrapping: size 100, cursor 90 and offset 10
  // give 20. An offset on the cursor gives 0, not a full lap.
  const uint32_t distance = (offset + size - Cursor) % size;
  return Advance(distance);
}

TSoundDeviceFactory FakeSoundDeviceFactory(std::shared_ptr<TFakeSound> sound) {
  return [sound](const std::string&, std::unique_ptr<ISoundDevice>& device,
                 std::string& reason) -> TDeviceResult {
    // Unlike the one-shot buffer failures, this one persists until the field is changed.
    if (sound->FailDevice != TDeviceResult::drOk) {
      reason = sound->Reason;
      return sound->FailDevice;
    }
    device = std::make_unique<TFakeDevice>(sound);
    return TDeviceResult::drOk;
  };
}

}  // namespace tvx
