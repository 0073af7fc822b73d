#include "output/SdlSoundDevice.h"

#include <SDL2/SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace tvx {
namespace {

extern "C" void DropAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

// ALSA prints its own failures straight to stderr, many lines for a machine
// without a sound card; SDL's error, which the user sees, already says why.
// SDL loads the library by name, so this is the instance SDL will use.
void QuietAlsa() {
  static const bool done = [] {
    using THandler = void (*)(const char*, int, const char*, int, const char*, ...);
    if (void* alsa = dlopen("libasound.so.2", RTLD_LAZY))
      if (auto set = reinterpret_cast<int (*)(THandler)>(dlsym(alsa, "snd_lib_error_set_handler")))
        set(&DropAlsaMessage);
    return true;
  }();
  (void)done;
}

// Holds one reference to SDL's audio subsystem (SDL counts them), so that a
// ring can outlive the device object that made it.
bool InitAudio(std::string& reason) {
  // The engine must not take SIGINT and SIGTERM away from the front end.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  QuietAlsa();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) return true;
  reason = SDL_GetError();
  return false;
}

class TSdlSoundBuffer final : public ISoundBuffer {
 public:
  static TDeviceResult Create(const std::string& deviceId, const WAVEFORMATEX& format,
                              uint32_t bytes, std::unique_ptr<ISoundBuffer>& buffer,
                              std::string& reason);
  ~TSdlSoundBuffer() override;

  TDeviceResult Play() override;
  TDeviceResult Stop() override;
  TDeviceResult GetCurrentPosition(uint32_t& playCursor) override;
  TDeviceResult SetCurrentPosition(uint32_t offset) override;
  TDeviceResult Lock(uint32_t offset, uint32_t count, uint8_t*& region) override;
  void Unlock(uint8_t* region, uint32_t count) override;
  TDeviceResult SetVolume(int32_t hundredthsDb) override;
  TDeviceResult SetPan(int32_t pan) override;

 private:
  TSdlSoundBuffer(const WAVEFORMATEX& format, uint32_t bytes);
  static void SDLCALL Callback(void* userdata, Uint8* stream, int len);
  void Fill(uint8_t* out, uint32_t len);
  void ApplyGains(uint8_t* out, uint32_t len) const;
  bool Lost() const { return SDL_GetAudioDeviceStatus(FDevice) == SDL_AUDIO_STOPPED; }
  void PublishGains();

  // Fixed at creation.
  const uint32_t FSize;  // ring bytes
  const uint16_t FChannels;
  const uint16_t FBits;
  std::unique_ptr<uint8_t[]> FRing;
  // What Lock hands out: the writer fills it at leisure, and Unlock copies the
  // region into the ring under SDL's device lock. When the writer falls behind
  // (an underrun on a busy machine), the callback may be reading exactly the
  // bytes being refilled; the lock keeps the two apart without the callback
  // taking any lock of ours (SDL holds it around every callback).
  std::unique_ptr<uint8_t[]> FStage;
  SDL_AudioDeviceID FDevice = 0;

  // UI thread only.
  int32_t FVolume = 0;
  int32_t FPan = 0;

