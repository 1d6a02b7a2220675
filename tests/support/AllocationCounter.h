#pragma once

// Counts the allocations made through operator new while a test watches.

namespace testkit {

void startCountingAllocations();
long stopCountingAllocations(); // the allocations since the start

} // namespace testkit
