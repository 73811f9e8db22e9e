#include "platform/linux/fd_sink.h"

#include <cerrno>
#include <unistd.h>

namespace morvik {

namespace {

constexpr std::size_t flush_size = 4096;

}  // namespace

bool FdSink::write(std::string_view bytes) {
  pending_.append(bytes);
  if (pending_.size() >= flush_size) flush();
  return true;
}

void FdSink::flush() {
  std::string_view bytes = pending_;
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  pending_.clear();
}

}  // namespace morvik
