/*
 * Replaces the global new and delete operators with versions over malloc and free, all of them
 * counting through Allocate, so a test compares two readings of AllocationCount.
 */
#include "support/AllocationCount.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<size_t> gAllocations{0};

void* Allocate(size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  // A size of zero asks for one byte, since malloc(0) may return null, which would pass for
  // exhausted memory.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
}  // namespace

size_t tvx::test::AllocationCount() { return gAllocations.load(std::memory_order_relaxed); }

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
