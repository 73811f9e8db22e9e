// Standard input when it is not a terminal: read through a buffer, handed out one byte at a
// time. While it waits for input the break test runs every 100 ms and after a read that a
// signal interrupted, so SIGINT, SIGTERM and a stop are acted on at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "console/key_source.h"

namespace morvik {

class StdinByteSource : public ByteSource {
 public:
  explicit StdinByteSource(int fd = 0) : fd_(fd) {}

  // The next byte; nothing at the end of the input (a read error counts as the end).
  std::optional<std::uint8_t> read() override;

 private:
  int fd_;
  std::array<std::uint8_t, 4096> buffer_{};
  std::size_t next_ = 0;
  std::size_t filled_ = 0;
  bool ended_ = false;
};

}  // namespace morvik
