#include "platform/linux/event_fd_waker.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace morvik {

namespace {

// How often a wait looks again when no wake-up descriptor could be made.
constexpr int fallback_poll_ms = 50;

void wake_fd(int fd) noexcept {
  if (fd < 0) return;
  // A signal handler must leave errno as the interrupted code had it.
  const int saved = errno;
  const std::uint64_t one = 1;
  // A counter already at its limit is readable anyway.
  ssize_t ignored = ::write(fd, &one, sizeof one);
  (void)ignored;
  errno = saved;
}

}  // namespace

EventFdWaker::EventFdWaker() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

EventFdWaker::~EventFdWaker() {
  if (fd_ >= 0) ::close(fd_);
}

void EventFdWaker::wake() const noexcept { wake_fd(fd_); }

void EventFdWaker::drain() const noexcept {
  if (fd_ < 0) return;
  std::uint64_t count = 0;
  ssize_t ignored = ::read(fd_, &count, sizeof count);
  (void)ignored;
}

bool EventFdWaker::wait_ready(int fd, short events) const noexcept {
  pollfd fds[2] = {{fd, events, 0}, {fd_, POLLIN, 0}};
  const nfds_t count = fd_ >= 0 ? 2 : 1;
  for (;;) {
    int n = ::poll(fds, count, fd_ >= 0 ? -1 : fallback_poll_ms);
    if (n < 0) {
      // A signal: its handler has woken the wake-up if it asks for anything.
      if (errno == EINTR) continue;
      return true;  // the caller's next call reports the failure
    }
    if (n == 0) return false;
    if (count == 2 && (fds[1].revents & POLLIN) != 0) {
      drain();
      return false;
    }
    if (fds[0].revents != 0) return true;
  }
}

}  // namespace morvik
