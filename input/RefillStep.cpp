#include "input/RefillStep.h"

#include <algorithm>

namespace tvx {

uint32_t RefillStep(const TProcessBlockEvent& hook, uint8_t* block, uint32_t converted) {
  if (!hook) return converted;
  int32_t length = static_cast<int32_t>(converted);
  hook(block, length);
  // A hook may only claim what the block can hold.
  return static_cast<uint32_t>(
      std::clamp<int32_t>(length, 0, static_cast<int32_t>(TConvertReader::kBufferBytes)));
}

}  // namespace tvx
