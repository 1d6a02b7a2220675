#pragma once

// Counts the allocations made through operator new while a test watches.

namespace circuit_test {

void startCountingAllocations();
long stopCountingAllocations(); // the allocations since the start

} // namespace circuit_test
