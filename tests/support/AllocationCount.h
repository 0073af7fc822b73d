// Counts every allocation through the global operator new of a test binary
// that compiles AllocationCount.cpp into itself (it replaces the operators),
// so that a test can show that a call allocates nothing.
#pragma once

#include <cstddef>

namespace tvx::test {

size_t AllocationCount();

}  // namespace tvx::test
