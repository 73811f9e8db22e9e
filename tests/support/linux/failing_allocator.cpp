// A malloc that fails when told to, preloaded into the built tool (LD_PRELOAD) by the memory
// tests. It counts the allocations made from the start of main on, by every thread and by
// every route (malloc, calloc, realloc, the aligned ones, and so operator new, which calls
// malloc), and makes some of them fail with ENOMEM:
//   MORVIK_FAIL_ALLOCATION=k       the k-th one fails, the others succeed;
//   MORVIK_FAIL_ALLOCATIONS_FROM=k the k-th one and every one after it fail (memory gone).
// MORVIK_ALLOCATION_COUNT_FILE names a file that gets the count as text when main returns, so
// that a test can learn a run's total from a run without a failure.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* memory, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
long fail_once = 0;
long fail_from = 0;
const char* count_file = nullptr;

long number_from(const char* name) {
  const char* text = getenv(name);
  return text == nullptr ? 0 : strtol(text, nullptr, 10);
}

// Whether this allocation fails (and counts it).
bool fails() {
  if (!counting.load(std::memory_order_relaxed)) return false;
  const long n = allocations.fetch_add(1, std::memory_order_relaxed) + 1;
  if (n == fail_once || (fail_from != 0 && n >= fail_from)) {
    errno = ENOMEM;
    return true;
  }
  return false;
}

void write_count() {
  if (count_file == nullptr) return;
  char text[32];
  const int length = snprintf(text, sizeof text, "%ld\n", allocations.load());
  const int fd = open(count_file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  [[maybe_unused]] ssize_t written = write(fd, text, static_cast<size_t>(length));
  close(fd);
}

using Main = int (*)(int, char**, char**);
Main real_main = nullptr;

int counted_main(int argc, char** argv, char** environment) {
  fail_once = number_from("MORVIK_FAIL_ALLOCATION");
  fail_from = number_from("MORVIK_FAIL_ALLOCATIONS_FROM");
  count_file = getenv("MORVIK_ALLOCATION_COUNT_FILE");
  counting = true;
  const int status = real_main(argc, argv, environment);
  counting = false;
  write_count();
  return status;
}

}  // namespace

extern "C" {

void* malloc(size_t size) { return fails() ? nullptr : __libc_malloc(size); }
void* calloc(size_t count, size_t size) { return fails() ? nullptr : __libc_calloc(count, size); }
void* realloc(void* memory, size_t size) {
  if (memory != nullptr && size == 0) return __libc_realloc(memory, size);  // a free
  return fails() ? nullptr : __libc_realloc(memory, size);
}
void* memalign(size_t alignment, size_t size) {
  return fails() ? nullptr : __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }
int posix_memalign(void** out, size_t alignment, size_t size) {
  if (fails()) return ENOMEM;
  void* memory = __libc_memalign(alignment, size);
  if (memory == nullptr) return ENOMEM;
  *out = memory;
  return 0;
}
void* valloc(size_t size) { return memalign(static_cast<size_t>(sysconf(_SC_PAGESIZE)), size); }

// The C library starts main through this: the count begins with main, not with the loader's
// and the libraries' own start.
int __libc_start_main(Main main, int argc, char** argv, void (*init)(), void (*fini)(),
                      void (*loader_fini)(), void* stack_end) {
  using Start = int (*)(Main, int, char**, void (*)(), void (*)(), void (*)(), void*);
  auto real_start = reinterpret_cast<Start>(dlsym(RTLD_NEXT, "__libc_start_main"));
  real_main = main;
  return real_start(counted_main, argc, argv, init, fini, loader_fini, stack_end);
}

}  // extern "C"
