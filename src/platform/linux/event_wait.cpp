#include "platform/event_wait.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <ctime>

namespace morvik {

// std::atomic<unsigned> has the size and layout of unsigned, so the futex word is its value.
static_assert(sizeof(std::atomic<unsigned>) == sizeof(unsigned));

void wait_on_word(std::atomic<unsigned>& word, unsigned expected,
                  std::chrono::milliseconds timeout) noexcept {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  ts.tv_nsec = static_cast<long>((timeout.count() % 1000) * 1000000);
  syscall(SYS_futex, reinterpret_cast<unsigned*>(&word), FUTEX_WAIT_PRIVATE, expected, &ts, nullptr,
          0);
}

void wake_word_waiters(std::atomic<unsigned>& word) noexcept {
  syscall(SYS_futex, reinterpret_cast<unsigned*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr,
          nullptr, 0);
}

}  // namespace morvik
