// A counting operator new for the allocation tests run inside the test program: while counting
// is on it counts every allocation made through operator new, on every thread, and makes the
// chosen one fail as a failing allocator does (the new handler runs, which throws). The fakes
// that stand in for the host put their own bookkeeping under NotCounted, so only what the
// tool itself allocates is counted. Link counting_allocator.cpp into the test program: it
// replaces the global operator new and delete there.
#pragma once

namespace morvik::testing {

// Counting on from now, with the fail_at-th allocation failing (0: none fails).
void start_counting(long fail_at);
// Counting off; returns the allocations counted since start_counting.
long stop_counting();

// Allocations on this thread while one lives are neither counted nor failed.
class NotCounted {
 public:
  NotCounted();
  ~NotCounted();
  NotCounted(const NotCounted&) = delete;
  NotCounted& operator=(const NotCounted&) = delete;
};

}  // namespace morvik::testing
