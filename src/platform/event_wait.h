// Waiting on one word of memory until another thread, or a signal handler, changes it and
// wakes the waiters. The Linux build does it with a private futex (linux/event_wait.cpp), the
// Windows build with WaitOnAddress (win32/event_wait.cpp).
#pragma once

#include <atomic>
#include <chrono>

namespace morvik {

// Blocks while word still holds expected, until wake_word_waiters(word) or the timeout. May
// return early; the caller looks at what it waits for again.
void wait_on_word(std::atomic<unsigned>& word, unsigned expected,
                  std::chrono::milliseconds timeout) noexcept;

// Wakes every thread blocked in wait_on_word on word. Async-signal-safe.
void wake_word_waiters(std::atomic<unsigned>& word) noexcept;

}  // namespace morvik
