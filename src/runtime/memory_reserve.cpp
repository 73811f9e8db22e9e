#include "runtime/memory_reserve.h"

#include <array>
#include <atomic>
#include <cstdlib>

namespace morvik {

namespace {

constexpr int kMostParts = 8;
std::array<std::atomic<void*>, kMostParts> reserve{};

// Called by operator new when the allocator has failed: one part of the reserve goes back to
// the allocator, and the failure is thrown at once rather than retried, so the memory just
// freed is left for the exception and for what handles it.
void give_back_part() {
  for (auto& part : reserve) {
    if (void* memory = part.exchange(nullptr)) {
      std::free(memory);
      break;
    }
  }
  throw std::bad_alloc();
}

}  // namespace

MemoryReserve::MemoryReserve(int parts, std::size_t part_bytes) {
  for (int i = 0; i < kMostParts; ++i) {
    std::free(reserve[i].exchange(i < parts ? std::malloc(part_bytes) : nullptr));
  }
  previous_ = std::set_new_handler(give_back_part);
}

MemoryReserve::~MemoryReserve() {
  std::set_new_handler(previous_);
  give_back_all();
}

void MemoryReserve::give_back_all() noexcept {
  for (auto& part : reserve) std::free(part.exchange(nullptr));
}

int MemoryReserve::held() {
  int held = 0;
  for (const auto& part : reserve) held += part.load() != nullptr;
  return held;
}

}  // namespace morvik
