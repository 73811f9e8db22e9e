#include "platform/stdin_byte_source.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/keyboard_events.h"

namespace morvik {

std::optional<std::uint8_t> StdinByteSource::read() {
  while (next_ == filled_) {
    if (ended_) return std::nullopt;
    // Waits in short slices with the break test between: a signal can set its request just
    // before the read starts, or be taken by another thread, and then interrupts nothing.
    for (;;) {
      pollfd ready{fd_, POLLIN, 0};
      const int n = ::poll(&ready, 1, 100);
      if (n > 0 || (n < 0 && errno != EINTR)) break;
      break_test();
    }
    ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
    if (got > 0) {
      next_ = 0;
      filled_ = static_cast<std::size_t>(got);
    } else if (got < 0 && errno == EINTR) {
      break_test();
    } else {
      ended_ = true;
    }
  }
  return buffer_[next_++];
}

}  // namespace morvik
