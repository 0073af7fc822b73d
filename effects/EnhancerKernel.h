// The enhancers' block filter, private to effects/. The same source is built
// twice: into Enhancer.cpp for any processor, and into EnhancerFma.cpp
// with fused multiply-add instructions enabled; TDCEnhancer picks one once.
// Both round every fused update once (std::fma), so they give identical bytes.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/dspUtils.h"

#if defined(__FMA__)
#include <immintrin.h>
#endif

namespace tvx::enhancer {

// One block filter call: frames whole frames of channels interleaved elements
// of bits width, filtered in place against the state arrays (one entry per
// channel) with gain[c] for channel c.
struct TFilterJob {
  uint8_t* block;
  int32_t frames;
  uint8_t bits;      // 8, 16, 24 or 32
  bool isFloat;      // with 32 bits
  uint8_t channels;  // 1 ... 10
  bool highTap;      // add the high-pass output (treble) instead of the low-pass (bass)
  float coefficient;
  const double* gain;
  float* low;
  float* band;
  float* high;
};

void FilterBlockPlain(const TFilterJob& job);
// Only on a processor with FMA: built with its instructions.
void FilterBlockFma(const TFilterJob& job);

// Internal linkage on purpose: each translation unit keeps its own copy,
// compiled with its own instruction set.
namespace {

// Element formats: Raw reads the stored value, X is what enters the filter,
// Write stores the element with the correction tap * gain.
template <size_t kWidth, auto kRead, auto kWrite>
struct TIntElement {
  static constexpr size_t kBytes = kWidth;
  static int32_t Raw(const uint8_t* p) { return kRead(p); }
  static double X(int32_t raw) { return raw; }
  static void Write(uint8_t* p, int32_t raw, float tap, double gain) {
    kWrite(p, raw + RoundProductHalfEven(tap, gain));
  }
};
using TU8 = TIntElement<1, ReadU8, WriteU8>;
using TS16 = TIntElement<2, ReadS16, WriteS16>;
using TS24 = TIntElement<3, ReadS24, WriteS24>;

// The filter runs on a 16-bit scale: the correction is rounded there and a
// whole multiple of 32768 is added, the sum formed in 64 bits.
struct TS32 {
  static constexpr size_t kBytes = 4;
  static int32_t Raw(const uint8_t* p) { return ReadS32(p); }
  static double X(int32_t raw) { return raw / 32768.0; }
  static void Write(uint8_t* p, int32_t raw, float tap, double gain) {
    WriteS32(p, raw + RoundProductHalfEven(tap, gain) * 32768);
  }
};

// Floats are never clamped; sample + e in extended precision.
struct TF32 {
  static constexpr size_t kBytes = 4;
  static float Raw(const uint8_t* p) { return ReadF32(p); }
  static double X(float raw) { return raw; }
  static void Write(uint8_t* p, float raw, float tap, double gain) {
    const long double e = static_cast<long double>(tap) * static_cast<long double>(gain);
    WriteF32(p, static_cast<float>(static_cast<long double>(raw) + e));
  }
};

#if defined(__FMA__)
// Two neighbouring elements of a frame, read and written lane by lane.
template <class TFormat>
struct TPairIo {
  decltype(TFormat::Raw(nullptr)) raw0, raw1;

  __m128d Load(const uint8_t* p) {
    raw0 = TFormat::Raw(p);
    raw1 = TFormat::Raw(p + TFormat::kBytes);
    return _mm_setr_pd(TFormat::X(raw0), TFormat::X(raw1));
  }
  void Store(uint8_t* p, __m128 tap, __m128d gain) const {
    TFormat::Write(p, raw0, _mm_cvtss_f32(tap), _mm_cvtsd_f64(gain));
    TFormat::Write(p + TFormat::kBytes, raw1, _mm_cvtss_f32(_mm_shuffle_ps(tap, tap, 1)),
                   _mm_cvtsd_f64(_mm_unpackhi_pd(gain, gain)));
  }
};

// The player's format, both lanes at once: the same rounding as TS16::Write
// (RoundProductHalfEven, lane by lane without a branch), and the saturating
// pack is the clamp to -32768 ... 32767. The correction is held to +-2^30
// first (far beyond any clamp) so that the conversion to 32 bits cannot
// overflow.
template <>
struct TPairIo<TS16> {
  __m128i raw;

