// The BPM detector behind NewBPM, on SoundTouch's BPMDetect. 16-bit frames are
// converted to floats through one buffer per handle, in chunks, so BPM_write
// allocates nothing on our side. Kept apart from the stretcher so that another
// estimator can stand behind the same four calls.

#include <soundtouch/BPMDetect.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "dsplib/audiodsp.h"
#include "dsplib/samples.h"

namespace tvx::dsp {
namespace {

class TBeatDetector {
 public:
  static constexpr int32_t kChunkFrames = 4096;
  static constexpr int32_t kMinRate = 8000;  // Hz; BPMDetect refuses lower rates

  static bool Accepts(int32_t channels, int32_t rate) {
    return channels >= 1 && channels <= kSoundTouchMaxChannels && rate >= kMinRate &&
           rate <= kSoundTouchMaxRate;
  }

  TBeatDetector(int32_t channels, int32_t rate)
      : FDetector(channels, rate),
        FChannels(channels),
        FBuffer(std::make_unique<float[]>(static_cast<size_t>(kChunkFrames) * channels)) {}

  void Write(const int16_t* samples, int32_t frames) {
    if (!samples) return;
    while (frames > 0) {
      const int32_t n = std::min(frames, kChunkFrames);
      ToFloat(samples, FBuffer.get(), int64_t{n} * FChannels);
      FDetector.inputSamples(FBuffer.get(), n);
      samples += static_cast<size_t>(n) * FChannels;
      frames -= n;
    }
  }

  float Value() {
    const float bpm = FDetector.getBpm();
    return std::isfinite(bpm) && bpm > 0.0f ? bpm : 0.0f;
  }

 private:
  soundtouch::BPMDetect FDetector;
  const int32_t FChannels;
  std::unique_ptr<float[]> FBuffer;  // kChunkFrames frames
};

}  // namespace
}  // namespace tvx::dsp

using tvx::dsp::TBeatDetector;

// NULL for a format the detector cannot analyse; the other calls ignore a NULL
// handle, and BPM_value gives 0 ("none found") for it.
extern "C" void* NewBPM(int32_t channels, int32_t sampleRate) {
  if (!TBeatDetector::Accepts(channels, sampleRate)) return nullptr;
  try {
    return new TBeatDetector(channels, sampleRate);
  } catch (...) {
    return nullptr;
  }
}

extern "C" void BPM_write(void* bpm, const int16_t* samples, int32_t frames) {
  if (!bpm) return;
  try {
    static_cast<TBeatDetector*>(bpm)->Write(samples, frames);
  } catch (...) {
  }
}

extern "C" float BPM_value(void* bpm) {
  if (!bpm) return 0.0f;
  try {
    return static_cast<TBeatDetector*>(bpm)->Value();
  } catch (...) {
    return 0.0f;
  }
}

extern "C" void DeleteBPM(void* bpm) { delete static_cast<TBeatDetector*>(bpm); }
