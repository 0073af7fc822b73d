// The sound device on SDL2 audio: one SDL output device per ring, opened in
// the ring's own format (SDL converts for the hardware). SDL's callback thread
// copies from the ring at the play cursor and advances it; everything it shares
// with the UI thread is atomic. Made and used on the UI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "output/SoundDevice.h"

namespace tvx {

// Frames per SDL callback for a rate and a ring of ringFrames: 512 or 1024, so
// that the play cursor moves in steps of about 10 to 25 ms, halved down to no
// more than a quarter of the ring (16 at least). A callback as long as the ring
// or longer would wait on refills that the cursor's steps never leave room for.
uint16_t SdlCallbackFrames(uint32_t sampleRate, uint32_t ringFrames);

// Starts SDL's audio subsystem (only that) and makes the device for deviceId
// ("" = the default output). Fails with drNoDevice and SDL's own words as the
// reason when SDL has no usable audio driver.
TDeviceResult CreateSdlSoundDevice(const std::string& deviceId,
                                   std::unique_ptr<ISoundDevice>& device, std::string& reason);

// "" for the default output, then SDL's named output devices.
std::vector<std::string> SdlOutputDeviceNames();

}  // namespace tvx
