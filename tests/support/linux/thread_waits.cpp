/*
 * Keeps the id of the thread that constructs it, so that thread can later be looked for in a futex
 * call.
 */
#include "support/thread_waits.h"

#include <sys/syscall.h>

#include "support/linux/blocked_thread.h"

namespace morvik::testing {

WaitingThread::WaitingThread() : id_(this_thread_id()) {}

bool WaitingThread::wait_until_waiting_on(const void* word, std::size_t size) const {
  return wait_until_in_call(static_cast<pid_t>(id_), {SYS_futex}, word, size);
}

}  // namespace morvik::testing
