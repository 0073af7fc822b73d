// The block filter built with fused multiply-add instructions (see
// effects/CMakeLists.txt); called only where the processor has them.
#include "effects/EnhancerKernel.h"

namespace tvx::enhancer {

void FilterBlockFma(const TFilterJob& job) { FilterBlock(job); }

}  // namespace tvx::enhancer
