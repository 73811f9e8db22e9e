#include "console/screen_model.h"

#include <algorithm>

#include "keyboard/keys.h"

namespace morvik {

namespace {

constexpr std::uint8_t blank = 32;

}  // namespace

ScreenModel::ScreenModel(int columns, int rows, TerminalPainter* painter)
    : columns_(std::max(columns, 1)),
      rows_(std::max(rows, 2)),
      cells_(static_cast<std::size_t>(columns_ * rows_)) {
  set_painter(painter);
}

void ScreenModel::set_painter(TerminalPainter* painter) {
  painter_ = painter;
  forget_shown();
  bells_pending_ = 0;
}

// Nothing of what the terminal shows is known: the next flush erases it and draws everything.
void ScreenModel::forget_shown() {
  shown_.assign(cells_.size(), Cell{});
  erase_pending_ = true;
  scrolls_pending_ = 0;
  shown_cursor_known_ = false;
  shown_shape_known_ = false;
  shown_reverse_known_ = false;
  at_row_ = at_column_ = 0;
}

std::uint8_t ScreenModel::cell(int row, int column) const {
  if (row < 1 || row > rows_ || column < 1 || column > columns_) return blank;
  return at(cells_, row, column).code;
}

bool ScreenModel::reversed(int row, int column) const {
  if (row < 1 || row > rows_ || column < 1 || column > columns_) return false;
  return at(cells_, row, column).reverse;
}

std::string ScreenModel::row_text(int row) const {
  std::string text;
  if (row < 1 || row > rows_) return text;
  text.reserve(static_cast<std::size_t>(columns_));
  for (int c = 1; c <= columns_; ++c) text += static_cast<char>(at(cells_, row, c).code);
  return text;
}

void ScreenModel::blank_row(std::vector<Cell>& cells, int row) {
  std::fill_n(cells.begin() + (row - 1) * columns_, columns_, Cell{});
}

void ScreenModel::scroll_text_area() {
  auto first = cells_.begin();
  auto text_end = first + text_rows() * columns_;
  std::move(first + columns_, text_end, first);
  blank_row(cells_, text_rows());
  ++scrolls_;
  ++scrolls_pending_;
}

void ScreenModel::line_end() {
  used_ = true;
  column_ = 1;
  if (row_ >= text_rows()) {
    scroll_text_area();
    row_ = text_rows();
  } else {
    ++row_;
  }
}

void ScreenModel::put(std::uint8_t code, bool reverse) {
  used_ = true;
  if (column_ > columns_) line_end();
  at(cells_, row_, column_) = Cell{code, reverse};
  ++column_;
}

void ScreenModel::put_glyph(std::uint8_t code) { put(code, false); }

void ScreenModel::control(std::uint8_t code) {
  switch (code) {
    case keys::bell: bell(); break;
    case keys::tab:
      // At least one blank, then up to the next tab stop (columns 9, 17, 25, ...).
      do {
        put(blank, false);
      } while ((column_ - 1) % 8 != 0);
      break;
    case keys::line_feed:
    case keys::carriage_return: line_end(); break;
    case keys::cursor_home:
      used_ = true;
      row_ = column_ = 1;
      break;
    case keys::clear_screen: clear(); break;
    case keys::cursor_right:  // past the last column onto the next row of the text area
      used_ = true;
      if (column_ < columns_) {
        ++column_;
      } else if (row_ < text_rows()) {
        ++row_;
        column_ = 1;
      }
      break;
    case keys::cursor_left:  // from column 1 to the end of the row above
      used_ = true;
      if (column_ > 1) {
        column_ = std::min(column_ - 1, columns_);
      } else if (row_ > 1) {
        --row_;
        column_ = columns_;
      }
      break;
    case keys::cursor_up:
      used_ = true;
      if (row_ > 1) --row_;
      break;
    case keys::cursor_down:  // within the text area
      used_ = true;
      if (row_ < text_rows()) ++row_;
      break;
    default: put(code, false); break;
  }
}

void ScreenModel::write(std::string_view text) {
  for (char ch : text) {
    auto code = static_cast<std::uint8_t>(ch);
    if (code >= keys::blank) {
      put(code, false);
    } else {
      control(code);
    }
  }
}

void ScreenModel::clear() {
  used_ = true;
  function_key_line_shown_ = false;
  std::fill(cells_.begin(), cells_.end(), Cell{});
  row_ = column_ = 1;
  erase_pending_ = true;
  scrolls_pending_ = 0;
}

void ScreenModel::move_cursor(int row, int column) {
  row_ = std::clamp(row, 1, rows_);
  column_ = std::clamp(column, 1, columns_ + 1);
}

void ScreenModel::bell() {
  ++bells_;
  ++bells_pending_;
}

void ScreenModel::show_cursor(CursorShape shape) {
  cursor_visible_ = true;
  shape_ = shape;
}

void ScreenModel::hide_cursor() { cursor_visible_ = false; }

void ScreenModel::show_function_key_line(const std::array<std::string, 12>& texts) {
  function_key_texts_ = texts;
  function_key_line_shown_ = true;
  draw_function_key_line();
}

void ScreenModel::draw_function_key_line() {
  const auto& texts = function_key_texts_;
  blank_row(cells_, rows_);
  for (int key = 1; key <= 10; ++key) {
    const int start = (key - 1) * 8 + 1;
    if (start > columns_) break;
    std::string number = std::to_string(key);
    const std::size_t width = 7 - number.size();  // 6, or 5 after "10"
    const std::string& text = texts[static_cast<std::size_t>(key - 1)];
    std::string field = text.substr(0, std::min(text.size(), width));
    field.resize(width, static_cast<char>(blank));
    int c = start;
    auto set = [&](std::uint8_t code, bool reverse) {
      if (c <= columns_) at(cells_, rows_, c) = Cell{code, reverse};
      ++c;
    };
    for (char ch : number) set(static_cast<std::uint8_t>(ch), false);
    for (char ch : field) set(static_cast<std::uint8_t>(ch), !text.empty());
    set(blank, false);
  }
}

void ScreenModel::hide_function_key_line() {
  function_key_line_shown_ = false;
  blank_row(cells_, rows_);
}

bool ScreenModel::row_blank(int row) const {
  auto first = cells_.begin() + (row - 1) * columns_;
  return std::all_of(first, first + columns_, [](const Cell& c) { return c == Cell{}; });
}

void ScreenModel::resize(int columns, int rows) {
  columns = std::max(columns, 1);
  rows = std::max(rows, 2);
  const int old_columns = columns_;
  const int old_rows = rows_;
  const int old_text_rows = text_rows();
  const int new_text_rows = rows - 1;

  // The rows kept are the window of the new height that ends at the lowest row holding text or
  // the cursor (what the user looks at), moved up if need be so that the cursor's row stays in
  // view. Rows above the window are dropped, blank rows below it first.
  const bool cursor_in_text_area = row_ <= old_text_rows;
  const int cursor_row = std::min(row_, old_text_rows);
  int bottom = cursor_row;
  for (int r = old_text_rows; r > cursor_row; --r) {
    if (!row_blank(r)) {
      bottom = r;
      break;
    }
  }
  const int top = std::min(std::max(1, bottom - new_text_rows + 1), cursor_row);
  const int dropped = top - 1;

  // Everything that allocates is made first, the cells and the record of what the terminal
  // shows at the new size, and only then swapped in: a failing allocation leaves the model as
  // it was, its cells and that record of one size.
  const auto size = static_cast<std::size_t>(columns * rows);
  std::vector<Cell> cells(size);
  std::vector<Cell> shown(size);
  const int kept_columns = std::min(columns, old_columns);
  for (int r = 1; r <= new_text_rows && r + dropped <= old_text_rows; ++r) {
    auto from = cells_.begin() + (r + dropped - 1) * old_columns;
    std::copy_n(from, kept_columns, cells.begin() + (r - 1) * columns);
  }
  cells_.swap(cells);
  shown_.swap(shown);
  columns_ = columns;
  rows_ = rows;
  if (function_key_line_shown_) {
    try {
      draw_function_key_line();
    } catch (...) {
      cells_.swap(cells);
      shown_.swap(shown);
      columns_ = old_columns;
      rows_ = old_rows;
      throw;
    }
  }

  row_ = cursor_in_text_area ? std::clamp(cursor_row - dropped, 1, new_text_rows) : rows_;
  column_ = std::min(column_, columns_ + 1);
  scrolls_ += dropped;

  forget_shown();  // shown_ has the new size already: this only fills it
  if (resize_listener_) resize_listener_(old_columns, old_rows);
  repaint();
}

void ScreenModel::repaint() {
  if (painter_ == nullptr) return;
  painter_->begin();
  forget_shown();
  flush();
}

void ScreenModel::paint_row(int row) {
  const auto offset = static_cast<std::ptrdiff_t>((row - 1) * columns_);
  const auto model_row = cells_.begin() + offset;
  auto shown_row = shown_.begin() + offset;
  if (std::equal(model_row, model_row + columns_, shown_row)) return;

  // A row that became all blank is erased in one go.
  if (std::all_of(model_row, model_row + columns_, [](const Cell& c) { return c == Cell{}; })) {
    painter_->erase_row(row);
    std::fill_n(shown_row, columns_, Cell{});
    at_row_ = at_column_ = 0;
    return;
  }
  for (int c = 1; c <= columns_; ++c) {
    const Cell& want = at(cells_, row, c);
    Cell& have = at(shown_, row, c);
    if (want == have) continue;
    if (at_row_ != row || at_column_ != c) {
      painter_->move(row, c);
      at_row_ = row;
      at_column_ = c;
    }
    if (!shown_reverse_known_ || shown_reverse_ != want.reverse) {
      painter_->reverse(want.reverse);
      shown_reverse_ = want.reverse;
      shown_reverse_known_ = true;
    }
    painter_->glyph(want.code);
    have = want;
    if (c < columns_) {
      ++at_column_;
    } else {
      at_row_ = at_column_ = 0;
    }
  }
}

// Draws on the terminal what changed since the last flush: an erase or the scrolls the model
// made first, then the rows that differ, the bells, and the cursor.
void ScreenModel::flush() {
  if (painter_ == nullptr) {
    erase_pending_ = false;
    scrolls_pending_ = 0;
    bells_pending_ = 0;
    return;
  }
  begin_drawing(erase_pending_ || scrolls_pending_ > 0 || shown_ != cells_);
  if (erase_pending_) paint_erase();
  if (scrolls_pending_ > 0) paint_scrolls();
  for (int r = 1; r <= rows_; ++r) paint_row(r);
  for (; bells_pending_ > 0; --bells_pending_) painter_->bell();
  paint_cursor();
  painter_->flush();
}

// The cursor hidden while cells are drawn, so that it does not flicker across the screen (or
// when it is to be hidden anyway), and normal colours to draw in.
void ScreenModel::begin_drawing(bool drawing) {
  if (!shown_cursor_known_ || (shown_cursor_visible_ && (drawing || !cursor_visible_))) {
    painter_->cursor_visible(false);
    shown_cursor_visible_ = false;
    shown_cursor_known_ = true;
  }
  if (!shown_reverse_known_ || shown_reverse_) {
    painter_->reverse(false);
    shown_reverse_ = false;
    shown_reverse_known_ = true;
  }
}

// The whole terminal erased; the rows are then drawn from blank.
void ScreenModel::paint_erase() {
  painter_->erase_all();
  std::fill(shown_.begin(), shown_.end(), Cell{});
  at_row_ = at_column_ = 0;
  erase_pending_ = false;
}

// The terminal's text area scrolled as often as the model's was, and what it shows moved up
// with it. When every row has scrolled away, or the text area is too small for a scroll region
// (two rows at least), the text area is erased instead and drawn anew. A terminal that cannot
// scroll a part of the screen keeps what it shows, and the rows that differ are drawn anew.
void ScreenModel::paint_scrolls() {
  if (!painter_->can_scroll_up()) {
    // Nothing moved on the terminal; the rows are drawn over.
  } else if (scrolls_pending_ >= text_rows() || text_rows() < 2) {
    for (int r = 1; r <= text_rows(); ++r) blank_row(shown_, r);
    for (int r = 1; r <= text_rows(); ++r) painter_->erase_row(r);
  } else {
    for (long i = 0; i < scrolls_pending_; ++i) painter_->scroll_up(1, text_rows());
    auto first = shown_.begin();
    auto text_end = first + text_rows() * columns_;
    std::move(first + scrolls_pending_ * columns_, text_end, first);
    for (int r = text_rows() - static_cast<int>(scrolls_pending_) + 1; r <= text_rows(); ++r) {
      blank_row(shown_, r);
    }
  }
  at_row_ = at_column_ = 0;
  scrolls_pending_ = 0;
}

// The terminal's cursor at the model's (column W + 1 shows in column W), with its shape, and
// shown when the model shows it.
void ScreenModel::paint_cursor() {
  const int column = std::min(column_, columns_);
  if (at_row_ != row_ || at_column_ != column) {
    painter_->move(row_, column);
    at_row_ = row_;
    at_column_ = column;
  }
  if (!cursor_visible_) return;
  if (!shown_shape_known_ || shown_shape_ != shape_) {
    painter_->cursor_shape(shape_);
    shown_shape_ = shape_;
    shown_shape_known_ = true;
  }
  if (!shown_cursor_visible_) {
    painter_->cursor_visible(true);
    shown_cursor_visible_ = true;
  }
}

}  // namespace morvik
