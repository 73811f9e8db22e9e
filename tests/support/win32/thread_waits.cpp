/*
 * Identifies a thread by its Win32 id and replaces any check for waiting with a fixed 50 ms pause.
 */
#include "support/thread_waits.h"

#include <windows.h>

namespace morvik::testing {

WaitingThread::WaitingThread() : id_(static_cast<long>(GetCurrentThreadId())) {}

bool WaitingThread::wait_until_waiting_on(const void*, std::size_t) const {
  Sleep(50);
  return true;
}

}  // namespace morvik::testing
