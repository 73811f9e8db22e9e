#include "platform/stdin_byte_source.h"

#include <cerrno>
#include <unistd.h>

#include "runtime/keyboard_events.h"

namespace morvik {

std::optional<std::uint8_t> StdinByteSource::read() {
  while (next_ == filled_) {
    if (ended_) return std::nullopt;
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