  // Shared with SDL's callback thread: atomics only.
  std::atomic<uint32_t> FCursor{0};    // next ring byte to hand to SDL
  std::atomic<bool> FUnity{true};      // volume 0 and pan 0: copy bytes verbatim
  std::atomic<float> FGainLeft{1.0f};  // also the gain of a mono ring
  std::atomic<float> FGainRight{1.0f};
  static_assert(std::atomic<float>::is_always_lock_free);
  static_assert(std::atomic<uint32_t>::is_always_lock_free);
};

TSdlSoundBuffer::TSdlSoundBuffer(const WAVEFORMATEX& format, uint32_t bytes)
    : FSize(bytes),
      FChannels(format.nChannels),
      FBits(format.wBitsPerSample),
      FRing(std::make_unique<uint8_t[]>(bytes)),
      FStage(std::make_unique<uint8_t[]>(bytes)) {
  std::memset(FRing.get(), FBits == 8 ? 128 : 0, bytes);
}

TDeviceResult TSdlSoundBuffer::Create(const std::string& deviceId, const WAVEFORMATEX& format,
                                      uint32_t bytes, std::unique_ptr<ISoundBuffer>& buffer,
                                      std::string& reason) {
  if (bytes == 0) {
    reason = "a ring of no bytes";
    return TDeviceResult::drFailed;
  }
  if ((format.wBitsPerSample != 8 && format.wBitsPerSample != 16) || format.nChannels < 1 ||
      format.nChannels > 8 || format.nSamplesPerSec == 0 || format.nSamplesPerSec > 0x7fffffff) {
    reason = "no 8- or 16-bit PCM of 1 to 8 channels";
    return TDeviceResult::drFailed;
  }
  if (!InitAudio(reason)) return TDeviceResult::drNoDevice;
  std::unique_ptr<TSdlSoundBuffer> ring(new TSdlSoundBuffer(format, bytes));
  SDL_AudioSpec want{};
  SDL_AudioSpec have{};
  want.freq = static_cast<int>(format.nSamplesPerSec);
  want.format = format.wBitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
  want.channels = static_cast<Uint8>(format.nChannels);
  want.samples = SdlCallbackFrames(format.nSamplesPerSec, bytes / format.nBlockAlign);
  want.callback = &TSdlSoundBuffer::Callback;
  want.userdata = ring.get();
  // No changes allowed: SDL converts to whatever the hardware takes, and the
  // callback always sees the ring's own format.
  ring->FDevice =
      SDL_OpenAudioDevice(deviceId.empty() ? nullptr : deviceId.c_str(), 0, &want, &have, 0);
  if (ring->FDevice == 0) {
    reason = SDL_GetError();
    return TDeviceResult::drNoDevice;  // the destructor gives the subsystem reference back
  }
  buffer = std::move(ring);
  return TDeviceResult::drOk;
}

TSdlSoundBuffer::~TSdlSoundBuffer() {
  if (FDevice) SDL_CloseAudioDevice(FDevice);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

TDeviceResult TSdlSoundBuffer::Play() {
  if (Lost()) return TDeviceResult::drLost;
  SDL_PauseAudioDevice(FDevice, 0);
  return TDeviceResult::drOk;
}

TDeviceResult TSdlSoundBuffer::Stop() {
  // Returns once the callback is not running, so the cursor stands still.
  SDL_PauseAudioDevice(FDevice, 1);
  return TDeviceResult::drOk;
}

TDeviceResult TSdlSoundBuffer::GetCurrentPosition(uint32_t& playCursor) {
  playCursor = FCursor.load(std::memory_order_acquire);
  return TDeviceResult::drOk;
}

TDeviceResult TSdlSoundBuffer::SetCurrentPosition(uint32_t offset) {
  if (offset >= FSize) return TDeviceResult::drFailed;
  // SDL's device lock keeps the callback out while the cursor jumps.
  SDL_LockAudioDevice(FDevice);
  FCursor.store(offset, std::memory_order_release);
  SDL_UnlockAudioDevice(FDevice);
  return TDeviceResult::drOk;
}

TDeviceResult TSdlSoundBuffer::Lock(uint32_t offset, uint32_t count, uint8_t*& region) {
  region = nullptr;
  if (count == 0 || offset >= FSize || count > FSize - offset) return TDeviceResult::drFailed;
  if (Lost()) return TDeviceResult::drLost;
  region = FStage.get() + offset;
  return TDeviceResult::drOk;
}

void TSdlSoundBuffer::Unlock(uint8_t* region, uint32_t count) {
  if (!region || region < FStage.get() || region >= FStage.get() + FSize) return;
  const uint32_t offset = static_cast<uint32_t>(region - FStage.get());
  count = std::min(count, FSize - offset);
  SDL_LockAudioDevice(FDevice);
  std::memcpy(FRing.get() + offset, region, count);
  SDL_UnlockAudioDevice(FDevice);
}

TDeviceResult TSdlSoundBuffer::SetVolume(int32_t hundredthsDb) {
  if (hundredthsDb > kVolumeMax || hundredthsDb < kVolumeMin) return TDeviceResult::drFailed;
  FVolume = hundredthsDb;
  PublishGains();
  return TDeviceResult::drOk;
}

TDeviceResult TSdlSoundBuffer::SetPan(int32_t pan) {
  if (pan < kPanLeft || pan > kPanRight) return TDeviceResult::drFailed;
  FPan = pan;
  PublishGains();
  return TDeviceResult::drOk;
}

void TSdlSoundBuffer::PublishGains() {
  double left = 1.0, right = 1.0;
  if (FChannels == 2)
    StereoGains(FVolume, FPan, left, right);
  else
    left = right = VolumeToGain(FVolume);  // a mono ring has no sides to pan
  FGainLeft.store(static_cast<float>(left), std::memory_order_relaxed);
  FGainRight.store(static_cast<float>(right), std::memory_order_relaxed);
  FUnity.store(left == 1.0 && right == 1.0, std::memory_order_release);
}

// SDL's callback thread: copies and scales, nothing else.
void SDLCALL TSdlSoundBuffer::Callback(void* userdata, Uint8* stream, int len) {
  if (len > 0) static_cast<TSdlSoundBuffer*>(userdata)->Fill(stream, static_cast<uint32_t>(len));
}

void TSdlSoundBuffer::Fill(uint8_t* out, uint32_t len) {
  uint32_t pos = FCursor.load(std::memory_order_relaxed);
  uint8_t* dest = out;
  uint32_t left = len;
  while (left > 0) {
    const uint32_t n = std::min(left, FSize - pos);
    std::memcpy(dest, FRing.get() + pos, n);
    dest += n;
    left -= n;
    pos += n;
    if (pos == FSize) pos = 0;
  }
  if (!FUnity.load(std::memory_order_acquire)) ApplyGains(out, len);
  FCursor.store(pos, std::memory_order_release);
}

void TSdlSoundBuffer::ApplyGains(uint8_t* out, uint32_t len) const {
  const float gains[2] = {FGainLeft.load(std::memory_order_relaxed),
                          FGainRight.load(std::memory_order_relaxed)};
  const uint32_t channels = FChannels;
  if (FBits == 8) {
    for (uint32_t i = 0; i < len; ++i) {
      const float g = channels == 2 ? gains[i & 1] : gains[0];
      out[i] = static_cast<uint8_t>(128 + std::lrint((out[i] - 128) * g));
    }
    return;
  }
  const uint32_t samples = len / 2;
  for (uint32_t i = 0; i < samples; ++i) {
    const float g = channels == 2 ? gains[i & 1] : gains[0];
    int16_t s;
    std::memcpy(&s, out + 2 * i, 2);
    s = static_cast<int16_t>(std::lrint(s * g));
    std::memcpy(out + 2 * i, &s, 2);
  }
}

class TSdlSoundDevice final : public ISoundDevice {
 public:
  explicit TSdlSoundDevice(std::string deviceId) : FDeviceId(std::move(deviceId)) {}
  ~TSdlSoundDevice() override { SDL_QuitSubSystem(SDL_INIT_AUDIO); }

  TDeviceResult CreateSoundBuffer(const WAVEFORMATEX& format, uint32_t bytes,
                                  std::unique_ptr<ISoundBuffer>& buffer) override {
    FLastError.clear();
    return TSdlSoundBuffer::Create(FDeviceId, format, bytes, buffer, FLastError);
  }
  std::string LastError() const override { return FLastError; }

 private:
  std::string FDeviceId;
  std::string FLastError;
};

}  // namespace

uint16_t SdlCallbackFrames(uint32_t sampleRate, uint32_t ringFrames) {
  // The larger of 512 and 1024 frames that lasts no more than 25 ms: every
  // callback wakes a thread, so fewer of them cost less.
  uint16_t frames = uint64_t{sampleRate} * 25 >= 1024 * 1000 ? 1024 : 512;
  while (frames > 16 && frames > ringFrames / 4) frames /= 2;
  return frames;
}

TDeviceResult CreateSdlSoundDevice(const std::string& deviceId,
                                   std::unique_ptr<ISoundDevice>& device, std::string& reason) {
  if (!InitAudio(reason)) return TDeviceResult::drNoDevice;
  device = std::make_unique<TSdlSoundDevice>(deviceId);
  return TDeviceResult::drOk;
}

void EndSoundThread() { SDL_TLSCleanup(); }

std::vector<std::string> SdlOutputDeviceNames() {
  std::vector<std::string> names{""};
  std::string reason;
  if (!InitAudio(reason)) return names;
  const int count = SDL_GetNumAudioDevices(0);
  for (int i = 0; i < count; ++i)
    if (const char* name = SDL_GetAudioDeviceName(i, 0)) names.emplace_back(name);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return names;
}

}  // namespace tvx
