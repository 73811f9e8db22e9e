#include "platform/event_wait.h"

#include <windows.h>

namespace morvik {

static_assert(sizeof(std::atomic<unsigned>) == sizeof(unsigned));

void wait_on_word(std::atomic<unsigned>& word, unsigned expected,
                  std::chrono::milliseconds timeout) noexcept {
  // Rounded up to whole milliseconds so that a short wait does not become a poll; INFINITE
  // itself is never asked for.
  const long long ms = timeout.count() < 0 ? 0 : timeout.count();
  const DWORD milliseconds = ms >= static_cast<long long>(INFINITE) ? INFINITE - 1
                                                                    : static_cast<DWORD>(ms);
  WaitOnAddress(reinterpret_cast<volatile VOID*>(&word), &expected, sizeof expected, milliseconds);
}

void wake_word_waiters(std::atomic<unsigned>& word) noexcept {
  WakeByAddressAll(reinterpret_cast<PVOID>(&word));
}

}  // namespace morvik
