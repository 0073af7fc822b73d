// The narrow sound-device interface the mixer and the streaming channel play
// through: a device that makes looping rings of PCM, and the ring itself with
// its play cursor. Every call says how it came out (TDeviceResult), which the
// mixer and the channel turn into ESoundDeviceError; drLost tells a ring whose
// device went away from every other failure. Implemented on SDL2 (SdlSoundDevice) and
// by a hand-driven fake for tests (FakeSoundDevice). Called on the UI thread;
// an implementation's own playback thread touches only what it documents.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "input/WaveFormat.h"

namespace tvx {

// How a device call came out.
enum class TDeviceResult : uint8_t {
  drOk,
  drFailed,    // refused: a bad argument or format, or the platform failed
  drNoDevice,  // no output device could be opened; the platform's words say why
  drLost,      // the ring went away with its device: it must be released
};

// Volume in hundredths of a decibel: 0 full level, kVolumeMin silent.
constexpr int32_t kVolumeMax = 0;
constexpr int32_t kVolumeMin = -10000;
// Pan in hundredths of a decibel taken off one side: kPanLeft silences the
// right channel, kPanRight the left one, 0 is the centre.
constexpr int32_t kPanLeft = -10000;
constexpr int32_t kPanRight = 10000;

// Linear gain of a level in hundredths of a decibel: 10^(v/2000); exactly 1 at
// 0 and exactly 0 at kVolumeMin and below.
double VolumeToGain(int32_t hundredthsDb);
// The left and right gains of a volume and a pan: the pan attenuates the
// opposite side by its own amount (pan 500 takes 5 dB off the left).
void StereoGains(int32_t volume, int32_t pan, double& left, double& right);

// One looping ring of PCM, played from its play cursor.
class ISoundBuffer {
 public:
  virtual ~ISoundBuffer() = default;

  // Starts (or resumes) looping playback from the play cursor.
  virtual TDeviceResult Play() = 0;
  // Halts playback where it stands; the cursor keeps its place.
  virtual TDeviceResult Stop() = 0;
  // The play cursor: byte offset in [0, ring size) of the next byte to play.
  // Every byte before it (going round) has gone to the device.
  virtual TDeviceResult GetCurrentPosition(uint32_t& playCursor) = 0;
  virtual TDeviceResult SetCurrentPosition(uint32_t offset) = 0;
  // Hands out the ring's memory for [offset, offset + count), which must not
  // run past the end of the ring. Writing there while the ring plays is safe as
  // long as the cursor is not inside the region. Unlock publishes the bytes
  // to the playing side; it is called once for every successful Lock.
  virtual TDeviceResult Lock(uint32_t offset, uint32_t count, uint8_t*& region) = 0;
  virtual void Unlock(uint8_t* region, uint32_t count) = 0;
  virtual TDeviceResult SetVolume(int32_t hundredthsDb) = 0;
  virtual TDeviceResult SetPan(int32_t pan) = 0;
};

// A device that makes rings. CreateSoundBuffer's format is the PCM the ring
// holds (8-bit unsigned or 16-bit signed, 1 or 2 channels).
class ISoundDevice {
 public:
  virtual ~ISoundDevice() = default;

  virtual TDeviceResult CreateSoundBuffer(const WAVEFORMATEX& format, uint32_t bytes,
                                          std::unique_ptr<ISoundBuffer>& buffer) = 0;
  // Why the last failing call of this device or of one of its rings failed,
  // when the platform says; empty otherwise.
  virtual std::string LastError() const = 0;
};

}  // namespace tvx
