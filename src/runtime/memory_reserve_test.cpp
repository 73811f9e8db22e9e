#include "runtime/memory_reserve.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <new>

namespace morvik {
namespace {

// What operator new does when the allocator has failed: it calls the handler that is set.
// (A real failure is not made here: the sanitizers report an impossible allocation as a fault.)
void allocation_fails() { std::get_new_handler()(); }

TEST(MemoryReserve, EachFailedAllocationGivesOnePartBackAndIsThrownAsBadAlloc) {
  const std::new_handler before = std::get_new_handler();
  {
    MemoryReserve reserve(2, 32 * 1024);
    EXPECT_EQ(MemoryReserve::held(), 2);
    EXPECT_NE(std::get_new_handler(), before);
    EXPECT_THROW(allocation_fails(), std::bad_alloc);
    EXPECT_EQ(MemoryReserve::held(), 1);
    EXPECT_THROW(allocation_fails(), std::bad_alloc);
    EXPECT_EQ(MemoryReserve::held(), 0);
    // Later failures are thrown too, with no part left to give.
    EXPECT_THROW(allocation_fails(), std::bad_alloc);
    // Ordinary allocations still work.
    EXPECT_NO_THROW(delete new int(7));
  }
  EXPECT_EQ(std::get_new_handler(), before);
}

TEST(MemoryReserve, GiveBackAllReturnsEveryPartAndTheHandlerStillThrows) {
  MemoryReserve reserve(3, 1024);
  MemoryReserve::give_back_all();
  EXPECT_EQ(MemoryReserve::held(), 0);
  EXPECT_THROW(allocation_fails(), std::bad_alloc);
}

TEST(MemoryReserve, ItsEndGivesEveryPartBack) {
  {
    MemoryReserve reserve(3, 1024);
    EXPECT_EQ(MemoryReserve::held(), 3);
  }
  EXPECT_EQ(MemoryReserve::held(), 0);
}

}  // namespace
}  // namespace morvik
