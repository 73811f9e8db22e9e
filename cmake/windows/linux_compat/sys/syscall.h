// Windows build only: syscall(SYS_futex, ...) for the wait and the wake on the event word of
// runtime/keyboard_events.cpp, done with WaitOnAddress and WakeByAddressAll, which wait on and
// wake a 32-bit word just as a private futex does. Only these two operations exist here; any
// other call fails. This goes away when the wait moves into src/platform.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <time.h>

#include "linux/futex.h"

#define SYS_futex 202

// Waits while *word holds expected, at most for the timeout (none: for ever); wakes every waiter.
inline long syscall(long number, unsigned* word, int operation, unsigned value,
                    const timespec* timeout, void*, int) {
  if (number != SYS_futex) return -1;
  if (operation == FUTEX_WAKE_PRIVATE) {
    WakeByAddressAll(word);
    return 0;
  }
  if (operation != FUTEX_WAIT_PRIVATE) return -1;
  DWORD milliseconds = INFINITE;
  if (timeout != nullptr) {
    // Rounded up, so that a short wait does not become a poll.
    long long ms = static_cast<long long>(timeout->tv_sec) * 1000 +
                   (timeout->tv_nsec + 999999) / 1000000;
    milliseconds = ms >= static_cast<long long>(INFINITE) ? INFINITE - 1 : static_cast<DWORD>(ms);
  }
  return WaitOnAddress(word, &value, sizeof value, milliseconds) ? 0 : -1;
}
