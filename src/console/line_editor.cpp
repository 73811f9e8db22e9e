#include "console/line_editor.h"

#include <algorithm>

#include "keyboard/keys.h"
#include "runtime/run_end.h"

namespace morvik {

namespace {

// Commands of the keys with a character below 32; the codes not named are ordinary characters
// shown as glyphs (Ctrl+A, Ctrl+D, Ctrl+O, Ctrl+P, Ctrl+Q, Ctrl+S, Ctrl+V to Ctrl+Z).
EditCommand character_command(std::uint8_t code) {
  switch (code) {
    case keys::enter: return EditCommand::enter;
    case keys::line_feed: return EditCommand::nothing;
    case keys::escape:
    case keys::ctrl_u: return EditCommand::erase_line;
    case keys::ctrl_e: return EditCommand::erase_to_end;
    case keys::ctrl_k: return EditCommand::home;
    case keys::ctrl_n: return EditCommand::end;
    case keys::ctrl_right_bracket: return EditCommand::left;
    case keys::ctrl_backslash: return EditCommand::right;
    case keys::ctrl_b: return EditCommand::word_left;
    case keys::ctrl_f: return EditCommand::word_right;
    case keys::ctrl_c: return EditCommand::break_key;
    case keys::backspace: return EditCommand::backspace;
    case keys::tab: return EditCommand::tab;
    case keys::ctrl_r: return EditCommand::switch_mode;
    case keys::ctrl_t: return EditCommand::function_line;
    case keys::bell:
    case keys::form_feed:
    case keys::ctrl_caret:
    case keys::ctrl_underscore: return EditCommand::bell;
    default: return EditCommand::ordinary;
  }
}

// Commands of the keys without a character, by scan code; every other one rings the bell.
EditCommand scan_command(std::uint8_t code) {
  switch (code) {
    case 0: return EditCommand::break_key;  // the Ctrl+Break keystroke (character 0 too)
    case scan::ctrl_end: return EditCommand::erase_to_end;
    case scan::home: return EditCommand::home;
    case scan::end: return EditCommand::end;
    case scan::left: return EditCommand::left;
    case scan::right: return EditCommand::right;
    case scan::ctrl_left: return EditCommand::word_left;
    case scan::ctrl_right: return EditCommand::word_right;
    case scan::del: return EditCommand::del;
    case scan::insert: return EditCommand::switch_mode;
    case scan::f11:
    case scan::f12: return EditCommand::function_key;
    default:
      if (code >= scan::f1 && code <= scan::f10) return EditCommand::function_key;
      return EditCommand::bell;
  }
}

// Whether a command first sets overwrite mode.
bool sets_overwrite(EditCommand command) {
  switch (command) {
    case EditCommand::enter:
    case EditCommand::nothing:
    case EditCommand::erase_line:
    case EditCommand::erase_to_end:
    case EditCommand::home:
    case EditCommand::end:
    case EditCommand::left:
    case EditCommand::right:
    case EditCommand::word_left:
    case EditCommand::word_right: return true;
    default: return false;
  }
}

// Tab types blanks up to the next multiple of this many positions.
constexpr std::size_t tab_width = 8;

bool is_word_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Hides the cursor when the editor is left, also by the break or an error.
class HiddenCursorOnExit {
 public:
  explicit HiddenCursorOnExit(Screen* screen) : screen_(screen) {}
  ~HiddenCursorOnExit() {
    if (screen_ != nullptr) screen_->hide_cursor();
  }
  HiddenCursorOnExit(const HiddenCursorOnExit&) = delete;
  HiddenCursorOnExit& operator=(const HiddenCursorOnExit&) = delete;

