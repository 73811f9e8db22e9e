// The text screen as the console sees it: W columns by R rows of cells holding codes 0 to 255,
// a cursor, a text area of rows 1 to R - 1 that scrolls, and row R that only the function-key
// line uses. The model is the truth; an implementation draws it on a terminal.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/terminal_painter.h"

namespace morvik {

class Screen {
 public:
  virtual ~Screen() = default;

  virtual int columns() const = 0;
  virtual int rows() const = 0;
  // The cursor, counted from 1. The column may be columns() + 1 after the last cell of a row
  // was filled: the next character goes to the next row.
  virtual int cursor_row() const = 0;
  virtual int cursor_column() const = 0;
  virtual std::uint8_t cell(int row, int column) const = 0;

  // Console output: codes 32 and up are put at the cursor, control codes act as the console's
  // table says (bell, tab, line moves, home, clear, cursor moves), other codes show as glyphs.
  virtual void write(std::string_view text) = 0;
  // Puts one code as its glyph, whatever its value, wrapping and scrolling like a character.
  virtual void put_glyph(std::uint8_t code) = 0;
  // Column 1 of the next row; scrolls the text area on its last row.
  virtual void line_end() = 0;
  // Every cell blank, row R too, the cursor at row 1, column 1.
  virtual void clear() = 0;
  // Places the cursor (row 1 to R, column 1 to W + 1).
  virtual void move_cursor(int row, int column) = 0;
  // How often the text area has scrolled so far; lets a caller follow a row as it moves up.
  virtual long scroll_count() const = 0;
  virtual void bell() = 0;

  virtual void show_cursor(CursorShape shape) = 0;
  virtual void hide_cursor() = 0;

  // Row R: shown with the keys 1 to 10 and their texts, or filled with blanks. The cursor
  // stays where it is.
  virtual void show_function_key_line(const std::array<std::string, 12>& texts) = 0;
  virtual void hide_function_key_line() = 0;
  // Whether anything has been written to the screen yet.
  virtual bool used() const = 0;

  // The window changed to columns by rows. The text area keeps the rows nearest the cursor,
  // each row cut or padded with blanks; the function-key line, when shown, moves to the new
  // last row; the cursor is clamped. Rows dropped at the top count as scrolls of the text area
  // (scroll_count()), so a caller following a row still finds it.
  virtual void resize(int columns, int rows) = 0;
  // Called after each resize with the former size, before the terminal is drawn again, so that
  // whoever keeps its own idea of the layout (the line editor) can lay it out anew.
  using ResizeListener = std::function<void(int old_columns, int old_rows)>;
  virtual void set_resize_listener(ResizeListener listener) = 0;

  // Brings the terminal up to date with the model.
  virtual void flush() = 0;
};

}  // namespace morvik
