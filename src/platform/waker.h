// Something that another thread or a signal handler may wake: the run events wake the
// waits on files through one (an EventFdWaker on Linux, platform/linux/event_fd_waker.h).
#pragma once

namespace morvik {

class Waker {
 public:
  // Async-signal-safe.
  virtual void wake() const noexcept = 0;

 protected:
  ~Waker() = default;
};

}  // namespace morvik
