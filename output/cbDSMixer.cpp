#include "output/cbDSMixer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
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

namespace {

constexpr double kQuarterTurn = 1.5707963267948966;

// The equal-power pair at frame f of a fade over frames: out falls from 1 to 0
// as in rises from 0 to 1, their squares summing to 1.
void FadeGains(uint32_t f, uint32_t frames, double& out, double& in) {
  const double t = (f + 0.5) / frames * kQuarterTurn;
  out = std::cos(t);
  in = std::sin(t);
}

// Scales count frames, frames first ... first + count of a fade over total,
// by the fade's rising (fadeIn) or falling gain. 8-bit samples are unsigned
// around 128, 16-bit ones signed.
void ScaleFrames(uint8_t* data, uint32_t first, uint32_t count, uint32_t total, bool fadeIn,
                 uint32_t channels, uint32_t bits) {
  for (uint32_t f = 0; f < count; ++f) {
    double out = 0.0, in = 0.0;
    FadeGains(first + f, total, out, in);
    const double gain = fadeIn ? in : out;
    for (uint32_t c = 0; c < channels; ++c) {
      const size_t i = size_t{f} * channels + c;
      if (bits == 8) {
        data[i] = static_cast<uint8_t>(std::lround((data[i] - 128) * gain) + 128);
      } else {
        int16_t v;
        std::memcpy(&v, data + i * sizeof v, sizeof v);
        v = static_cast<int16_t>(std::lround(v * gain));
        std::memcpy(data + i * sizeof v, &v, sizeof v);
      }
    }
  }
}

}  // namespace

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
  FStage.reset();
  FSeamHead.reset();
  FScratch.reset();
  FStageCapacity = 0;
  FSeamBytes = 0;
  ResetStream();
  FEndThreshold = 0;
  FHoldChunk = 0;
  FState = chStopped;
  FWritePos = 0;
  FPrefilled = false;
  FEndPos = -1;
  FEndArmed = false;
  FDataHeld = false;
  FDraining = false;
  FPauseSaved = false;
  FFadeInNext = false;
  FPrimeNext = false;
  FFadeInBytes = FFadeInDone = 0;
}

void TcbDSMixerChannel::ResetStream() {
  FStageLength = 0;
  FPassEnded = false;
  FPassesDone = 0;
  FWrapFailed = false;
  FStreamIn = 0;
  FRingWritten = 0;
  FHoldSilence = 0;
  FMarkFirst = 0;
  FMarkCount = 0;
  FMarkBreak = true;
  FStreamFresh = true;
  FPassCut = false;
  FPassOut = FStartOut = 0;
  FPassEndOut = -1;
  FWorth = 0.0;
  FWorthAt = 0;
}

void TcbDSMixerChannel::ResetFileSettings() {
  FSectionFrom = 0;
  FSectionTo = -1;
  FSectionPasses = 0;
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
  FSeamBytes =
      static_cast<uint32_t>(uint64_t{format.nSamplesPerSec} * kSeamMs / 1000) * format.nBlockAlign;
  // A refill asks for at most a ring, and the seam stays behind on top of it.
  FStageCapacity = FBufferSize + 2 * FSeamBytes;
  FStage = std::make_unique<uint8_t[]>(FStageCapacity);
  FSeamHead = std::make_unique<uint8_t[]>(FSeamBytes + 1);
  FScratch = std::make_unique<uint8_t[]>(kScratchBytes);
  ISoundDevice& device = FMixer.GetDirectSound();
  const HRESULT result = device.CreateSoundBuffer(format, FBufferSize, FBuffer);
  if (result != kDSOk) FBuffer.reset();
  DSCheck(result, result == kDSOk ? std::string() : device.LastError());
  DSCheck(FBuffer->SetVolume(FVolume));
  DSCheck(FBuffer->SetPan(FPan));
}

void TcbDSMixerChannel::Stop() { StopRing(FadeMs > 0); }

