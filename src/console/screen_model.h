// The screen as a model of cells and a cursor, with the console's rules for wrapping,
// control codes and scrolling of the text area. Without a painter it is a pure model (tests
// use it so); with one, flush() draws on the terminal only what changed since the last flush,
// scrolling the terminal's text area where the model scrolled.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "console/screen.h"
#include "platform/terminal_painter.h"

namespace morvik {

class ScreenModel : public Screen {
 public:
  // columns is at least 1 and rows at least 2 (smaller values are raised to these).
  ScreenModel(int columns, int rows, TerminalPainter* painter = nullptr);

  // Attaches (or with null detaches) the painter. The next flush erases the terminal and
  // draws every cell that is not blank.
  void set_painter(TerminalPainter* painter);

  int columns() const override { return columns_; }
  int rows() const override { return rows_; }
  int cursor_row() const override { return row_; }
  int cursor_column() const override { return column_; }
  std::uint8_t cell(int row, int column) const override;

  void write(std::string_view text) override;
  void put_glyph(std::uint8_t code) override;
  void line_end() override;
  void clear() override;
  void move_cursor(int row, int column) override;
  long scroll_count() const override { return scrolls_; }
  void bell() override;

  void show_cursor(CursorShape shape) override;
  void hide_cursor() override;

  void show_function_key_line(const std::array<std::string, 12>& texts) override;
  void hide_function_key_line() override;
  bool used() const override { return used_; }

  // With a painter the terminal is then drawn anew at the new size (repaint()).
  void resize(int columns, int rows) override;
  void set_resize_listener(ResizeListener listener) override {
    resize_listener_ = std::move(listener);
  }

  void flush() override;
  // Draws the whole model again as if the terminal showed nothing of it: the terminal set up
  // anew (its scroll region included), erased, every cell, the cursor and its shape. For a
  // terminal whose contents and modes may have changed behind the program's back.
  void repaint();

  // For tests and callers that inspect the model.
  bool reversed(int row, int column) const;
  // The codes of one row, W bytes.
  std::string row_text(int row) const;
  long bell_count() const { return bells_; }
  bool cursor_visible() const { return cursor_visible_; }
  CursorShape cursor_shape() const { return shape_; }

 private:
  struct Cell {
    std::uint8_t code = 32;
    bool reverse = false;
    friend bool operator==(const Cell&, const Cell&) = default;
  };

  Cell& at(std::vector<Cell>& cells, int row, int column) {
    return cells[static_cast<std::size_t>((row - 1) * columns_ + (column - 1))];
  }
  const Cell& at(const std::vector<Cell>& cells, int row, int column) const {
    return cells[static_cast<std::size_t>((row - 1) * columns_ + (column - 1))];
  }
  int text_rows() const { return rows_ - 1; }
  bool row_blank(int row) const;
  void put(std::uint8_t code, bool reverse);
  void scroll_text_area();
  void blank_row(std::vector<Cell>& cells, int row);
  void control(std::uint8_t code);
  void draw_function_key_line();

  // Drawing.
  void forget_shown();
  void begin_drawing(bool drawing);
  void paint_erase();
  void paint_scrolls();
  void paint_row(int row);
  void paint_cursor();

  int columns_;
  int rows_;
  int row_ = 1;
  int column_ = 1;
  long scrolls_ = 0;
  long bells_ = 0;
  bool used_ = false;
  bool cursor_visible_ = false;
  CursorShape shape_ = CursorShape::overwrite;
  std::vector<Cell> cells_;
  bool function_key_line_shown_ = false;
  std::array<std::string, 12> function_key_texts_{};
  ResizeListener resize_listener_;

  // What the terminal shows, as far as the painter has drawn it.
  TerminalPainter* painter_ = nullptr;
  std::vector<Cell> shown_;
  bool erase_pending_ = false;
  long scrolls_pending_ = 0;
  long bells_pending_ = 0;
  bool shown_cursor_visible_ = false;
  bool shown_cursor_known_ = false;
  CursorShape shown_shape_ = CursorShape::overwrite;
  bool shown_shape_known_ = false;
  bool shown_reverse_ = false;
  bool shown_reverse_known_ = false;
  // The terminal cursor's position, 0 when unknown.
  int at_row_ = 0;
  int at_column_ = 0;
};

}  // namespace morvik
