// The one rule by which the engine makes a 16-bit sample of a value at full
// scale 32768: the DSP library's conversions and the processing chain's float
// path round by it, so a sample comes out the same whichever stage made it.
// Pure; any thread.
#pragma once

#include <cstdint>

namespace tvx::dsp {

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

}  // namespace tvx::dsp
