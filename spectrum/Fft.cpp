#include "spectrum/Fft.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "spectrum/CpuFeatures.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tvx {

namespace {

// Level l has 2 << l points, l being the ordinal of its TDCFFTSize.
constexpr int kLevels = 13;  // 2 ... 8192 points

// The factors one split-radix stage of n points needs, for k < n / 4:
// w1 = e^(-2 pi i k / n) and w3 = e^(-2 pi i 3k / n), as separate real and
// imaginary arrays so that the packed variant loads two k at once.
struct TStageTwiddles {
  std::vector<float> w1re, w1im, w3re, w3im;
};

struct TTables {
  TStageTwiddles stage[kLevels];
  std::vector<uint16_t> permutation[kLevels];  // bit reversal of n points

  TTables() {
    for (int level = 0; level < kLevels; ++level) {
      const int n = 2 << level;
      std::vector<uint16_t>& perm = permutation[level];
      perm.resize(n);
      const int bits = level + 1;
      for (int k = 0; k < n; ++k) {
        unsigned r = 0;
        for (int b = 0; b < bits; ++b) r |= ((k >> b) & 1u) << (bits - 1 - b);
        perm[k] = static_cast<uint16_t>(r);
      }
      TStageTwiddles& t = stage[level];
      const int quarter = n / 4;
      for (int k = 0; k < quarter; ++k) {
        const long double a = 2 * std::numbers::pi_v<long double> * k / n;
        t.w1re.push_back(static_cast<float>(std::cos(a)));
        t.w1im.push_back(static_cast<float>(-std::sin(a)));
        t.w3re.push_back(static_cast<float>(std::cos(3 * a)));
        t.w3im.push_back(static_cast<float>(-std::sin(3 * a)));
      }
    }
  }
};

const TTables& Tables() {
  static const TTables tables;
  return tables;
}

// One split-radix stage over n points (n >= 4).
// The first half becomes the even-numbered outputs' input, the third quarter
// the 4k+1 and the last quarter the 4k+3 outputs' inputs.
void StagePlain(TDCComplex* x, int n, const TStageTwiddles& w) {
  const int n2 = n / 2, n4 = n / 4;
  for (int k = 0; k < n4; ++k) {
    const TDCComplex a = x[k], b = x[k + n4], c = x[k + n2], d = x[k + n2 + n4];
    x[k] = {a.re + c.re, a.im + c.im};
    x[k + n4] = {b.re + d.re, b.im + d.im};
    const TDCComplex t1 = {a.re - c.re, a.im - c.im};
    const TDCComplex t2 = {b.re - d.re, b.im - d.im};
    const TDCComplex z1 = {t1.re + t2.im, t1.im - t2.re};  // t1 - i t2
    const TDCComplex z3 = {t1.re - t2.im, t1.im + t2.re};  // t1 + i t2
    x[k + n2] = {z1.re * w.w1re[k] - z1.im * w.w1im[k], z1.re * w.w1im[k] + z1.im * w.w1re[k]};
    x[k + n2 + n4] = {z3.re * w.w3re[k] - z3.im * w.w3im[k], z3.re * w.w3im[k] + z3.im * w.w3re[k]};
  }
}

#if defined(__SSE2__)
// Two k at a time. Every lane does what StagePlain does: x + (-y) and x - y
// round alike, and so do a*b + c*d and c*d + a*b.
void StageSse(TDCComplex* x, int n, const TStageTwiddles& w) {
  const int n2 = n / 2, n4 = n / 4;
  const __m128 negateIm = _mm_castsi128_ps(_mm_setr_epi32(0, INT32_MIN, 0, INT32_MIN));
  const __m128 negateRe = _mm_castsi128_ps(_mm_setr_epi32(INT32_MIN, 0, INT32_MIN, 0));
  auto pair = [](const float* v) {  // v[0], v[0], v[1], v[1]
    const __m128 two = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(v));
    return _mm_unpacklo_ps(two, two);
  };
  auto multiply = [&](__m128 z, __m128 wre, __m128 wim) {
    const __m128 swapped = _mm_shuffle_ps(z, z, _MM_SHUFFLE(2, 3, 0, 1));
    return _mm_add_ps(_mm_mul_ps(z, wre), _mm_xor_ps(_mm_mul_ps(swapped, wim), negateRe));
  };
  float* f = reinterpret_cast<float*>(x);
  for (int k = 0; k < n4; k += 2) {
    float* pa = f + 2 * k;
    float* pb = f + 2 * (k + n4);
    float* pc = f + 2 * (k + n2);
    float* pd = f + 2 * (k + n2 + n4);
    const __m128 a = _mm_loadu_ps(pa), b = _mm_loadu_ps(pb);
    const __m128 c = _mm_loadu_ps(pc), d = _mm_loadu_ps(pd);
    _mm_storeu_ps(pa, _mm_add_ps(a, c));
    _mm_storeu_ps(pb, _mm_add_ps(b, d));
    const __m128 t1 = _mm_sub_ps(a, c);
    const __m128 t2 = _mm_sub_ps(b, d);
    const __m128 s = _mm_xor_ps(_mm_shuffle_ps(t2, t2, _MM_SHUFFLE(2, 3, 0, 1)), negateIm);
    _mm_storeu_ps(pc, multiply(_mm_add_ps(t1, s), pair(&w.w1re[k]), pair(&w.w1im[k])));
    _mm_storeu_ps(pd, multiply(_mm_sub_ps(t1, s), pair(&w.w3re[k]), pair(&w.w3im[k])));
  }
}
#endif

