#include "dsplib/samples.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TVX_SAMPLES_SSE41 1
#endif

namespace tvx::dsp {

#ifdef TVX_SAMPLES_SSE41
namespace {

// Four samples at a time with the rounding given in the instruction itself, so
// the result does not depend on the thread's rounding mode either. Scaling by
// 32768 is exact in float (a power of two) short of overflow, and an
// overflow to infinity is clipped like any other large value, so this matches
// FloatTo16's double arithmetic exactly.
__attribute__((target("sse4.1"))) void ToInt16Sse41(const float* in, int16_t* out, int64_t n) {
  const __m128 scale = _mm_set1_ps(32768.0f);
  const __m128 lo = _mm_set1_ps(-32768.0f);
  const __m128 hi = _mm_set1_ps(32767.0f);
  int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m128 a = _mm_loadu_ps(in + i);
    __m128 b = _mm_loadu_ps(in + i + 4);
    // NaN becomes 0 before the clamps, which would otherwise pick a bound.
    a = _mm_and_ps(a, _mm_cmpord_ps(a, a));
    b = _mm_and_ps(b, _mm_cmpord_ps(b, b));
    a = _mm_min_ps(_mm_max_ps(_mm_mul_ps(a, scale), lo), hi);
    b = _mm_min_ps(_mm_max_ps(_mm_mul_ps(b, scale), lo), hi);
    a = _mm_round_ps(a, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    b = _mm_round_ps(b, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    // In range after the clamps, so the saturating pack changes nothing.
    const __m128i packed = _mm_packs_epi32(_mm_cvttps_epi32(a), _mm_cvttps_epi32(b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), packed);
  }
  ToInt16Plain(in + i, out + i, n - i);
}

const bool kHaveSse41 = [] {
  __builtin_cpu_init();  // may run before libgcc's own constructor
  return __builtin_cpu_supports("sse4.1") != 0;
}();

}  // namespace
#endif

void ToInt16(const float* in, int16_t* out, int64_t n) {
#ifdef TVX_SAMPLES_SSE41
  if (kHaveSse41) return ToInt16Sse41(in, out, n);
#endif
  ToInt16Plain(in, out, n);
}

}  // namespace tvx::dsp
