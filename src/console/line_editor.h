// The line editor of keyboard line entry and the two places its keystrokes come from: the
// terminal's keyboard (through a look-ahead slot) and redirected standard input (one byte at a
// time, each byte meaning the character typed).
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "console/key_source.h"
#include "console/screen.h"
#include "runtime/run_control.h"
#include "runtime/run_error.h"

namespace morvik {

// The editing commands of line entry, looked up by character code or by scan code.
enum class EditCommand {
  ordinary,       // goes into the line
  enter,          // ends the entry
  nothing,        // Ctrl+J
  erase_line,     // Esc, Ctrl+U
  erase_to_end,   // Ctrl+End, Ctrl+E
  home,           // Home, Ctrl+K
  end,            // End, Ctrl+N
  left,           // Left, Ctrl+]
  right,          // Right, Ctrl+backslash
  word_left,      // Ctrl+Left, Ctrl+B
  word_right,     // Ctrl+Right, Ctrl+F
  break_key,      // Ctrl+C, the Ctrl+Break keystroke
  backspace,      // Ctrl+H
  del,            // Del
  tab,            // Ctrl+I
  switch_mode,    // Ins, Ctrl+R
  function_line,  // Ctrl+T
  function_key,   // F1 to F12: their (empty) text
  bell,
};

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

// Edits one line in place on the screen. Keeps the function-key line flag between entries.
class LineEditor {
 public:
  static constexpr std::size_t max_length = 255;
  static constexpr std::size_t group_size = 16;

  // screen: where the line is shown, or null (the line is edited without being shown). The
  // editor listens to the screen's resizes and lays its line out anew at the new width.
  explicit LineEditor(Screen* screen);
  ~LineEditor();
  LineEditor(const LineEditor&) = delete;
  LineEditor& operator=(const LineEditor&) = delete;

  // Edits an empty line that starts at the screen's cursor until Enter and gives the whole
  // line. Enter leaves the screen's cursor where the editing cursor stood. Ctrl+C and the
  // Ctrl+Break keystroke show the rest of the line and end the run with the break end.
  std::string edit(KeyInput& input, Place place = Place());

  bool function_key_line() const { return function_key_line_; }

 private:
  struct Cell {
    long row;
    long column;
  };

  // Carries out one keystroke; true after Enter.
  bool handle(Keystroke key, KeyInput& input);
  bool carry_out(EditCommand command, KeyInput& input);
  void type(std::string_view characters, KeyInput& input);
  void put_group();
  void bell();
  void switch_function_key_line();
  void word_left();
  void word_right();

  // Screen upkeep.
  void screen_resized(int old_columns);
  Cell cell_of(std::size_t position, long width) const;
  Cell cell_of(std::size_t position) const;
  void move_to_write(std::size_t position);
  void redraw(std::size_t first);
  void show_rest();
  void place_cursor();

  Screen* screen_;
  bool function_key_line_ = false;
  std::array<std::string, 12> function_key_texts_{};

  bool editing_ = false;
  std::string line_;
  std::size_t cursor_ = 0;
  bool insert_ = false;
  std::string group_;
  // How many characters of the line the screen shows (cells past the line are blank).
  std::size_t drawn_ = 0;
  int start_row_ = 1;
  int start_column_ = 1;
  long start_scrolls_ = 0;
};

}  // namespace morvik
