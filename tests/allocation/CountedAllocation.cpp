// The global operator new and new[] of this test binary, replaced: every allocation made
// while counting is numbered, and the one numbered failAt throws std::bad_alloc. Memory
// comes from malloc, so delete is replaced to match (AddressSanitizer checks the pairing).
#include "CountedAllocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace allocation_test {

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
std::atomic<long> failAt{0};  // the allocation that fails, counted from one; zero for none

void* allocate(std::size_t bytes) {
  if (counting.load(std::memory_order_relaxed) && ++allocations == failAt.load()) {
    throw std::bad_alloc();
  }
  void* const memory = std::malloc(bytes == 0 ? 1 : bytes);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}
}  // namespace

void startCounting(long failingAllocation) {
  allocations = 0;
  failAt = failingAllocation;
  counting = true;
}

long stopCounting() {
  counting = false;
  failAt = 0;
  return allocations;
}

}  // namespace allocation_test

void* operator new(std::size_t bytes) { return allocation_test::allocate(bytes); }
void* operator new[](std::size_t bytes) { return allocation_test::allocate(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  try {
    return allocation_test::allocate(bytes);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
  return operator new(bytes, std::nothrow);
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
