// The wake-up of waits on files that may never become ready, such as a pipe without a writer:
// such a wait watches the wake-up's descriptor beside the file's, and wake_file_waits(), which
// the keyboard monitor and signal handlers call, makes it readable so that the wait ends at
// once and the program can act on what happened.
#pragma once

namespace morvik {

class Wakeup {
 public:
  // The process's one wake-up, made at the first call (make it before any signal handler can
  // call wake_file_waits; until then wake_file_waits does nothing).
  static Wakeup& instance();

  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;

  // Readable from a wake() until the next drain(); -1 when no descriptor could be made (then
  // waits must look again every little while).
  int fd() const noexcept { return fd_; }
  // Async-signal-safe.
  void wake() const noexcept;
  // Takes back every wake() so far.
  void drain() const noexcept;

  // Waits until fd is ready for events (poll events, such as POLLIN; an end or an error of fd
  // counts as ready) or until a wake(). True when fd is ready; false when woken, the wake
  // taken back. Without a descriptor of its own it returns false every 50 ms.
  bool wait_ready(int fd, short events) const noexcept;

 private:
  Wakeup();  // never destroyed: a signal handler may wake it until the process is gone
  int fd_ = -1;
};

// Wakes the process's wake-up if it has been made. Async-signal-safe.
void wake_file_waits() noexcept;

}  // namespace morvik
