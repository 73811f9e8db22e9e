// The line editor of keyboard line entry: edits one line in place on the screen, taking its
// keystrokes from a KeyInput (console/key_input.h).
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "console/key_input.h"
#include "console/screen.h"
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
  void erase_from(std::size_t position);
  void move_to(std::size_t position);
  void move_right(KeyInput& input);
  void delete_before_cursor();
  void delete_under_cursor();
  [[noreturn]] void break_entry(KeyInput& input);
  std::size_t word_start_before() const;
  std::size_t next_word_start() const;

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
