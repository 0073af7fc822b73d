// Element access shared by the enhancers and the spectrum analyser: reads and
// writes of little-endian 8, 16, 24 and 32-bit PCM and 32-bit float elements,
// clamps to an element's range, and rounding to nearest with ties to even.
// Plain functions without state, safe on any thread.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace tvx {

inline constexpr int32_t kInt24Min = -8388608;
inline constexpr int32_t kInt24Max = 8388607;
// The enhancers clamp 32-bit integers symmetrically: -2147483648 is never
// written.
inline constexpr int32_t kInt32SymMax = 2147483647;

// Round to nearest, ties to even, under the default rounding mode. The caller
// keeps v well inside the 64-bit range (every caller's values are bounded by
// their element format).
inline int64_t RoundHalfEven(double v) {
#if defined(__SSE2__) && defined(__x86_64__)
  return _mm_cvtsd_si64(_mm_set_sd(v));
#else
  return std::llrint(v);
#endif
}

// a x b rounded to nearest, ties to even, as the exact product would round:
// the double product is at most half an ulp away from it, and that changes the
// rounding only where it lands exactly on a half. There the product's own
// error, exact by a fused multiply-add, says which side the exact value lies.
inline int64_t RoundProductHalfEven(double a, double b) {
  const double p = a * b;
  const int64_t r = RoundHalfEven(p);
  const double d = p - static_cast<double>(r);  // exact for |p| < 2^52
  if (d == 0.5 || d == -0.5) [[unlikely]] {
    const double error = std::fma(a, b, -p);
    if (d == 0.5 && error > 0) return r + 1;
    if (d == -0.5 && error < 0) return r - 1;
  }
  return r;
}

inline int32_t ClampInt(int64_t v, int32_t lo, int32_t hi) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, lo, hi));
}

// 8-bit elements are unsigned with 128 as silence; these take and give the
// signed value (byte - 128).
inline int32_t ReadU8(const uint8_t* p) { return static_cast<int32_t>(*p) - 128; }
inline void WriteU8(uint8_t* p, int64_t v) {
  *p = static_cast<uint8_t>(ClampInt(v, -128, 127) + 128);
}

inline int16_t ReadS16(const uint8_t* p) {
  return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}
inline void WriteS16(uint8_t* p, int64_t v) {
  const auto u = static_cast<uint16_t>(ClampInt(v, -32768, 32767));
  p[0] = static_cast<uint8_t>(u);
  p[1] = static_cast<uint8_t>(u >> 8);
}

// 24-bit elements: three bytes, low byte first, sign-extended on reading.
inline int32_t ReadS24(const uint8_t* p) {
  const uint32_t u = p[0] | (p[1] << 8) | (static_cast<uint32_t>(p[2]) << 16);
  return static_cast<int32_t>(u << 8) >> 8;
}
inline void WriteS24(uint8_t* p, int64_t v) {
  const auto u = static_cast<uint32_t>(ClampInt(v, kInt24Min, kInt24Max));
  p[0] = static_cast<uint8_t>(u);
  p[1] = static_cast<uint8_t>(u >> 8);
  p[2] = static_cast<uint8_t>(u >> 16);
}

inline uint32_t ReadU32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void WriteU32(uint8_t* p, uint32_t u) {
  p[0] = static_cast<uint8_t>(u);
  p[1] = static_cast<uint8_t>(u >> 8);
  p[2] = static_cast<uint8_t>(u >> 16);
  p[3] = static_cast<uint8_t>(u >> 24);
}
inline int32_t ReadS32(const uint8_t* p) { return static_cast<int32_t>(ReadU32(p)); }
// Clamped to -2147483647 ... 2147483647.
inline void WriteS32(uint8_t* p, int64_t v) {
  WriteU32(p, static_cast<uint32_t>(ClampInt(v, -kInt32SymMax, kInt32SymMax)));
}
inline float ReadF32(const uint8_t* p) { return std::bit_cast<float>(ReadU32(p)); }
inline void WriteF32(uint8_t* p, float v) { WriteU32(p, std::bit_cast<uint32_t>(v)); }

// Whole runs of 24-bit elements, for building and checking packed buffers;
// PackS24 clamps each value to the 24-bit range.
void PackS24(const int32_t* samples, size_t count, uint8_t* bytes);
void UnpackS24(const uint8_t* bytes, size_t count, int32_t* samples);

}  // namespace tvx
