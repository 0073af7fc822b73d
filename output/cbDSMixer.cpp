#include "output/cbDSMixer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>

#include "input/cbAudioFileRead.h"
#include "output/SdlSoundDevice.h"

namespace tvx {

void DSCheck(HRESULT result, const std::string& reason) {
  if (result == kDSOk) return;
  throw EDirectXError(reason.empty() ? "DSerror!" : "DSerror! " + reason, result);
}

TSoundDeviceFactory SdlSoundDeviceFactory() { return &CreateSdlSoundDevice; }

const std::vector<std::string>& DeviceGuids() {
  static const std::vector<std::string> list = SdlOutputDeviceNames();
  return list;
}

// ---------------------------------------------------------------------------
// TcbDSMixer

TcbDSMixer::TcbDSMixer() : TcbDSMixer(SdlSoundDeviceFactory()) {}

TcbDSMixer::TcbDSMixer(TSoundDeviceFactory factory) : FFactory(std::move(factory)) {}

TcbDSMixer::~TcbDSMixer() {
  try {
    CloseDevice();
  } catch (...) {
  }
  // Each channel unlists itself as it is destroyed.
  while (!FChannels.empty()) delete FChannels.back();
}

void TcbDSMixer::SetFrequency(int32_t value) { FFrequency = std::clamp(value, 100, 100000); }

void TcbDSMixer::OpenDevice() {
  if (FDevice) return;
  const std::vector<std::string>& ids = DeviceGuids();
  if (DeviceIndex < 0 || static_cast<size_t>(DeviceIndex) >= ids.size())
    throw std::out_of_range("List index out of bounds (" + std::to_string(DeviceIndex) + ")");
  std::string reason;
  std::unique_ptr<ISoundDevice> device;
  const HRESULT result = FFactory ? FFactory(ids[DeviceIndex], device, reason) : kDSErrNoDriver;
  if (result == kDSOk && !device) {
    DSCheck(kDSErrNoDriver, "No sound device could be opened.");
  }
  DSCheck(result, reason);
  FDevice = std::move(device);
  DeviceChanged();
}

ISoundDevice& TcbDSMixer::GetDirectSound() {
  OpenDevice();
  return *FDevice;
}

void TcbDSMixer::CloseDevice() {
  // A copy: a channel's FreeBuffer must not see the list change under it.
  const std::vector<TcbDSMixerChannel*> channels = FChannels;
  for (TcbDSMixerChannel* channel : channels) channel->FreeBuffer();
  if (FDevice) {
    FDevice.reset();
    DeviceChanged();
  }
}

void TcbDSMixer::AddChannel(TcbDSMixerChannel* channel) { FChannels.push_back(channel); }

void TcbDSMixer::RemoveChannel(TcbDSMixerChannel* channel) {
  auto it = std::find(FChannels.begin(), FChannels.end(), channel);
  if (it != FChannels.end()) FChannels.erase(it);
}

// ---------------------------------------------------------------------------
// TcbDSMixerChannel

namespace {

uint32_t SystemTickCount() {
  using namespace std::chrono;
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

TcbDSMixerChannel::TcbDSMixerChannel(TcbDSMixer& mixer)
    : TcbDSMixerChannel(mixer, nullptr, nullptr) {}

TcbDSMixerChannel::TcbDSMixerChannel(TcbDSMixer& mixer, std::unique_ptr<TTickTimer> timer,
                                     TTickCount tickCount)
    : FMixer(mixer),
      FTimer(timer ? std::move(timer) : std::make_unique<TThreadedTimer>()),
      FTickCount(tickCount ? std::move(tickCount) : TTickCount(SystemTickCount)) {
  ResetPlayback();
  ResetFileSettings();
  FTimer->SetEnabled(false);
  FTimer->OnTimer = [this](TTickTimer&) { TimerTick(); };
  FBufferMs = 200;
  FTimer->SetInterval(FBufferMs / 10);
  FMixer.AddChannel(this);
}

TcbDSMixerChannel::~TcbDSMixerChannel() {
  FMixer.RemoveChannel(this);
  FTimer->SetEnabled(false);
  try {
    FreeBuffer();
  } catch (...) {
  }
  try {
    CloseFile();
  } catch (...) {
  }
  FTimer.reset();
}

void TcbDSMixerChannel::ResetPlayback() {
  FMirror.reset();
  FEndThreshold = 0;
  FHoldChunk = 0;
  FState = chStopped;
  FWritePos = 0;
  FPrefilled = false;
  FEndPos = -1;
  FEndArmed = false;
  FDataHeld = false;
}

void TcbDSMixerChannel::ResetFileSettings() {
  FVolume = 0;
  FPan = 0;
  FFileName.clear();
}

void TcbDSMixerChannel::Open(const std::string& fileName) {
  // What was open goes whatever its release reports: a device that fails to
  // stop, or a rewind of a file that went away, must not keep the next out.
  try {
    FreeBuffer();
  } catch (...) {
  }
  CloseFile();
  if (fileName.empty()) return;
  Open(fileName, std::make_unique<TBufferedReader>(fileName));
}

void TcbDSMixerChannel::Open(const std::string& fileName, std::unique_ptr<TBufferedReader> reader) {
  try {
    FreeBuffer();
  } catch (...) {
  }
  CloseFile();
  FReader = std::move(reader);
  FLength = static_cast<int32_t>(FReader->GetDuration() / kUnitsPerMs);
  FLength = CheckPlayable(*FReader);
  const WAVEFORMATEX& format = FReader->OutputFormat;
  FSampleRate = format.nSamplesPerSec;
  FChannels = format.nChannels;
  FBitsPerSample = format.wBitsPerSample;
  FBlockAlign = format.nBlockAlign;
  FFileName = fileName;
}

void TcbDSMixerChannel::CloseFile() {
  FreeBuffer();
  FReader.reset();
  ResetFileSettings();
}

void TcbDSMixerChannel::CreateBuffer() {
  if (FBuffer) return;
  // A reader whose file Open refused stays attached but is not played.
  if (!FReader || FFileName.empty()) throw std::runtime_error("No file opened");
  const WAVEFORMATEX format = FReader->OutputFormat;
  const uint64_t avg = format.nAvgBytesPerSec;  // A, bytes per second
  FBufferSize = static_cast<uint32_t>(avg * FBufferMs / 1000);
  FEndThreshold = FBufferSize * 40 / 100;
  // Two timer intervals of audio; the 200 is fixed, not BufferMs.
  FHoldChunk = static_cast<uint32_t>(uint64_t{FTimer->GetInterval()} * 200 * avg / 100000);
  FMirror = std::make_unique<uint8_t[]>(FBufferSize);
  ISoundDevice& device = FMixer.GetDirectSound();
  const HRESULT result = device.CreateSoundBuffer(format, FBufferSize, FBuffer);
  if (result != kDSOk) FBuffer.reset();
  DSCheck(result, result == kDSOk ? std::string() : device.LastError());
  DSCheck(FBuffer->SetVolume(FVolume));
  DSCheck(FBuffer->SetPan(FPan));
}

void TcbDSMixerChannel::Stop() {
  if (!FBuffer) return;
  FTimer->SetEnabled(false);
  DSCheck(FBuffer->Stop());
  FState = chStopped;
  DSCheck(FBuffer->SetCurrentPosition(0));
  FWritePos = 0;
  FPrefilled = false;
  FEndPos = -1;
  FEndArmed = false;
  // Last: a rewind that fails (the file went away) leaves the ring stopped
  // and ready for a fresh prefill all the same.
  FReader->Seek(0);
}

void TcbDSMixerChannel::FreeBuffer() {
  if (FBuffer) {
    // The ring goes even when the device fails to stop it.
    std::exception_ptr failure;
    try {
      Stop();
    } catch (...) {
      failure = std::current_exception();
    }
    FTimer->SetEnabled(false);
    FBuffer.reset();
    ResetPlayback();
    if (failure) std::rethrow_exception(failure);
  }
  ResetPlayback();
}

void TcbDSMixerChannel::Play() {
  if (FState == chPlaying) return;
  CreateBuffer();
  if (!FPrefilled && !Refill()) return;
  const HRESULT result = FBuffer->Play();
  if (result == kDSErrBufferLost) {
    HandleBufferLost();
    return;
  }
  DSCheck(result);
  FState = chPlaying;
  FTimer->SetEnabled(true);
}

void TcbDSMixerChannel::Pause() {
  CreateBuffer();
  if (FState != chPlaying) return;
  FTimer->SetEnabled(false);
  DSCheck(FBuffer->Stop());
  FState = chPaused;
}

int32_t TcbDSMixerChannel::GetPosition() const {
  if (!FReader) return 0;
  return static_cast<int32_t>(FReader->GetPosition() / kUnitsPerMs);
}

void TcbDSMixerChannel::SetPosition(uint32_t ms) {
  if (!FReader) return;
  Stop();
  FReader->Seek(static_cast<int64_t>(ms) * kUnitsPerMs);
}

void TcbDSMixerChannel::SetVolume(int32_t hundredthsDb) {
  FVolume = hundredthsDb;
  if (FBuffer) DSCheck(FBuffer->SetVolume(hundredthsDb));
}

uint32_t TcbDSMixerChannel::PlayCursor() {
  uint32_t cursor = 0;
  DSCheck(FBuffer->GetCurrentPosition(cursor));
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
  const HRESULT result = FBuffer->Lock(offset, count, region);
  if (result == kDSErrBufferLost) {
    HandleBufferLost();
    return false;
  }
  DSCheck(result);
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
    const uint32_t n = FReader->ReadProcessed(mirror + at, remaining);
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
    if (!FillRegion(0, FBufferSize)) return false;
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
  if (!FBuffer || FState != chPlaying) return;
  int64_t d = 0;
  if (FEndArmed) {
    d = DistanceToEnd();
    if (d > FEndThreshold) {
      // The end is reported even when the rewind fails; the failure follows.
      std::exception_ptr failure;
      try {
        Stop();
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
  Refill();
}

void TcbDSMixerChannel::PeekPlaying(uint32_t offset, uint32_t count, uint8_t*& first,
                                    uint32_t& firstLength, uint8_t*& second,
                                    uint32_t& secondLength) {
  FDataHeld = false;
  first = second = nullptr;
  firstLength = secondLength = 0;
  if (!FPrefilled || !FBuffer) return;
  const uint32_t cursor = PlayCursor();
  // Once prefilled, the cursor standing on WritePos means a full ring: every
  // refill ends with WritePos on the cursor, and this device's cursor moves in
  // steps, so it often still stands there when the display asks.
  int64_t available =
      FWritePos > cursor ? int64_t{FWritePos} - cursor : int64_t{FWritePos} + FBufferSize - cursor;
  available -= offset;
  if (available <= 0) return;
  count = static_cast<uint32_t>(std::min<int64_t>(count, available));
  uint64_t start = uint64_t{cursor} + offset;
  if (start >= FBufferSize) start -= FBufferSize;
  first = FMirror.get() + start;
  firstLength = FBufferSize - static_cast<uint32_t>(start);
  if (count <= firstLength) {
    firstLength = count;
  } else {
    second = FMirror.get();
    secondLength = count - firstLength;
  }
  FDataHeld = true;
}

}  // namespace tvx
