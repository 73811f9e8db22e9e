#include "platform/standard_stream.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace morvik {

bool write_standard_stream(StandardStream stream, std::string_view text, std::string& failure) {
  const int fd = stream == StandardStream::output ? STDOUT_FILENO : STDERR_FILENO;
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      failure = std::strerror(errno);
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace morvik
