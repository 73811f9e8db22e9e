// Where keystrokes come from: the terminal's keyboard (through its reader thread) or, when
// standard input is not a terminal, the bytes of that input.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "keyboard/keystroke.h"

namespace morvik {

class KeySource {
 public:
  virtual ~KeySource() = default;
  // A keystroke that is already waiting, taken; never waits.
  virtual std::optional<Keystroke> take() = 0;
  // Waits until a keystroke is waiting, a keyboard event is pending or the timeout passes;
  // true when a keystroke is waiting.
  virtual bool wait(std::chrono::milliseconds timeout) = 0;
  // Drops every keystroke typed ahead.
  virtual void discard() = 0;

  // Why no keystroke can come any more, once none is waiting: the keyboard's input ended (the
  // terminal went away), or its reader ran out of memory. None while keys can still come.
  enum class End : std::uint8_t { none, input_ended, out_of_memory };
  virtual End end() const { return End::none; }
};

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

// The keyboard of a console session: its keystrokes, and the final key wait.
class KeyboardMonitor : public KeySource {
 public:
  // Drops the type-ahead, waits for one key press of any kind, then drops what is left. False
  // when the input ended, the monitor stopped or cancelled() said so.
  virtual bool wait_for_key_press(const std::function<bool()>& cancelled) = 0;
  // Stops reading; the type-ahead stays. Safe to call more than once.
  virtual void stop() = 0;
};

}  // namespace morvik
