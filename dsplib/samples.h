// Sample arithmetic shared by the converter and the stretch engines:
// conversion of 16-bit samples to and from floats at full scale 32768 (by the
// rule of round16.h), and SoundTouch's format limits. Private to dsplib;
// callers outside use audiodsp.h.
#pragma once

#include <cstdint>

#include "dsplib/round16.h"

namespace tvx::dsp {

// What SoundTouch takes: it refuses rates above 192 kHz, and its anti-alias
// filter asserts fewer than 16 channels (though its buffers take 16).
constexpr int32_t kSoundTouchMaxRate = 192000;  // Hz
constexpr int32_t kSoundTouchMaxChannels = 15;

// A float sample (full scale +-1.0) to 16 bits: times 32768, rounded, clipped.
inline int16_t FloatTo16(float x) { return RoundClip16(static_cast<double>(x) * 32768.0); }

inline float Int16ToFloat(int16_t s) { return static_cast<float>(s) * (1.0f / 32768.0f); }

// Float buffer <-> 16-bit buffer, n samples (not frames).
inline void ToFloat(const int16_t* in, float* out, int64_t n) {
  for (int64_t i = 0; i < n; ++i) out[i] = Int16ToFloat(in[i]);
}
inline void ToInt16Plain(const float* in, int16_t* out, int64_t n) {
  for (int64_t i = 0; i < n; ++i) out[i] = FloatTo16(in[i]);
}
// The same conversion, byte for byte, on the widest path the processor has
// (read once); every engine output block goes through it.
void ToInt16(const float* in, int16_t* out, int64_t n);

}  // namespace tvx::dsp
