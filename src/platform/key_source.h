// Where keystrokes come from: the console session's keyboard (through its reader thread). When
// standard input is not the console its bytes are read instead (platform/byte_source.h).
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
