#include "platform/win32/console_painter.h"

#include <algorithm>

#include "keyboard/cp437.h"

namespace morvik {

namespace {

// The cells one WriteConsoleOutputW call takes at most: older consoles refuse a buffer of more
// than 64 KiB, so a larger rectangle goes in slices of rows.
constexpr int max_cells_per_call = 8000;

CHAR_INFO cell_of(std::uint8_t code, WORD attribute) {
  CHAR_INFO cell{};
  // Every glyph of code page 437 lies in the Basic Multilingual Plane.
  cell.Char.UnicodeChar = static_cast<WCHAR>(cp437::to_unicode(code));
  cell.Attributes = attribute;
  return cell;
}

}  // namespace

void ring_console_bell(HANDLE output) {
  DWORD written = 0;
  WriteConsoleW(output, L"\a", 1, &written, nullptr);
}

WORD reversed_attribute(WORD attribute) {
  const WORD foreground = attribute & 0x0F;
  const WORD background = (attribute >> 4) & 0x0F;
  return static_cast<WORD>((attribute & ~0xFF) | (foreground << 4) | background);
}

WindowsConsolePainter::WindowsConsolePainter(HANDLE output, ConsoleArea area, WORD normal)
    : output_(output), area_(area), normal_(normal) {}

void WindowsConsolePainter::begin() {
  reverse_ = false;
  in_run_ = false;
  // Whatever the console was left in: the cursor's shape and visibility are set anew.
  shown_visible_.reset();
  shown_shape_.reset();
  sequence_shape_.reset();
}

void WindowsConsolePainter::use_cursor_sequences(bool on) {
  sequences_ = on;
  shown_shape_.reset();
  sequence_shape_.reset();
}

void WindowsConsolePainter::set_area(ConsoleArea area) {
  area_ = area;
  in_run_ = false;
  row_ = std::clamp(row_, 1, area_.rows);
  column_ = std::clamp(column_, 1, area_.columns);
}

void WindowsConsolePainter::move(int row, int column) {
  row_ = std::clamp(row, 1, area_.rows);
  column_ = std::clamp(column, 1, area_.columns);
  moved_ = true;
  in_run_ = false;
}

void WindowsConsolePainter::glyph(std::uint8_t code) {
  const CHAR_INFO cell = cell_of(code, reverse_ ? reversed_attribute(normal_) : normal_);
  if (in_run_) {
    std::get<Cells>(steps_.back()).cells.push_back(cell);
    ++std::get<Cells>(steps_.back()).width;
  } else {
    steps_.push_back(Cells{row_, column_, 1, {cell}});
    in_run_ = true;
  }
  moved_ = true;
  if (column_ < area_.columns) {
    ++column_;
  } else {
    in_run_ = false;  // the cursor stays in the last column: the next glyph goes over this one
  }
}

void WindowsConsolePainter::blank(int row, int rows) {
  Cells blanks{row, 1, area_.columns, {}};
  blanks.cells.assign(static_cast<std::size_t>(area_.columns) * static_cast<std::size_t>(rows),
                      cell_of(' ', normal_));
  steps_.push_back(std::move(blanks));
  in_run_ = false;
}

void WindowsConsolePainter::scroll_up(int top, int bottom) {
  top = std::max(top, 1);
  bottom = std::min(bottom, area_.rows);
  if (top > bottom) return;
  if (top == bottom) {
    blank(top, 1);
  } else {
    steps_.push_back(Scroll{top, bottom});
    in_run_ = false;
  }
}

void WindowsConsolePainter::erase_all() { blank(1, area_.rows); }

void WindowsConsolePainter::erase_row(int row) {
  if (row >= 1 && row <= area_.rows) blank(row, 1);
}

void WindowsConsolePainter::reverse(bool on) { reverse_ = on; }

void WindowsConsolePainter::cursor_visible(bool on) {
  visible_ = on;
  if (!on) hidden_in_batch_ = true;
}

void WindowsConsolePainter::cursor_shape(CursorShape shape) { shape_ = shape; }

void WindowsConsolePainter::bell() {
  steps_.push_back(Bell{});
  in_run_ = false;
}

COORD WindowsConsolePainter::at(int row, int column) const {
  return COORD{static_cast<SHORT>(area_.left + column - 1),
               static_cast<SHORT>(area_.top + row - 1)};
}

void WindowsConsolePainter::send(const Cells& step) {
  const int rows = static_cast<int>(step.cells.size()) / step.width;
  const int rows_per_call = std::max(1, max_cells_per_call / step.width);
  for (int first = 0; first < rows; first += rows_per_call) {
    const int count = std::min(rows_per_call, rows - first);
    const COORD from = at(step.row + first, step.column);
    SMALL_RECT rect{from.X, from.Y, static_cast<SHORT>(from.X + step.width - 1),
                    static_cast<SHORT>(from.Y + count - 1)};
    WriteConsoleOutputW(output_,
                        step.cells.data() +
                            static_cast<std::size_t>(first) * static_cast<std::size_t>(step.width),
                        COORD{static_cast<SHORT>(step.width), static_cast<SHORT>(count)},
                        COORD{0, 0}, &rect);
    ++calls_;
  }
}

// The rows below the region's top row move up by one over it, and the bottom row is left
// blank; the clip keeps every cell outside the region (the function-key row below it) as it
// is. (Moving the whole region to one row above would be the same, but Wine refuses a
// destination above the buffer's first row.)
void WindowsConsolePainter::send(const Scroll& scroll) {
  const COORD top_left = at(scroll.top, 1);
  const COORD bottom_right = at(scroll.bottom, area_.columns);
  const SMALL_RECT region{top_left.X, top_left.Y, bottom_right.X, bottom_right.Y};
  const SMALL_RECT moved{top_left.X, static_cast<SHORT>(top_left.Y + 1), bottom_right.X,
                         bottom_right.Y};
  const CHAR_INFO fill = cell_of(' ', normal_);
  ScrollConsoleScreenBufferW(output_, &moved, &region, top_left, &fill);
  ++calls_;
}

void WindowsConsolePainter::send(const Bell&) {
  ring_console_bell(output_);
  ++calls_;
}

// The size, and after it the shape's sequence when a visible cursor's shape is new: a new size
// sets the console's shape back to the one the size gives. A hidden cursor's shape is not
// written, so a run that never shows the cursor leaves the console's shape alone.
void WindowsConsolePainter::send_cursor_info(bool visible, CursorShape shape) {
  CONSOLE_CURSOR_INFO info{};
  info.dwSize = shape == CursorShape::insert ? insert_cursor_size : overwrite_cursor_size;
  info.bVisible = visible ? TRUE : FALSE;
  SetConsoleCursorInfo(output_, &info);
  ++calls_;
  if (shown_shape_ != shape) sequence_shape_.reset();  // the size gave the console its shape
  if (sequences_ && visible && sequence_shape_ != shape) {
    const std::wstring_view sequence = shape == CursorShape::insert ? insert_cursor_sequence
                                                                    : overwrite_cursor_sequence;
    DWORD written = 0;
    WriteConsoleW(output_, sequence.data(), static_cast<DWORD>(sequence.size()), &written, nullptr);
    shape_sequence_written_ = true;
    sequence_shape_ = shape;
    ++calls_;
  }
  shown_visible_ = visible;
  shown_shape_ = shape;
}

// The cursor is hidden before cells are drawn when it was hidden meanwhile, so it does not
// show at places it passes; then the steps in order, the cursor's place, its final look.
void WindowsConsolePainter::flush() {
  const CursorShape shape = shape_.value_or(shown_shape_.value_or(CursorShape::overwrite));
  if (!steps_.empty() && hidden_in_batch_ && shown_visible_ != false) {
    send_cursor_info(false, shown_shape_.value_or(shape));
  }
  for (const Step& step : steps_) {
    std::visit([this](const auto& s) { send(s); }, step);
  }
  steps_.clear();
  in_run_ = false;
  hidden_in_batch_ = false;
  if (moved_) {
    SetConsoleCursorPosition(output_, at(row_, column_));
    ++calls_;
    moved_ = false;
  }
  if (visible_ && (shown_visible_ != *visible_ || shown_shape_ != shape)) {
    send_cursor_info(*visible_, shape);
  }
}

}  // namespace morvik
