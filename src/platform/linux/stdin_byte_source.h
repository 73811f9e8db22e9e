// Standard input when it is not a terminal: read through a buffer, handed out one byte at a
// time. A wait for input ends as interrupted after 100 ms or when a signal interrupts it, so
// that the caller acts on SIGINT, SIGTERM and a stop at once (a signal can set its request
// just before the wait starts, or be taken by another thread, and then interrupts nothing).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/key_source.h"

namespace morvik {

class StdinByteSource : public ByteSource {
 public:
  explicit StdinByteSource(int fd = 0) : fd_(fd) {}

  // The next byte; the end of the input (a read error counts as the end); interrupted.
  ByteRead read() override;

 private:
  int fd_;
  std::array<std::uint8_t, 4096> buffer_{};
  std::size_t next_ = 0;
  std::size_t filled_ = 0;
  bool ended_ = false;
};

}  // namespace morvik
