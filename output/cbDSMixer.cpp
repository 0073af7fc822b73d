// The mixer that opens the sound device, and the channel's life: making and
// releasing its ring, opening a file, and the commands play, stop and seek.
// The ring's refill, the fades, the section loop, the position heard and the
// peek for the display live in the Channel*, SectionLoop and HeardPosition
// files beside this one.
#include "output/cbDSMixer.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "input/ReaderChain.h"
#include "output/SdlSoundDevice.h"

namespace tvx {

namespace {

std::string DeviceErrorText(TDeviceResult result, const std::string& reason) {
  if (result == TDeviceResult::drNoDevice)
    return "DSerror! No sound device could be opened" + (reason.empty() ? "." : ": " + reason);
  return reason.empty() ? "DSerror!" : "DSerror! " + reason;
}

}  // namespace

ESoundDeviceError::ESoundDeviceError(TDeviceResult result, const std::string& reason)
    : std::runtime_error(DeviceErrorText(result, reason)), Result(result), Reason(reason) {}

void RaiseOnDeviceFailure(TDeviceResult result, const std::string& reason) {
  if (result != TDeviceResult::drOk) throw ESoundDeviceError(result, reason);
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

void TcbDSMixer::OpenDevice() {
  if (FDevice) return;
  const std::vector<std::string>& ids = DeviceGuids();
  if (DeviceIndex < 0 || static_cast<size_t>(DeviceIndex) >= ids.size())
    throw std::out_of_range("List index out of bounds (" + std::to_string(DeviceIndex) + ")");
  std::string reason;
  std::unique_ptr<ISoundDevice> device;
  const TDeviceResult result =
      FFactory ? FFactory(ids[DeviceIndex], device, reason) : TDeviceResult::drNoDevice;
  RaiseOnDeviceFailure(
      result == TDeviceResult::drOk && !device ? TDeviceResult::drNoDevice : result, reason);
  FDevice = std::move(device);
}

ISoundDevice& TcbDSMixer::GetDirectSound() {
  OpenDevice();
  return *FDevice;
}

void TcbDSMixer::CloseDevice() {
  // A copy: a channel's FreeBuffer must not see the list change under it.
  const std::vector<TcbDSMixerChannel*> channels = FChannels;
  for (TcbDSMixerChannel* channel : channels) channel->FreeBuffer();
  FDevice.reset();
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
  ++FStreamStarts;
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
  const TDeviceResult result = device.CreateSoundBuffer(format, FBufferSize, FBuffer);
  if (result != TDeviceResult::drOk) FBuffer.reset();
  RaiseOnDeviceFailure(result, result == TDeviceResult::drOk ? std::string() : device.LastError());
  RaiseOnDeviceFailure(FBuffer->SetVolume(FVolume));
  RaiseOnDeviceFailure(FBuffer->SetPan(FPan));
}

void TcbDSMixerChannel::Stop() { StopRing(FadeMs > 0); }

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
  const TDeviceResult result = FBuffer->Play();
  if (result == TDeviceResult::drLost) {
    HandleBufferLost();
    return;
  }
  RaiseOnDeviceFailure(result);
  FState = chPlaying;
  FTimer->SetEnabled(true);
  // A section end set behind the reader while paused ends the pass now.
  CutPassBehindReader();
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
  if (FBuffer) RaiseOnDeviceFailure(FBuffer->SetVolume(hundredthsDb));
}

}  // namespace tvx
