// For the Linux tests that hand an event to a thread while it waits: the system call a thread
// of this process stands in, as /proc shows it, so that a test gives the event once the wait is
// under way instead of after a fixed time and a hope.
#pragma once

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace morvik::testing {

// The kernel's id of the calling thread, for the other thread to look at.
inline pid_t this_thread_id() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

struct SystemCall {
  long number = -1;  // -1: the thread runs, or stands in no system call
  std::uintptr_t first_argument = 0;
};

// The system call the thread of this process stands in now.
inline SystemCall system_call_of(pid_t thread) {
  std::ifstream file("/proc/self/task/" + std::to_string(thread) + "/syscall");
  SystemCall call;
  std::string number, first;
  if (!(file >> number) || number == "running" || number == "-1") return call;
  call.number = std::stol(number);
  if (file >> first) call.first_argument = std::stoull(first, nullptr, 16);
  return call;
}

// Waits until the thread stands in one of the calls (and, when word is given, one whose first
// argument, the futex word, lies in [word, word + size)); false if it did not within the time.
inline bool wait_until_in_call(pid_t thread, const std::vector<long>& calls,
                               const void* word = nullptr, std::size_t size = 0,
                               std::chrono::seconds within = std::chrono::seconds(60)) {
  const auto begin = reinterpret_cast<std::uintptr_t>(word);
  const auto deadline = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < deadline) {
    const SystemCall call = system_call_of(thread);
    for (long wanted : calls) {
      if (call.number == wanted && (word == nullptr || (call.first_argument >= begin &&
                                                        call.first_argument < begin + size))) {
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// The calls a poll() of the C library may stand in.
inline std::vector<long> poll_calls() {
#ifdef SYS_poll
  return {SYS_poll, SYS_ppoll};
#else
  return {SYS_ppoll};
#endif
}

}  // namespace morvik::testing
