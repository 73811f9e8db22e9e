#include "support/counting_allocator.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace morvik::testing {

namespace {

std::atomic<bool> counting{false};
std::atomic<long> counted{0};
std::atomic<long> failing{0};
thread_local int not_counted = 0;

bool this_one_fails() {
  if (!counting.load(std::memory_order_relaxed) || not_counted > 0) return false;
  return counted.fetch_add(1, std::memory_order_relaxed) + 1 == failing.load();
}

// Memory for the aligned forms of new, from malloc on every system (MinGW has no
// aligned_alloc): the block is aligned by hand and malloc's own pointer kept just before it.
void* aligned_block(std::size_t size, std::size_t alignment) {
  void* raw = std::malloc(size + alignment + sizeof(void*));
  if (raw == nullptr) return nullptr;
  const std::uintptr_t after = reinterpret_cast<std::uintptr_t>(raw) + sizeof(void*);
  const std::uintptr_t start = (after + alignment - 1) & ~(std::uintptr_t{alignment} - 1);
  reinterpret_cast<void**>(start)[-1] = raw;
  return reinterpret_cast<void*>(start);
}

// As operator new does with a failing malloc: the handler runs (and may throw), then the
// allocation is tried again; without a handler the failure is thrown. alignment 0: the plain
// forms, from malloc itself.
void* allocate(std::size_t size, std::size_t alignment) {
  if (size == 0) size = 1;
  bool fail = this_one_fails();
  for (;;) {
    void* memory = nullptr;
    if (!fail) memory = alignment == 0 ? std::malloc(size) : aligned_block(size, alignment);
    if (memory != nullptr) return memory;
    fail = false;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void* allocate_or_null(std::size_t size, std::size_t alignment) noexcept {
  try {
    return allocate(size, alignment);
  } catch (...) {
    return nullptr;
  }
}

void release_aligned(void* block) noexcept {
  if (block != nullptr) std::free(static_cast<void**>(block)[-1]);
}

// The plain forms' blocks go back to free. Not inlined: GCC, seeing an inlined delete call free
// on what a new expression returned, takes the pair for a mismatch, not knowing that this
// program's new took the block from malloc.
[[gnu::noinline]] void release(void* block) noexcept { std::free(block); }

}  // namespace

void start_counting(long fail_at) {
  counted = 0;
  failing = fail_at;
  counting = true;
}

long stop_counting() {
  counting = false;
  return counted.load();
}

NotCounted::NotCounted() { ++not_counted; }
NotCounted::~NotCounted() { --not_counted; }

}  // namespace morvik::testing

using morvik::testing::allocate;
using morvik::testing::allocate_or_null;
constexpr std::size_t plain = 0;
using morvik::testing::release;
using morvik::testing::release_aligned;

void* operator new(std::size_t size) { return allocate(size, plain); }
void* operator new[](std::size_t size) { return allocate(size, plain); }
void* operator new(std::size_t size, std::align_val_t a) {
  return allocate(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a) {
  return allocate(size, static_cast<std::size_t>(a));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate_or_null(size, plain);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocate_or_null(size, plain);
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate_or_null(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate_or_null(size, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release_aligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release_aligned(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release_aligned(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release_aligned(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  release_aligned(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  release_aligned(p);
}
