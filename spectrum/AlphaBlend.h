// BlendImages: the afterglow step of the spectrum display, a byte-by-byte
// weighted average of two images of the same size and format into a third.
// A plain and a packed (SSE2) version give identical bytes; BlendImages takes
// the packed one where the processor has SSE2. Any thread; no state.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tvx {

// target[i] = (first[i] * (32 - alpha) + second[i] * alpha) div 32 for every
// byte i < bytes, alpha held to 0 ... 32. target may be first or second, but
// must not partly overlap them. Reads and writes stay within bytes, whatever
// their count.
void BlendImages(const uint8_t* first, const uint8_t* second, uint8_t* target, size_t bytes,
                 int alpha);
void BlendImagesPlain(const uint8_t* first, const uint8_t* second, uint8_t* target, size_t bytes,
                      int alpha);
// Sixteen bytes at a time, the last bytes one at a time; the plain version
// where SSE2 is not built.
void BlendImagesPacked(const uint8_t* first, const uint8_t* second, uint8_t* target, size_t bytes,
                       int alpha);

}  // namespace tvx
