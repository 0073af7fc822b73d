// The channel's ring and its refill: every timer tick writes the stream into
// the part of the ring the device has played, keeps the Mirror of what was
// written, and watches for the end of the data. UI thread.
#include <algorithm>
#include <cstring>
#include <exception>

#include "input/ReaderChain.h"
#include "output/FadeGains.h"
#include "output/cbDSMixer.h"

namespace tvx {

using fade::ScaleFrames;

uint32_t TcbDSMixerChannel::FramePad(uint32_t cursor) const {
  return (FBlockAlign - cursor % FBlockAlign) % FBlockAlign;
}

uint32_t TcbDSMixerChannel::AheadOf(uint32_t cursor) const {
  // Every refill ends with the write position on the cursor: a full ring.
  int64_t ahead = int64_t{FWritePos} - cursor;
  if (ahead <= 0) ahead += FBufferSize;
  return static_cast<uint32_t>(ahead);
}

bool TcbDSMixerChannel::EditRing(
    uint32_t offset, uint32_t count,
    const std::function<void(uint8_t* piece, uint32_t bytes, uint32_t before)>& edit) {
  uint32_t before = 0;
  offset %= FBufferSize;
  while (before < count) {
    const uint32_t n = std::min(count - before, FBufferSize - offset);
    uint8_t* region = nullptr;
    if (!LockRegion(offset, n, region)) return false;
    edit(region, n, before);
    FBuffer->Unlock(region, n);
    before += n;
    offset = 0;
  }
  return true;
}

uint32_t TcbDSMixerChannel::PlayCursor() {
  uint32_t cursor = 0;
  RaiseOnDeviceFailure(FBuffer->GetCurrentPosition(cursor));
  return cursor;
}

uint8_t TcbDSMixerChannel::SilenceByte() const {
  return FReader && FReader->OutputFormat.wBitsPerSample == 8 ? 128 : 0;
}

void TcbDSMixerChannel::HandleBufferLost() {
  FreeBuffer();
  if (OnBufferLost) OnBufferLost(*this);
}

bool TcbDSMixerChannel::LockRegion(uint32_t offset, uint32_t count, uint8_t*& region) {
  const TDeviceResult result = FBuffer->Lock(offset, count, region);
  if (result == TDeviceResult::drLost) {
    HandleBufferLost();
    return false;
  }
  RaiseOnDeviceFailure(result);
  return true;
}

bool TcbDSMixerChannel::FillRegion(uint32_t offset, uint32_t count) {
  if (count == 0) return true;
  // The region is locked before anything is read, so that a device failure
  // costs no audio: the reader has not moved, and the retry reads the same
  // bytes for the same place.
  uint8_t* region = nullptr;
  if (!LockRegion(offset, count, region)) return false;
  struct TUnlock {
    ISoundBuffer& buffer;
    uint8_t* region;
    uint32_t count;
    ~TUnlock() { buffer.Unlock(region, count); }
  } unlock{*FBuffer, region, count};

  uint8_t* mirror = FMirror.get();
  uint32_t at = offset;
  uint32_t remaining = count;
  bool rewind = false;
  // A short read may still be followed by the processing hook's flushed tail:
  // the stream ends only with a read of 0 (input/RefillStep.h), so that
  // playback ends with the same audio a save does.
  while (remaining > 0 && FEndPos == -1) {
    const uint32_t n = ReadStream(mirror + at, remaining);
    at += n;
    remaining -= n;
    if (n == 0) {
      // The data ends here: the rest of the ring is silence, and the reader
      // goes back to the start. Where the data really ends also settles the
      // reader's length, which a header may have stated wrongly.
      FEndPos = static_cast<int32_t>(at);
      FLength = std::max(DurationMs(*FReader), 1);
      rewind = true;
    }
  }
  std::memset(mirror + at, SilenceByte(), remaining);
  std::memcpy(region, mirror + offset, count);
  if (FFadeInDone < FFadeInBytes) {
    // Faded in the ring only: the Mirror keeps the stream as it is.
    const uint32_t n = std::min(count, FFadeInBytes - FFadeInDone);
    ScaleFrames(region, FFadeInDone / FBlockAlign, n / FBlockAlign, FFadeInBytes / FBlockAlign,
                true, FChannels, FBitsPerSample);
    FFadeInDone += n;
  }
  FRingWritten += count;
  // Last, so that a rewind that fails (the file went away) still leaves the
  // region written and the end marked.
  if (rewind) FReader->Seek(0);
  return true;
}

bool TcbDSMixerChannel::SilenceRegion(uint32_t offset, uint32_t count) {
  if (count == 0) return true;
  uint8_t* region = nullptr;
  if (!LockRegion(offset, count, region)) return false;
  std::memset(region, SilenceByte(), count);
  FBuffer->Unlock(region, count);
  return true;
}

bool TcbDSMixerChannel::Refill() {
  CreateBuffer();
  if (!FPrefilled) {
    // After a seek that faded out, the new stream follows the fade in the
    // ring as it plays on; otherwise it fills the ring from its start.
    uint32_t at = 0, count = FBufferSize;
    if (FDraining) {
      // The new stream is made first (its primed start takes a while), so
      // that the cursor read next still stands before where it is written.
      TopUpStage(FBufferSize);
      // What the cursor has passed since is silence heard: start beyond it.
      const uint32_t cursor = PlayCursor();
      int64_t played = int64_t{cursor} - FDrainStart;
      if (played < 0) played += FBufferSize;
      const uint32_t skip = std::min(
          FBufferSize - FBlockAlign,
          std::max<uint32_t>(FDrainBytes, static_cast<uint32_t>(played) + FramePad(cursor)));
      at = (FDrainStart + skip) % FBufferSize;
      count = FBufferSize - skip;
      FDraining = false;
    }
    FFadeInDone = 0;
    FFadeInBytes = FFadeInNext ? std::min(count / FBlockAlign, FadeFrames()) * FBlockAlign : 0;
    FFadeInNext = false;
    const uint32_t first = std::min(count, FBufferSize - at);
    if (!FillRegion(at, first)) return false;
    if (!FillRegion(0, count - first)) return false;
    FWritePos = (at + count) % FBufferSize;
    FPrefilled = true;
    return true;
  }
  const uint32_t cursor = PlayCursor();
  if (FDataHeld) {
    // A PeekPlaying caller still reads the Mirror: leave it alone, and keep the
    // device from running into stale bytes with silence written straight into
    // the ring.
    int64_t ahead = int64_t{FWritePos} - cursor;
    if (ahead <= 0) ahead += FBufferSize;
    if (ahead >= FHoldChunk) return true;
    if (FWritePos + FHoldChunk <= FBufferSize) {
      if (!SilenceRegion(FWritePos, FHoldChunk)) return false;
    } else {
      const uint32_t tail = FBufferSize - FWritePos;
      if (!SilenceRegion(FWritePos, tail)) return false;
      if (!SilenceRegion(0, FHoldChunk - tail)) return false;
    }
    FWritePos += FHoldChunk;
    if (FWritePos >= FBufferSize) FWritePos -= FBufferSize;
    FRingWritten += FHoldChunk;
    FHoldSilence += FHoldChunk;
    return true;
  }
  if (FWritePos <= cursor) {
    if (!FillRegion(FWritePos, cursor - FWritePos)) return false;
  } else {
    if (!FillRegion(FWritePos, FBufferSize - FWritePos)) return false;
    // The tail of the ring is written: a failure in the second part must not
    // make the next refill write the tail again with later audio.
    FWritePos = 0;
    if (!FillRegion(0, cursor)) return false;
  }
  FWritePos = cursor;
  return true;
}

int64_t TcbDSMixerChannel::DistanceToEnd() {
  int64_t d = int64_t{FEndPos} - PlayCursor();
  if (d <= 0) d += FBufferSize;
  return d;
}

void TcbDSMixerChannel::TimerTick() {
  if (FBuffer && FDraining && FState != chPlaying) {
    // The clock also ends the fade, should a late tick find the cursor a lap on.
    int64_t played = int64_t{PlayCursor()} - FDrainStart;
    if (played < 0) played += FBufferSize;
    if (played >= FDrainBytes || FTickCount() - FDrainTick >= FBufferMs / 2) EndFadeOut();
    return;
  }
  if (!FBuffer || FState != chPlaying) return;
  int64_t d = 0;
  if (FEndArmed) {
    d = DistanceToEnd();
    if (d > FEndThreshold) {
      // The end is reported even when the rewind fails; the failure follows.
      std::exception_ptr failure;
      try {
        StopRing(false);  // past the data: nothing left to fade
      } catch (...) {
        failure = std::current_exception();
      }
      if (OnEndPlay) OnEndPlay(*this);
      if (failure) std::rethrow_exception(failure);
      return;
    }
  }
  const uint32_t now = FTickCount();
  if (now - FLastRefillTick < FTimer->GetInterval()) return;
  FLastRefillTick = now;
  if (FEndPos != -1) {
    if (d == 0) d = DistanceToEnd();
    if (d <= FEndThreshold) FEndArmed = true;
  }
  try {
    Refill();
  } catch (const EStreamReadError& e) {
    // Not the end of the file: the play stops here, and says why.
    StopAfterReadError();
    if (!OnReadError) throw;
    OnReadError(*this, e);
  }
}

void TcbDSMixerChannel::StopAfterReadError() {
  try {
    StopRing(false);
  } catch (const EAudioReadError&) {
    // The rewind read the failing file again; the ring is stopped all the same.
  }
}

}  // namespace tvx