void TcbDSMixerChannel::StopRing(bool fade) {
  if (!FBuffer) return;
  FPauseSaved = false;
  if (fade && FState == chPlaying && FPrefilled) {
    if (!BeginFadeOut(PlayCursor())) return;
  } else if (!(fade && FDraining)) {
    // A fade-out under way from a pause runs on as the stop's.
    FDraining = false;
    FTimer->SetEnabled(false);
    DSCheck(FBuffer->Stop());
    DSCheck(FBuffer->SetCurrentPosition(0));
  }
  FState = chStopped;
  FWritePos = 0;
  FPrefilled = false;
  FEndPos = -1;
  FEndArmed = false;
  ResetStream();
  // Last: a rewind that fails (the file went away) leaves the ring stopped
  // and ready for a fresh prefill all the same.
  FReader->Seek(0);
}

uint32_t TcbDSMixerChannel::FadeFrames() const {
  return std::max<uint32_t>(1, static_cast<uint32_t>(uint64_t{FSampleRate} * FadeMs / 1000));
}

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

bool TcbDSMixerChannel::BeginFadeOut(uint32_t cursor) {
  const uint32_t pad = FramePad(cursor);
  const uint32_t ahead = AheadOf(cursor);
  const uint32_t frames = ahead > pad ? std::min(FadeFrames(), (ahead - pad) / FBlockAlign) : 0;
  const uint32_t bytes = pad + frames * FBlockAlign;
  const uint32_t channels = FChannels, bits = FBitsPerSample, align = FBlockAlign;
  const uint8_t silence = SilenceByte();
  // Only the stream ahead is silenced: the bytes behind it were heard, and
  // the fade ends long before the cursor gets there.
  const bool ok = EditRing(
      cursor + pad, std::max(ahead, pad) - pad, [&](uint8_t* p, uint32_t n, uint32_t before) {
        const uint32_t fadeBytes = frames * align;
        const uint32_t faded = before < fadeBytes ? std::min(n, fadeBytes - before) : 0;
        ScaleFrames(p, before / align, faded / align, frames, false, channels, bits);
        std::memset(p + faded, silence, n - faded);
      });
  if (!ok) return false;
  FDraining = true;
  FDrainStart = cursor;
  FDrainBytes = bytes;
  FDrainTick = FTickCount();
  FTimer->SetEnabled(true);
  return true;
}

void TcbDSMixerChannel::EndFadeOut() {
  FDraining = false;
  FTimer->SetEnabled(false);
  DSCheck(FBuffer->Stop());
  DSCheck(FBuffer->SetCurrentPosition(FState == chPaused && FPauseSaved ? FPauseCursor : 0));
}

bool TcbDSMixerChannel::FadeIn(uint32_t offset, uint32_t frames, uint32_t total) {
  const uint32_t channels = FChannels, bits = FBitsPerSample, align = FBlockAlign;
  return EditRing(offset, frames * align, [&](uint8_t* p, uint32_t n, uint32_t before) {
    ScaleFrames(p, total - frames + before / align, n / align, total, true, channels, bits);
  });
}

// Back to the ring as Pause found it, the bytes at the cursor faded in.
bool TcbDSMixerChannel::Resume() {
  FPauseSaved = false;
  const uint32_t ahead = AheadOf(FPauseCursor);
  const uint32_t pad = FramePad(FPauseCursor);
  const uint32_t frames = (FDrainBytes - pad) / FBlockAlign;  // of the fade-out
  uint32_t from = 0;  // bytes of the saved ring already heard
  if (FDraining) {
    int64_t played = int64_t{PlayCursor()} - FDrainStart;
    if (played < 0) played += FBufferSize;
    FDraining = false;
    if (played < FDrainBytes) {
      // The fade-out is still heard: it turns round where it stands, over the
      // stream as it was, so that neither the level nor the position jumps.
      const uint32_t done =
          played > pad ? static_cast<uint32_t>((played - pad + FBlockAlign - 1) / FBlockAlign) : 0;
      from = pad + done * FBlockAlign;
      if (!EditRing(FPauseCursor + from, ahead - from,
                    [&](uint8_t* p, uint32_t n, uint32_t before) {
                      std::memcpy(p, FPauseRing.data() + from + before, n);
                    }))
        return false;
      return done == 0 || FadeIn(FPauseCursor + from, done, frames);
    }
    DSCheck(FBuffer->Stop());
  }
  // Silent: from the pause's cursor again, faded in.
  DSCheck(FBuffer->SetCurrentPosition(FPauseCursor));
  if (!EditRing(FPauseCursor, ahead, [&](uint8_t* p, uint32_t n, uint32_t before) {
        std::memcpy(p, FPauseRing.data() + before, n);
      }))
    return false;
  const uint32_t in = ahead > pad ? std::min(FadeFrames(), (ahead - pad) / FBlockAlign) : 0;
  return in == 0 || FadeIn(FPauseCursor + pad, in, in);
}