  __m128d Load(const uint8_t* p) {
    int32_t two;
    std::memcpy(&two, p, sizeof two);
    raw = _mm_cvtepi16_epi32(_mm_cvtsi32_si128(two));
    return _mm_cvtepi32_pd(raw);
  }
  void Store(uint8_t* p, __m128 tap, __m128d gain) const {
    const __m128d limit = _mm_set1_pd(1073741824.0);
    const __m128d half = _mm_set1_pd(0.5);
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d zero = _mm_setzero_pd();
    const __m128d wide = _mm_cvtps_pd(tap);
    __m128d e = _mm_mul_pd(wide, gain);
    const __m128d error = _mm_fmsub_pd(wide, gain, e);
    e = _mm_max_pd(_mm_min_pd(e, limit), _mm_sub_pd(zero, limit));
    __m128d r = _mm_round_pd(e, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    // A product that landed on a half goes the way of the exact product.
    const __m128d d = _mm_sub_pd(e, r);
    const __m128d up = _mm_and_pd(_mm_cmpeq_pd(d, half), _mm_cmpgt_pd(error, zero));
    const __m128d down =
        _mm_and_pd(_mm_cmpeq_pd(d, _mm_sub_pd(zero, half)), _mm_cmplt_pd(error, zero));
    r = _mm_sub_pd(_mm_add_pd(r, _mm_and_pd(up, one)), _mm_and_pd(down, one));
    const __m128i sum = _mm_add_epi32(raw, _mm_cvtpd_epi32(r));
    const int32_t two = _mm_cvtsi128_si32(_mm_packs_epi32(sum, sum));
    std::memcpy(p, &two, sizeof two);
  }
};

// Two channels in the lanes of one register: per lane the same operations as
// RunChannels below (a fused multiply-add rounds once, the conversions round
// to nearest), without the compiler shuffling between scalar and packed forms
// on the dependency chain.
template <class TFormat, bool kHighTap>
void RunPair(const TFilterJob& job, int first) {
  __m128 low = _mm_setr_ps(job.low[first], job.low[first + 1], 0, 0);
  __m128 band = _mm_setr_ps(job.band[first], job.band[first + 1], 0, 0);
  __m128 high = _mm_setr_ps(job.high[first], job.high[first + 1], 0, 0);
  const __m128 c = _mm_set1_ps(job.coefficient);
  const __m128d gain = _mm_setr_pd(job.gain[first], job.gain[first + 1]);
  const size_t frameBytes = job.channels * TFormat::kBytes;
  const int32_t frames = job.frames;
  uint8_t* p = job.block + first * TFormat::kBytes;
  TPairIo<TFormat> io;
  for (int32_t n = 0; n < frames; ++n, p += frameBytes) {
    const __m128d x = io.Load(p);
    const __m128d previousBand = _mm_cvtps_pd(band);
    low = _mm_fmadd_ps(c, band, low);
    high = _mm_cvtpd_ps(_mm_sub_pd(_mm_sub_pd(x, _mm_cvtps_pd(low)), previousBand));
    band = _mm_fmadd_ps(c, high, band);
    io.Store(p, kHighTap ? high : low, gain);
  }
  auto store = [first](__m128 lanes, float* state) {
    float out[4];
    _mm_storeu_ps(out, lanes);
    state[first] = out[0];
    state[first + 1] = out[1];
  };
  store(low, job.low);
  store(band, job.band);
  store(high, job.high);
}
#endif

// K channels from first on, side by side: the recurrence of one channel is a
// chain of dependent roundings, so running two chains at once is what keeps
// the processor busy.
template <class TFormat, bool kHighTap, int K>
void RunChannels(const TFilterJob& job, int first) {
  float low[K], band[K], high[K];
  double gain[K];
  for (int j = 0; j < K; ++j) {
    low[j] = job.low[first + j];
    band[j] = job.band[first + j];
    high[j] = job.high[first + j];
    gain[j] = job.gain[first + j];
  }
  const float c = job.coefficient;
  const size_t frameBytes = job.channels * TFormat::kBytes;
  uint8_t* p = job.block + first * TFormat::kBytes;
  for (int32_t n = 0; n < job.frames; ++n, p += frameBytes) {
#pragma GCC unroll 2
    for (int j = 0; j < K; ++j) {
      uint8_t* element = p + j * TFormat::kBytes;
      const auto raw = TFormat::Raw(element);
      const double x = TFormat::X(raw);
      const double previousBand = band[j];
      low[j] = std::fma(c, band[j], low[j]);
      high[j] = static_cast<float>(x - static_cast<double>(low[j]) - previousBand);
      band[j] = std::fma(c, high[j], band[j]);
      TFormat::Write(element, raw, kHighTap ? high[j] : low[j], gain[j]);
    }
  }
  for (int j = 0; j < K; ++j) {
    job.low[first + j] = low[j];
    job.band[first + j] = band[j];
    job.high[first + j] = high[j];
  }
}

template <class TFormat, bool kHighTap>
void RunFormat(const TFilterJob& job) {
  int c = 0;
  for (; c + 2 <= job.channels; c += 2) {
#if defined(__FMA__)
    RunPair<TFormat, kHighTap>(job, c);
#else
    RunChannels<TFormat, kHighTap, 2>(job, c);
#endif
  }
  if (c < job.channels) RunChannels<TFormat, kHighTap, 1>(job, c);
}

template <class TFormat>
void RunTap(const TFilterJob& job) {
  if (job.highTap)
    RunFormat<TFormat, true>(job);
  else
    RunFormat<TFormat, false>(job);
}

inline void FilterBlock(const TFilterJob& job) {
  switch (job.bits) {
    case 8:
      RunTap<TU8>(job);
      break;
    case 16:
      RunTap<TS16>(job);
      break;
    case 24:
      RunTap<TS24>(job);
      break;
    case 32:
      if (job.isFloat)
        RunTap<TF32>(job);
      else
        RunTap<TS32>(job);
      break;
    default:
      break;
  }
}

}  // namespace
}  // namespace tvx::enhancer
