#include "platform/standard_stream.h"

#include <unistd.h>

#include <cstring>

#include "platform/linux/write_all.h"

namespace morvik {

bool write_standard_stream(StandardStream stream, std::string_view text, std::string& failure) {
  const int fd = stream == StandardStream::output ? STDOUT_FILENO : STDERR_FILENO;
  if (const int error = write_all(fd, text); error != 0) {
    failure = std::strerror(error);
    return false;
  }
  return true;
}

}  // namespace morvik
