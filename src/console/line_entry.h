// Reading what the user types: a single waiting key without waiting, dropping keys typed too
// early, and a whole edited line that must hold exactly one item; a line that does not is
// answered with "Redo from start" and asked for again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/key_input.h"
#include "console/line_editor.h"
#include "files/item_text.h"
#include "runtime/run_control.h"
#include "runtime/run_error.h"

namespace morvik {

class ByteSource;
class KeySource;

// What read_waiting_key gives: no key, a key with a character (its code), or a key without a
// character, known by its scan code.
struct WaitingKey {
  enum class Kind : std::uint8_t { none, character, extended };
  Kind kind = Kind::none;
  std::uint8_t code = 0;  // the character code, or the scan code of an extended key

  static constexpr WaitingKey character(std::uint8_t c) { return {Kind::character, c}; }
  static constexpr WaitingKey extended(std::uint8_t scan) { return {Kind::extended, scan}; }
  bool none() const { return kind == Kind::none; }
  friend bool operator==(const WaitingKey&, const WaitingKey&) = default;
};

class LineEntry {
 public:
  // keys: the terminal keyboard, or null when standard input is not a terminal.
  // bytes: standard input when it is not a terminal, else null.
  // control: the run's break test, run while the entry waits.
  LineEntry(Console& console, RunControl& control, KeySource* keys, ByteSource* bytes);
  virtual ~LineEntry() = default;
  LineEntry(const LineEntry&) = delete;
  LineEntry& operator=(const LineEntry&) = delete;

  // The key waiting, if any: its character, or the scan code of a key without one. Never
  // waits. On redirected input: the next byte as a character, and the normal end of the run
  // at the end of the input.
  WaitingKey read_waiting_key();

  // Drops every key waiting at this moment. Reads nothing from redirected input.
  void pending_key_flush();

  // Writes the prompt and "? ", edits a line, ends the console line and gives the line's item;
  // a line that does not form exactly one item is refused with "Redo from start" and asked for
  // again. Ends the run on the break keys; raises 62 at the end of redirected input.
  std::string keyboard_line_entry(std::string_view prompt, Place place = Place());

  bool function_key_line() const { return editor_.function_key_line(); }

 protected:
  // Cuts the item out of the typed line (the item text rule).
  virtual ItemText take_item(std::string_view line);

 private:
  KeyInput* input();

  Console& console_;
  KeySource* keys_;
  std::unique_ptr<KeyboardInput> keyboard_;
  std::unique_ptr<ByteInput> bytes_;
  LineEditor editor_;
};

}  // namespace morvik
