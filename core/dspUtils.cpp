/*
 * Steps the 24-bit element access through packed runs, three bytes a sample.
 */
#include "core/dspUtils.h"

namespace tvx {

void PackS24(const int32_t* samples, size_t count, uint8_t* bytes) {
  for (size_t i = 0; i < count; ++i) WriteS24(bytes + 3 * i, samples[i]);
}

void UnpackS24(const uint8_t* bytes, size_t count, int32_t* samples) {
  // Bytes FF FF FF give -1.
  for (size_t i = 0; i < count; ++i) samples[i] = ReadS24(bytes + 3 * i);
}

}  // namespace tvx
