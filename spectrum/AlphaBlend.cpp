/*
 * Mixes two byte arrays with weights that sum to 32, so the division is a shift by 5. BlendImages
 * goes through a function pointer picked once from the processor flags; both versions clamp alpha
 * and share BlendTail, which does the whole job in one and the leftover bytes in the other.
 */
#include "spectrum/AlphaBlend.h"

#include <algorithm>

#include "spectrum/CpuFeatures.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tvx {

namespace {

void BlendTail(const uint8_t* first, const uint8_t* second, uint8_t* target, size_t from,
               size_t bytes, int alpha) {
  // With alpha 8, bytes 200 and 100 give (200 * 24 + 100 * 8) >> 5 = 175; the fraction is dropped.
  const int keep = 32 - alpha;
  for (size_t i = from; i < bytes; ++i)
    target[i] = static_cast<uint8_t>((first[i] * keep + second[i] * alpha) >> 5);
}

using TBlend = void (*)(const uint8_t*, const uint8_t*, uint8_t*, size_t, int);

TBlend ChosenBlend() {
  static const TBlend blend = CpuFeatures().SSE2 ? &BlendImagesPacked : &BlendImagesPlain;
  return blend;
}

}  // namespace

void BlendImagesPlain(const uint8_t* first, const uint8_t* second, uint8_t* target, size_t bytes,
                      int alpha) {
  BlendTail(first, second, target, 0, bytes, std::clamp(alpha, 0, 32));
}

void BlendImagesPacked(const uint8_t* first, const uint8_t* second, uint8_t* target, size_t bytes,
                       int alpha) {
  alpha = std::clamp(alpha, 0, 32);
  size_t i = 0;
#if defined(__SSE2__)
  // Each 16-bit lane holds at most 255 * 32: no overflow before the shift.
  const __m128i keep = _mm_set1_epi16(static_cast<int16_t>(32 - alpha));
  const __m128i take = _mm_set1_epi16(static_cast<int16_t>(alpha));
  const __m128i zero = _mm_setzero_si128();
  auto half = [&](__m128i a, __m128i b) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(a, keep), _mm_mullo_epi16(b, take)), 5);
  };
  // For 40 bytes this runs at 0 and 16 and leaves bytes 32 to 39 to BlendTail.
  for (; i + 16 <= bytes; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(second + i));
    // Interleaving with zero widens bytes to 16-bit lanes; the pack below restores their order.
    // Both inputs are loaded before the store, so target may be either one.
    const __m128i lo = half(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
    const __m128i hi = half(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(target + i), _mm_packus_epi16(lo, hi));
  }
#endif
  BlendTail(first, second, target, i, bytes, alpha);
}

void BlendImages(const uint8_t* first, const uint8_t* second, uint8_t* target, size_t bytes,
                 int alpha) {
  ChosenBlend()(first, second, target, bytes, alpha);
}

}  // namespace tvx
