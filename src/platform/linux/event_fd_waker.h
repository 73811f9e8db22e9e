// The Waker of waits on files that may never become ready, such as a pipe without a writer: an
// eventfd that such a wait watches beside the file's descriptor. wake(), which the keyboard
// events call for every request of the monitor or a signal handler, makes it readable so that
// the wait ends at once and the program can act on what happened.
#pragma once

#include "platform/waker.h"

namespace morvik {

class EventFdWaker : public Waker {
 public:
  EventFdWaker();
  // Whoever hands it to a signal handler takes it back first.
  ~EventFdWaker();
  EventFdWaker(const EventFdWaker&) = delete;
  EventFdWaker& operator=(const EventFdWaker&) = delete;

  // Readable from a wake() until the next drain(); -1 when no descriptor could be made (then
  // waits must look again every little while).
  int fd() const noexcept { return fd_; }
  // Async-signal-safe.
  void wake() const noexcept override;
  // Takes back every wake() so far.
  void drain() const noexcept;

  // Waits until fd is ready for events (poll events, such as POLLIN; an end or an error of fd
  // counts as ready) or until a wake(). True when fd is ready; false when woken, the wake
  // taken back. Without a descriptor of its own it returns false every 50 ms.
  bool wait_ready(int fd, short events) const noexcept;

 private:
  int fd_ = -1;
};

}  // namespace morvik