// The transform of n = 2 << level points in place, outputs in bit-reversed
// order; level -1 is a single point.
template <bool kSse>
void SplitRadix(TDCComplex* x, int level, const TTables& tables) {
  if (level < 0 || level >= kLevels) return;
  if (level == 0) {
    const TDCComplex a = x[0], b = x[1];
    x[0] = {a.re + b.re, a.im + b.im};
    x[1] = {a.re - b.re, a.im - b.im};
    return;
  }
  const int n = 2 << level;
  const TStageTwiddles& w = tables.stage[level];
#if defined(__SSE2__)
  if (kSse && n >= 8)
    StageSse(x, n, w);
  else
#endif
    StagePlain(x, n, w);
  SplitRadix<kSse>(x, level - 1, tables);
  SplitRadix<kSse>(x + n / 2, level - 2, tables);
  SplitRadix<kSse>(x + n / 2 + n / 4, level - 2, tables);
}

}  // namespace

TDCFFT::TDCFFT()
    : FData(std::make_unique<TDCComplex[]>(kMaxPoints)),
      FWork(std::make_unique<TDCComplex[]>(kMaxPoints)) {
  Tables();
  SetVariant(PreferredFFTVariant(CpuFeatures()));
}

void TDCFFT::SetFFTSize(TDCFFTSize size) {
  if (size <= fts8192) FFFTSize = size;
}

void TDCFFT::SetVariant(TFFTVariant variant) {
  FVariant = RunnableFFTVariant(variant, CpuFeatures());
}

void TDCFFT::Clear() { std::fill_n(FData.get(), kMaxPoints, TDCComplex{}); }

void TDCFFT::Process() {
  const int level = FFFTSize;
  if (level >= kLevels) return;
  const int n = 2 << level;
  const TTables& tables = Tables();
  if (FVariant == fvSSE)
    SplitRadix<true>(FData.get(), level, tables);
  else
    SplitRadix<false>(FData.get(), level, tables);
  if (!ReOrder) return;
  const uint16_t* perm = tables.permutation[level].data();
  for (int k = 0; k < n; ++k) FWork[k] = FData[perm[k]];
  std::memcpy(FData.get(), FWork.get(), sizeof(TDCComplex) * n);
}

}  // namespace tvx