 private:
  Screen* screen_;
};

}  // namespace

// ---- The editor ----

LineEditor::LineEditor(Screen* screen) : screen_(screen) {
  if (screen_ != nullptr) {
    screen_->set_resize_listener([this](int old_columns, int) { screen_resized(old_columns); });
  }
}

LineEditor::~LineEditor() {
  if (screen_ != nullptr) screen_->set_resize_listener(nullptr);
}

std::string LineEditor::edit(KeyInput& input, Place place) {
  line_.clear();
  cursor_ = 0;
  insert_ = false;
  group_.clear();
  drawn_ = 0;
  if (screen_ != nullptr) {
    start_row_ = screen_->cursor_row();
    start_column_ = screen_->cursor_column();
    start_scrolls_ = screen_->scroll_count();
  }
  HiddenCursorOnExit hide(screen_);
  struct Editing {
    bool& flag;
    explicit Editing(bool& f) : flag(f) { flag = true; }
    ~Editing() { flag = false; }
  } editing(editing_);
  for (;;) {
    if (screen_ != nullptr) {
      screen_->show_cursor(insert_ ? CursorShape::insert : CursorShape::overwrite);
    }
    Keystroke key = input.next(place);
    if (screen_ != nullptr) screen_->hide_cursor();
    if (handle(key, input)) return line_;
  }
}

bool LineEditor::handle(Keystroke key, KeyInput& input) {
  if (without_character(key)) return carry_out(scan_command(key.scan), input);
  EditCommand command = character_command(key.character);
  if (command == EditCommand::ordinary) {
    type(std::string(1, static_cast<char>(key.character)), input);
    return false;
  }
  return carry_out(command, input);
}

// Carries out one editing command: first the type-ahead group goes in and the mode is set as
// the command wants; true after Enter.
bool LineEditor::carry_out(EditCommand command, KeyInput& input) {
  put_group();
  if (sets_overwrite(command)) insert_ = false;
  switch (command) {
    case EditCommand::enter:
      show_rest();
      place_cursor();
      return true;
    case EditCommand::nothing: break;
    case EditCommand::erase_line: erase_from(0); break;
    case EditCommand::erase_to_end: erase_from(cursor_); break;
    case EditCommand::home: move_to(0); break;
    case EditCommand::end: move_to(line_.size()); break;
    case EditCommand::left: move_to(cursor_ > 0 ? cursor_ - 1 : 0); break;
    case EditCommand::right: move_right(input); break;
    case EditCommand::word_left: move_to(word_start_before()); break;
    case EditCommand::word_right: move_to(next_word_start()); break;
    case EditCommand::break_key: break_entry(input);
    case EditCommand::backspace: delete_before_cursor(); break;
    case EditCommand::tab: type(std::string(tab_width - cursor_ % tab_width, ' '), input); break;
    case EditCommand::del: delete_under_cursor(); break;
    case EditCommand::switch_mode: insert_ = !insert_; break;
    case EditCommand::function_line: switch_function_key_line(); break;
    case EditCommand::function_key: break;  // the function-key texts are empty
    case EditCommand::bell: bell(); break;
    case EditCommand::ordinary: break;  // typed by handle()
  }
  return false;
}

// Cuts the line at a position and puts the cursor there (Esc from 0, Ctrl+End from the cursor).
void LineEditor::erase_from(std::size_t position) {
  line_.resize(position);
  cursor_ = position;
  redraw(position);
}

void LineEditor::move_to(std::size_t position) {
  cursor_ = position;
  place_cursor();
}

// One position right; at the end of the line Right types a blank instead.
void LineEditor::move_right(KeyInput& input) {
  if (cursor_ < line_.size()) {
    move_to(cursor_ + 1);
  } else {
    type(" ", input);
  }
}

// Backspace: deletes the character before the cursor, or at position 0 the one under it.
void LineEditor::delete_before_cursor() {
  if (line_.empty()) return;
  if (cursor_ > 0) --cursor_;
  line_.erase(cursor_, 1);
  redraw(cursor_);
}

// Del: deletes the character under the cursor; nothing at the end of the line.
void LineEditor::delete_under_cursor() {
  if (cursor_ >= line_.size()) return;
  line_.erase(cursor_, 1);
  redraw(cursor_);
}

// Ctrl+C and the Ctrl+Break keystroke: the rest of the line is shown, the keys typed ahead are
// dropped and the run ends with the break end.
void LineEditor::break_entry(KeyInput& input) {
  show_rest();
  input.discard();
  break_end();
}

// Ordinary characters (and the blanks of Tab and Right) join the type-ahead group, which goes
// into the line when it is full and another comes, or when no further keystroke is waiting.
void LineEditor::type(std::string_view characters, KeyInput& input) {
  for (char c : characters) {
    if (group_.size() == group_size) put_group();
    group_ += c;
  }
  if (!input.waiting()) put_group();
}

void LineEditor::put_group() {
  if (group_.empty()) return;
  std::string group;
  group.swap(group_);
  std::size_t length = insert_ ? line_.size() + group.size()
                               : std::max(line_.size(), cursor_ + group.size());
  if (length > max_length) {
    bell();
    return;
  }
  std::size_t first = cursor_;
  if (insert_) {
    line_.insert(cursor_, group);
  } else {
    line_.replace(cursor_, std::min(group.size(), line_.size() - cursor_), group);
  }
  cursor_ += group.size();
  redraw(first);
}

void LineEditor::bell() {
  if (screen_ != nullptr) screen_->bell();
}

void LineEditor::switch_function_key_line() {
  function_key_line_ = !function_key_line_;
  if (screen_ == nullptr || !screen_->used()) return;
  if (function_key_line_) {
    screen_->show_function_key_line(function_key_texts_);
  } else {
    screen_->hide_function_key_line();
  }
}

// The start of the word before the cursor: back over separators, then over word characters.
std::size_t LineEditor::word_start_before() const {
  std::size_t p = cursor_;
  while (p > 0 && !is_word_character(line_[p - 1])) --p;
  while (p > 0 && is_word_character(line_[p - 1])) --p;
  return p;
}

// The start of the next word: over the word characters at the cursor, then over separators.
std::size_t LineEditor::next_word_start() const {
  std::size_t p = cursor_;
  while (p < line_.size() && is_word_character(line_[p])) ++p;
  while (p < line_.size() && !is_word_character(line_[p])) ++p;
  return p;
}

// The screen changed its size while the line was being edited. The model has cut or padded
// the rows the line took and moved them up with the rows it dropped; the line is now laid out
// anew at the new width from where it starts: its cells at the old width blanked, then the
// whole line written again, wrapping (and scrolling) at the new width.
void LineEditor::screen_resized(int old_columns) {
  if (!editing_) return;
  for (std::size_t p = 0; p < drawn_; ++p) {
    Cell cell = cell_of(p, old_columns);
    if (cell.row >= 1 && cell.row < screen_->rows() && cell.column <= screen_->columns()) {
      screen_->move_cursor(static_cast<int>(cell.row), static_cast<int>(cell.column));
      screen_->put_glyph(' ');
    }
  }
  // A start past the new last column is the start of the next row.
  start_column_ = std::min(start_column_, screen_->columns() + 1);
  drawn_ = 0;
  redraw(0);
}

LineEditor::Cell LineEditor::cell_of(std::size_t position) const {
  return cell_of(position, screen_->columns());
}

// The cell of a line position, following the line's first row as the text area scrolls. The
// row may lie above the screen when the line's start has scrolled away.
LineEditor::Cell LineEditor::cell_of(std::size_t position, long width) const {
  long start = start_row_ - (screen_->scroll_count() - start_scrolls_);
  long index = start_column_ - 1 + static_cast<long>(position);
  return Cell{start + index / width, index % width + 1};
}

// Puts the screen's cursor where the character at a position is to be written. At the start of
// a row it stands after the last cell of the row before, so that writing wraps (and scrolls at
// the bottom of the text area) like any console output.
void LineEditor::move_to_write(std::size_t position) {
  Cell cell = cell_of(position);
  long index = start_column_ - 1 + static_cast<long>(position);
  if (cell.column == 1 && index > 0 && cell.row > 1) {
    screen_->move_cursor(static_cast<int>(cell.row - 1), screen_->columns() + 1);
  } else {
    screen_->move_cursor(static_cast<int>(std::clamp(cell.row, 1L, long(screen_->rows() - 1))),
                         static_cast<int>(cell.column));
  }
}

// Writes the line again from the first changed position, blanks over characters that no longer
// exist, and places the cursor.
void LineEditor::redraw(std::size_t first) {
  if (screen_ == nullptr) return;
  std::size_t end = std::max(line_.size(), drawn_);
  std::size_t p = first;
  while (p < end && cell_of(p).row < 1) ++p;  // rows scrolled off the top
  if (p < end) {
    move_to_write(p);
    for (; p < end; ++p) {
      screen_->put_glyph(p < line_.size() ? static_cast<std::uint8_t>(line_[p]) : ' ');
    }
  }
  drawn_ = line_.size();
  place_cursor();
}

// Writes the part of the line after the cursor once more; the screen's cursor ends after it.
void LineEditor::show_rest() {
  if (screen_ == nullptr) return;
  std::size_t p = cursor_;
  while (p < line_.size() && cell_of(p).row < 1) ++p;
  if (p >= line_.size()) {
    if (cursor_ == line_.size()) place_cursor();
    return;
  }
  move_to_write(p);
  for (; p < line_.size(); ++p) screen_->put_glyph(static_cast<std::uint8_t>(line_[p]));
}

// The cursor at its position. At the end of a line that fills its last row exactly it stands
// after that row's last cell, as console output leaves it.
void LineEditor::place_cursor() {
  if (screen_ == nullptr) return;
  if (cursor_ == line_.size()) {
    move_to_write(cursor_);
    return;
  }
  Cell cell = cell_of(cursor_);
  screen_->move_cursor(static_cast<int>(std::clamp(cell.row, 1L, long(screen_->rows() - 1))),
                       static_cast<int>(cell.column));
}

}  // namespace morvik
