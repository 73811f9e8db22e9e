// The two places line entry's keystrokes come from: the terminal's keyboard (through a
// look-ahead slot) and redirected standard input (one byte at a time, each byte meaning the
// character typed, with its line ends translated). Both run the break test while they wait.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "keyboard/keystroke.h"
#include "runtime/run_control.h"
#include "runtime/run_error.h"

namespace morvik {

class ByteSource;
class KeySource;

// Where the editor's keystrokes come from.
class KeyInput {
 public:
  virtual ~KeyInput() = default;
  // The next keystroke, waiting for it while running the break test. Raises 62 "Input past end
  // of file" at the end of redirected input.
  virtual Keystroke next(Place place) = 0;
  // Whether a further keystroke is already waiting (decides when a type-ahead group goes in).
  virtual bool waiting() = 0;
  // Drops every keystroke typed ahead.
  virtual void discard() = 0;
};

// Whether a keystroke is a key without a character: character 0, or 224/240 with a scan code
// (the separate cursor keys of an enhanced keyboard).
bool without_character(Keystroke key);

// The terminal keyboard with the look-ahead slot: asking whether a key waits moves it from the
// keyboard into the slot, and the next take empties the slot first.
class KeyboardInput : public KeyInput {
 public:
  // before_wait runs once each time next() finds nothing waiting, before it waits (line entry
  // brings the terminal up to date there).
  KeyboardInput(KeySource& keys, RunControl& control, std::function<void()> before_wait = {},
                std::chrono::milliseconds poll = std::chrono::milliseconds(100));

  // A keystroke that is already waiting, taken; never waits.
  std::optional<Keystroke> take_waiting();

  // Asks first whether a key waits and takes it, only then runs the break test, so a Ctrl+C
  // keystroke that the keyboard reader queued before its break request reaches the editor.
  Keystroke next(Place place) override;
  bool waiting() override;
  void discard() override;

 private:
  KeySource& keys_;
  RunControl& control_;
  std::function<void()> before_wait_;
  std::chrono::milliseconds poll_;
  std::optional<Keystroke> slot_;
};

// Redirected standard input. A byte is the character typed; LF ends an entry like CR, and an LF
// right after a CR that ended an entry is skipped, so CR LF ends one entry. A byte 0 and the
// byte after it form a key without a character (0 and its scan code). The break test runs
// before each keystroke and whenever a wait for input is interrupted.
class ByteInput : public KeyInput {
 public:
  ByteInput(ByteSource& bytes, RunControl& control) : bytes_(bytes), control_(control) {}

  // The next raw byte, with no translation; nothing at the end of the input.
  std::optional<std::uint8_t> read_byte();

  Keystroke next(Place place) override;
  // Not asked of redirected input: always true, so ordinary characters go in groups of 16.
  bool waiting() override { return true; }
  void discard() override {}

 private:
  // The next byte, running the break test each time the wait for it is interrupted.
  std::optional<std::uint8_t> next_byte();

  ByteSource& bytes_;
  RunControl& control_;
  bool skip_lf_ = false;
};

}  // namespace morvik
