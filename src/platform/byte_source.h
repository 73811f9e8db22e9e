// Standard input that is not the console, read one byte at a time.
#pragma once

#include <cstdint>

namespace morvik {

// What one read of redirected input gives: a byte, the end of the input, or nothing yet
// because the wait for input was interrupted (by a signal, or a slice of the wait ran out), so
// that the caller can act on the run's events before it reads again.
struct ByteRead {
  enum class Kind : std::uint8_t { byte, end, interrupted };
  Kind kind = Kind::end;
  std::uint8_t value = 0;

  static constexpr ByteRead of(std::uint8_t byte) { return {Kind::byte, byte}; }
  static constexpr ByteRead end() { return {Kind::end, 0}; }
  static constexpr ByteRead interruption() { return {Kind::interrupted, 0}; }
  friend bool operator==(const ByteRead&, const ByteRead&) = default;
};

// Standard input that is not a terminal, read one byte at a time.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The next byte; the end at the end of the input; interrupted when a wait for input ended
  // early (the caller runs its break test and reads again).
  virtual ByteRead read() = 0;
};

}  // namespace morvik
