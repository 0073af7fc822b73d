// Sample arithmetic shared by the converter and the SoundTouch wrappers:
// conversion of 16-bit samples to and from floats at full scale 32768, and
// SoundTouch's format limits. Private to dsplib; callers outside use
// audiodsp.h.
#pragma once

#include <cstdint>

namespace tvx::dsp {

// What SoundTouch takes: it refuses rates above 192 kHz, and its anti-alias
// filter asserts fewer than 16 channels (though its buffers take 16).
constexpr int32_t kSoundTouchMaxRate = 192000;  // Hz
constexpr int32_t kSoundTouchMaxChannels = 15;

// v rounded to the nearest integer, ties to even, clipped to -32768 ... 32767;
// NaN gives 0. Independent of the floating-point rounding mode, so the result
// is the same on every thread and build.
inline int16_t RoundClip16(double v) {
  if (!(v > -32768.0)) return v != v ? 0 : -32768;  // v != v: NaN
  if (!(v < 32767.0)) return 32767;
  const int32_t t = static_cast<int32_t>(v);  // toward zero; |v| < 32768 here
  const double f = v - t;                     // exact: both fit in 53 bits
  const int32_t odd = t & 1;
  return static_cast<int16_t>(t + (f > 0.5) - (f < -0.5) + ((f == 0.5) & odd) -
                              ((f == -0.5) & odd));
}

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
