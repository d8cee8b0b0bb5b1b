// Counting the C++ allocations of this test binary and failing one of them on purpose.
// Allocations on every thread count, from startCounting to stopCounting.
#pragma once

namespace allocation_test {

// From now on, number the allocations from 1; the one numbered failingAllocation throws
// std::bad_alloc (0: none does).
void startCounting(long failingAllocation);
// Stops numbering and returns how many allocations were made since startCounting.
long stopCounting();

}  // namespace allocation_test
