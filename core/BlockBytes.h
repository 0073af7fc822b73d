// The capacity of the reader chain's processed block, which the processing
// hook may fill. Named here because the reader chain (input/) and the
// processing (chain/) both rely on it and include neither each other.
#pragma once

#include <cstdint>

namespace tvx {

inline constexpr uint32_t kProcessedBlockBytes = 2'097'152;  // bytes

}  // namespace tvx
