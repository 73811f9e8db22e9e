#include "platform/linux/stdin_byte_source.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace morvik {

ByteRead StdinByteSource::read() {
  while (next_ == filled_) {
    if (ended_) return ByteRead::end();
    pollfd ready{fd_, POLLIN, 0};
    const int n = ::poll(&ready, 1, 100);
    if (n == 0 || (n < 0 && errno == EINTR)) return ByteRead::interruption();
    ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
    if (got > 0) {
      next_ = 0;
      filled_ = static_cast<std::size_t>(got);
    } else if (got < 0 && errno == EINTR) {
      return ByteRead::interruption();
    } else {
      ended_ = true;
    }
  }
  return ByteRead::of(buffer_[next_++]);
}

}  // namespace morvik