void TcbDSMixerChannel::FreeBuffer() {
  if (FBuffer) {
    // The ring goes even when the device fails to stop it.
    std::exception_ptr failure;
    try {
      StopRing(false);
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
  if (FState == chPaused && FPauseSaved && !Resume()) return;
  // A save or a BPM run may have used the reader in between and set its own
  // end: a fresh fill takes the section's again.
  if (!FPrefilled) ApplySectionEnd();
  try {
    if (!FPrefilled && !Refill()) return;
  } catch (const EStreamReadError& e) {
    StopAfterReadError();
    if (!OnReadError) throw;
    OnReadError(*this, e);
    return;
  }
  const HRESULT result = FBuffer->Play();
  if (result == kDSErrBufferLost) {
    HandleBufferLost();
    return;
  }
  DSCheck(result);
  FState = chPlaying;
  FTimer->SetEnabled(true);
  // A section end set behind the reader while paused ends the pass now.
  CutPassBehindReader();
}

void TcbDSMixerChannel::Pause() {
  CreateBuffer();
  if (FState != chPlaying) return;
  if (FadeMs > 0 && FPrefilled) {
    const uint32_t cursor = PlayCursor();
    FPauseRing.resize(FBufferSize);
    if (!EditRing(cursor, AheadOf(cursor), [&](uint8_t* p, uint32_t n, uint32_t before) {
          std::memcpy(FPauseRing.data() + before, p, n);
        }))
      return;
    if (!BeginFadeOut(cursor)) return;
    FPauseCursor = cursor;
    FPauseSaved = true;
    FState = chPaused;
    return;
  }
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
  // What follows the fade-in is music: the engine is primed from before ms.
  FFadeInNext = FPrimeNext = FadeMs > 0;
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

// ------------------------------------------------------------------ the section

namespace {

// tail becomes tail faded out and head faded in over frames of 16-bit
// samples, the two gains' squares summing to 1 so that the seam keeps the
// level of unrelated sound. Bytes, not int16_t: a refill may have handed out
// part of a frame, so tail need not be aligned.
void EqualPowerCrossfade(uint8_t* tail, const uint8_t* head, uint32_t frames, uint32_t channels) {
  for (uint32_t f = 0; f < frames; ++f) {
    double out = 0.0, in = 0.0;
    FadeGains(f, frames, out, in);
    for (uint32_t c = 0; c < channels; ++c) {
      const size_t at = (size_t{f} * channels + c) * sizeof(int16_t);
      int16_t a, b;
      std::memcpy(&a, tail + at, sizeof a);
      std::memcpy(&b, head + at, sizeof b);
      const double v = std::clamp<double>(std::lround(a * out + b * in), -32768.0, 32767.0);
      const auto mixed = static_cast<int16_t>(v);
      std::memcpy(tail + at, &mixed, sizeof mixed);
    }
  }
}

}  // namespace

void TcbDSMixerChannel::SetSection(int32_t fromMs, int32_t toMs, int32_t passes) {
  const int32_t length = std::max(FLength, 0);
  fromMs = std::clamp(fromMs, 0, length);
  if (toMs >= 0) toMs = std::min(toMs, length);
  if (toMs < 0 || toMs - fromMs < kMinSectionMs) {
    fromMs = 0;
    toMs = -1;
  }
  FSectionFrom = fromMs;
  FSectionTo = toMs;
  FSectionPasses = std::max(passes, 0);
  FWrapFailed = false;
  ApplySectionEnd();
  if (!FPassEnded) {
    // Found again from the new end as the reads go on.
    FPassEndOut = -1;
  } else if (FPassCut && !WrapsAtPassEnd()) {
    // Cut for a wrap that is no longer due: the reader reads on.
    FPassEnded = FPassCut = false;
  }
  // A device failure here is met again, and reported, by the next tick.
  try {
    CutPassBehindReader();
  } catch (...) {
  }
}

void TcbDSMixerChannel::ApplySectionEnd() {
  if (!FReader) return;
  if (FSectionTo < 0) return FReader->SetSectionEnd(-1);
  // A pass that wraps runs the engine on past the end; the channel cuts it
  // there. The last ends as a render of the section does.
  const int64_t toMs = int64_t{FSectionTo} + (WrapsAtPassEnd() ? kPostRollMs : 0);
  FReader->SetSectionEnd(toMs * kUnitsPerMs);
}

int64_t TcbDSMixerChannel::SectionEndFrame() const {
  return FSectionTo < 0 ? -1 : UnitsToFrames(int64_t{FSectionTo} * kUnitsPerMs, FSampleRate);
}

bool TcbDSMixerChannel::WrapsAtPassEnd() const {
  return FSectionTo >= 0 && !FWrapFailed &&
         (FSectionPasses == 0 || FPassesDone + 1 < FSectionPasses);
}

TEngineTiming TcbDSMixerChannel::Timing() const {
  return EngineTiming ? EngineTiming() : TEngineTiming{};
}

void TcbDSMixerChannel::PushMark(const TEngineTiming& timing, uint32_t cutBytes) {
  // The last byte read stands where the hook's input stands, less what the
  // engine still holds and what the reader's block has not handed out (or
  // the pass's end cut off).
  const double ratio = timing.SourcePerOutputFrame;
  const double held =
      static_cast<double>(FReader->GetBlockAvailable() + cutBytes) / FBlockAlign * ratio;
  double frame =
      static_cast<double>(FReader->ConvertedFrames()) - timing.LatencySourceFrames - held;
  const bool joins = FMarkCount > 0 && !FMarkBreak;
  if (joins) {
    // The engine's hold changes with its settings: taken in at once it would
    // make the figure jump, so a block moves it by at most a fifth more or
    // less than its own length at the rate in force.
    const TMark& last = FMarks[(FMarkFirst + FMarkCount - 1) % kMarks];
    const double span = static_cast<double>(FStreamIn - last.StreamEnd) / FBlockAlign * ratio;
    frame = std::clamp(frame, last.SourceFrame + 0.8 * span, last.SourceFrame + 1.2 * span);
  }
  FMarkBreak = false;
  const TMark mark{FStreamIn, frame, ratio, joins};
  if (FMarkCount == kMarks) {
    FMarkFirst = (FMarkFirst + 1) % kMarks;
    --FMarkCount;
  }
  FMarks[(FMarkFirst + FMarkCount) % kMarks] = mark;
  ++FMarkCount;
}

void TcbDSMixerChannel::TakeWorth(const TEngineTiming& timing) {
  const int64_t at = FReader->ConvertedFrames();
  if (at <= FWorthAt) return;
  // The engine counts what its input is worth the same way, at the rate in
  // force when each block went in; no setting changes inside one read.
  const double perOutput = timing.SourcePerOutputFrame > 0.0 ? timing.SourcePerOutputFrame : 1.0;
  const int64_t end = SectionEndFrame();
  if (FPassEndOut < 0 && end >= 0 && FWorthAt < end && at >= end) {
    const double worth = FWorth + static_cast<double>(end - FWorthAt) / perOutput;
    FPassEndOut = static_cast<int64_t>(FStartOut) + std::llround(worth) * int64_t{FBlockAlign};
  }
  FWorth += static_cast<double>(at - FWorthAt) / perOutput;
  FWorthAt = at;
}

uint32_t TcbDSMixerChannel::ReadEngine(uint8_t* dest, uint32_t count, TEngineTiming& timing) {
  const uint32_t n = FReader->ReadProcessed(dest, count);
  FPassOut += n;
  timing = Timing();
  TakeWorth(timing);
  return n;
}

void TcbDSMixerChannel::StartStream(bool prime) {
  FStreamFresh = false;
  FPrimeNext = false;
  FPassCut = false;
  const int64_t target = FReader->ConvertedFrames();
  FPassOut = FStartOut = 0;
  FPassEndOut = -1;
  FWorth = 0.0;
  FWorthAt = target;
  const int64_t pre =
      prime ? std::min<int64_t>(target, int64_t{FSampleRate} * kPreRollMs / 1000) : 0;
  if (pre <= 0) return;
  FReader->Seek(FramesToUnits(target - pre, FSampleRate));
  TEngineTiming timing = Timing();
  const double perOutput = timing.SourcePerOutputFrame > 0.0 ? timing.SourcePerOutputFrame : 1.0;
  // The engine's output is on the stretched timeline: the frame for target
  // comes after what the pre-roll is worth.
  FStartOut =
      static_cast<uint64_t>(std::llround(static_cast<double>(pre) / perOutput)) * FBlockAlign;
  while (FPassOut < FStartOut) {
    const auto ask = static_cast<uint32_t>(std::min<uint64_t>(kScratchBytes, FStartOut - FPassOut));
    if (ReadEngine(FScratch.get(), ask, timing) == 0) break;
  }
}

void TcbDSMixerChannel::TopUpStage(uint32_t want) {
  want = std::min(want, FStageCapacity);
  if (FStreamFresh) StartStream(FPrimeNext);
  // A pass that wraps, or a last one on a primed engine, ends at the
  // section's processed length. A last pass from a cold start ends as the
  // render of the section does, by the engine's flush, byte for byte.
  const bool cuts = WrapsAtPassEnd() || (FSectionTo >= 0 && FStartOut > 0);
  // An end the reader had passed where it could not be placed by what is
  // heard (no ring playing): the pass ends with what has been read.
  if (cuts && FPassEndOut < 0 && FSectionTo >= 0 && FWorthAt >= SectionEndFrame())
    FPassEndOut = static_cast<int64_t>(FPassOut);
  while (!FPassEnded && FStageLength < want) {
    uint32_t ask = want - FStageLength;
    if (cuts && FPassEndOut >= 0) {
      const int64_t left = FPassEndOut - static_cast<int64_t>(FPassOut);
      if (left <= 0) {
        FPassEnded = FPassCut = true;
        break;
      }
      ask = static_cast<uint32_t>(std::min<int64_t>(ask, left));
    }
    TEngineTiming timing;
    const uint32_t n = ReadEngine(FStage.get() + FStageLength, ask, timing);
    if (n == 0) {
      FPassEnded = true;
      break;
    }
    // The pass's end found in this read: what came out beyond it goes.
    uint32_t cut = 0;
    if (cuts && FPassEndOut >= 0 && static_cast<int64_t>(FPassOut) > FPassEndOut)
      cut =
          static_cast<uint32_t>(std::min<int64_t>(n, static_cast<int64_t>(FPassOut) - FPassEndOut));
    FStageLength += n - cut;
    FStreamIn += n - cut;
    if (n > cut) PushMark(timing, cut);
    if (cuts && FPassEndOut >= 0 && static_cast<int64_t>(FPassOut) >= FPassEndOut)
      FPassEnded = FPassCut = true;
  }
}

// The pass has ended with the stage holding its last bytes (the seam's length
// at least, when the pass was that long): the engine starts again, primed
// from before the section's start, and the new pass's first bytes are faded
// in over the old pass's last ones.
void TcbDSMixerChannel::Wrap() {
  ++FPassesDone;
  FPassEnded = false;
  FMarkBreak = true;
  ApplySectionEnd();
  FReader->Seek(int64_t{FSectionFrom} * kUnitsPerMs);
  if (OnEngineRestart) OnEngineRestart();
  StartStream(true);
  uint32_t seam = std::min(FSeamBytes, FStageLength);
  seam -= seam % FBlockAlign;
  uint32_t got = 0;
  TEngineTiming timing;
  while (got < seam) {
    const uint32_t n = ReadEngine(FSeamHead.get() + got, seam - got, timing);
    if (n == 0) break;
    got += n;
  }
  if (got == 0 && seam > 0) {
    // A section that yields nothing would wrap for ever: the stream ends.
    FWrapFailed = true;
    FPassEnded = true;
    return;
  }
  got -= got % FBlockAlign;
  uint8_t* tail = FStage.get() + FStageLength - got;
  if (FBitsPerSample == 16) {
    EqualPowerCrossfade(tail, FSeamHead.get(), got / FBlockAlign, FChannels);
  } else {
    std::memcpy(tail, FSeamHead.get(), got);
  }
}

double TcbDSMixerChannel::SourceFrameAt(double streamOffset) const {
  double frame = FMarks[(FMarkFirst + FMarkCount - 1) % kMarks].SourceFrame;
  for (size_t i = 0; i < FMarkCount; ++i) {
    const TMark& m = FMarks[(FMarkFirst + i) % kMarks];
    if (static_cast<double>(m.StreamEnd) < streamOffset) continue;
    if (m.JoinsPrevious && i > 0) {
      const TMark& p = FMarks[(FMarkFirst + i - 1) % kMarks];
      const double span = static_cast<double>(m.StreamEnd - p.StreamEnd);
      frame = p.SourceFrame + (m.SourceFrame - p.SourceFrame) *
                                  (span > 0 ? (streamOffset - p.StreamEnd) / span : 1.0);
    } else {
      frame = m.SourceFrame - (m.StreamEnd - streamOffset) / FBlockAlign * m.SourcePerFrame;
    }
    break;
  }
  return frame;
}

void TcbDSMixerChannel::TruncateMarks(uint64_t streamOffset) {
  if (FMarkCount == 0) return;
  const double frame = SourceFrameAt(static_cast<double>(streamOffset));
  double ratio = FMarks[(FMarkFirst + FMarkCount - 1) % kMarks].SourcePerFrame;
  while (FMarkCount > 0) {
    const TMark& m = FMarks[(FMarkFirst + FMarkCount - 1) % kMarks];
    if (m.StreamEnd <= streamOffset) break;
    ratio = m.SourcePerFrame;
    --FMarkCount;
  }
  FMarks[(FMarkFirst + FMarkCount) % kMarks] = TMark{streamOffset, frame, ratio, FMarkCount > 0};
  ++FMarkCount;
}

void TcbDSMixerChannel::CutPassBehindReader() {
  if (!FBuffer || !FPrefilled || FState != chPlaying || FDraining || FEndPos != -1 ||
      FStreamFresh || FPassEnded || FMarkCount == 0 || !WrapsAtPassEnd())
    return;
  const int64_t end = SectionEndFrame();
  if (FWorthAt < end) return;  // the reads find the pass's end
  // The stream offset where the end is heard: between the marks of the run
  // the stream has read since it last started afresh, or past the newest by
  // what the engine holds.
  const auto endFrame = static_cast<double>(end);
  const TMark& newest = FMarks[(FMarkFirst + FMarkCount - 1) % kMarks];
  double at = static_cast<double>(newest.StreamEnd) +
              (endFrame - newest.SourceFrame) / newest.SourcePerFrame * FBlockAlign;
  for (size_t i = FMarkCount;
       i-- > 0 && endFrame < FMarks[(FMarkFirst + i) % kMarks].SourceFrame;) {
    const TMark& m = FMarks[(FMarkFirst + i) % kMarks];
    if (!m.JoinsPrevious || i == 0) {
      at = static_cast<double>(m.StreamEnd) -
           (m.SourceFrame - endFrame) / m.SourcePerFrame * FBlockAlign;
      break;
    }
    const TMark& p = FMarks[(FMarkFirst + i - 1) % kMarks];
    const double span = m.SourceFrame - p.SourceFrame;
    at = static_cast<double>(p.StreamEnd) + (span > 0 ? (endFrame - p.SourceFrame) / span : 1.0) *
                                                static_cast<double>(m.StreamEnd - p.StreamEnd);
  }
  // Not before what can still be faded out unheard: a seam and a frame
  // ahead of the cursor.
  const uint32_t cursor = PlayCursor();
  const double heard = std::max(
      0.0, static_cast<double>(FRingWritten) - AheadOf(cursor) - static_cast<double>(FHoldSilence));
  at = std::max(at, heard + FramePad(cursor) + FSeamBytes + FBlockAlign);
  uint64_t cut = static_cast<uint64_t>(std::ceil(at / FBlockAlign)) * FBlockAlign;
  if (cut >= FStreamIn) {
    // Not read out yet: the reads stop there.
    FPassEndOut = static_cast<int64_t>(FPassOut + (cut - FStreamIn));
    return;
  }
  TruncateMarks(cut);
  const uint64_t staged = FStreamIn - FStageLength;  // stream offset of the stage's start
  if (cut >= staged) {
    FStageLength = static_cast<uint32_t>(cut - staged);
  } else {
    // Already in the ring: from a seam before the cut it is written anew,
    // that seam back in the stage for the crossfade.
    const uint64_t back = std::min<uint64_t>(staged - (cut - FSeamBytes), FBufferSize);
    FWritePos = static_cast<uint32_t>((FWritePos + FBufferSize - back) % FBufferSize);
    FRingWritten -= back;
    const uint32_t first = std::min(FSeamBytes, FBufferSize - FWritePos);
    std::memcpy(FStage.get(), FMirror.get() + FWritePos, first);
    std::memcpy(FStage.get() + first, FMirror.get(), FSeamBytes - first);
    FStageLength = FSeamBytes;
  }
  FStreamIn = cut;
  FPassEnded = FPassCut = true;
  Refill();
}

uint32_t TcbDSMixerChannel::ReadStream(uint8_t* dest, uint32_t count) {
  uint32_t done = 0;
  while (done < count) {
    const bool wraps = WrapsAtPassEnd();
    const uint32_t hold = wraps ? FSeamBytes : 0;
    TopUpStage(count - done + hold);
    if (FPassEnded && wraps) {
      Wrap();
      continue;
    }
    uint32_t give = FPassEnded ? FStageLength : FStageLength - std::min(FStageLength, hold);
    give = std::min(give, count - done);
    if (give == 0) break;
    std::memcpy(dest + done, FStage.get(), give);
    std::memmove(FStage.get(), FStage.get() + give, FStageLength - give);
    FStageLength -= give;
    done += give;
  }
  return done;
}

double TcbDSMixerChannel::HeardPositionMs() const {
  if (!FReader) return 0.0;
  uint32_t cursor = 0;
  if (!FBuffer || !FPrefilled || FMarkCount == 0 || FBlockAlign == 0 || FSampleRate == 0 ||
      FBuffer->GetCurrentPosition(cursor) != kDSOk)
    return static_cast<double>(FReader->GetPosition()) / kUnitsPerMs;
  // A pause fading out is heard where it was pressed.
  if (FState == chPaused && FPauseSaved) cursor = FPauseCursor;
  // After a seek's fade-out the new stream is not reached yet: its start.
  const double heard = std::max(
      0.0, static_cast<double>(FRingWritten) - AheadOf(cursor) - static_cast<double>(FHoldSilence));
  const double frame = SourceFrameAt(heard);
  return std::clamp(frame * 1000.0 / FSampleRate, 0.0, static_cast<double>(std::max(FLength, 0)));
}

}  // namespace tvx
