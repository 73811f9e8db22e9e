// What the screen model (console/screen_model.h) needs from a terminal to draw itself: cursor
// addressing, glyphs, erasing, scrolling a region up, reverse video, the cursor's visibility and
// shape, the bell. Rows and columns count from 1. The model only calls these from its flush().
#pragma once

#include <cstdint>

namespace morvik {

// The shapes of the text cursor: overwrite mode (an underline) and insert mode (a block).
enum class CursorShape { overwrite, insert };

class TerminalPainter {
 public:
  virtual ~TerminalPainter() = default;

  // Sets the terminal up for drawing anew, whatever it was left in: attributes off, no
  // automatic wrap, the whole screen as the scroll region. The terminal cursor's position is
  // unknown afterwards.
  virtual void begin() {}

  // Puts the terminal cursor at row, column.
  virtual void move(int row, int column) = 0;
  // Draws the glyph of a cell code (0 to 255) at the terminal cursor, in the current
  // attribute; the cursor advances by one cell, except in the last column, where it stays.
  virtual void glyph(std::uint8_t code) = 0;
  // Scrolls rows top to bottom up by one row; the new bottom row is blank. The terminal
  // cursor's position is unknown afterwards. Only called when can_scroll_up().
  virtual void scroll_up(int top, int bottom) = 0;
  // Whether the terminal can scroll a part of the screen. When it cannot, the caller draws the
  // rows that scrolled anew instead.
  virtual bool can_scroll_up() const { return true; }
  // Blanks the whole screen / one row. The terminal cursor's position is unknown afterwards.
  virtual void erase_all() = 0;
  virtual void erase_row(int row) = 0;
  // Reverse video on or off for the glyphs that follow.
  virtual void reverse(bool on) = 0;
  virtual void cursor_visible(bool on) = 0;
  virtual void cursor_shape(CursorShape shape) = 0;
  virtual void bell() = 0;
  // Sends what was drawn to the terminal.
  virtual void flush() = 0;
};

}  // namespace morvik
