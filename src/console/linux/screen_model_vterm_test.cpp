// Draws the screen model through the terminal painter into libvterm and checks that the
// emulated terminal shows exactly what the model holds.
#include <gtest/gtest.h>
#include <vterm.h>

#include <cctype>
#include <string>

#include "console/screen_model.h"
#include "keyboard/cp437.h"
#include "platform/linux/console_painter.h"

namespace morvik {
namespace {

class Emulator {
 public:
  Emulator(int rows, int columns) : vt_(vterm_new(rows, columns)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    callbacks_.bell = [](void* user) {
      ++static_cast<Emulator*>(user)->bells;
      return 1;
    };
    callbacks_.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
      if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<Emulator*>(user)->visible = value->boolean;
      if (prop == VTERM_PROP_CURSORSHAPE) static_cast<Emulator*>(user)->shape = value->number;
      return 1;
    };
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_reset(screen_, 1);
  }
  ~Emulator() { vterm_free(vt_); }

  void feed(std::string_view bytes) {
    vterm_input_write(vt_, bytes.data(), bytes.size());
    written += bytes;
  }

  char32_t at(int row, int column, bool* reverse = nullptr) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    if (reverse) *reverse = cell.attrs.reverse != 0;
    return cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
  }
  VTermPos cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos;
  }

  int bells = 0;
  bool visible = true;
  int shape = 0;
  std::string written;

 private:
  VTerm* vt_;
  VTermScreen* screen_;
  VTermScreenCallbacks callbacks_{};
};

// With blank_last_cell the terminal shows a blank in the last cell of the last row whatever
// the model holds there (a terminal that keeps wrapping never gets that cell written).
void expect_same(const ScreenModel& model, const Emulator& term, bool blank_last_cell = false) {
  for (int r = 1; r <= model.rows(); ++r) {
    for (int c = 1; c <= model.columns(); ++c) {
      bool reverse = false;
      char32_t shown = term.at(r, c, &reverse);
      if (blank_last_cell && r == model.rows() && c == model.columns()) {
        ASSERT_EQ(static_cast<std::uint32_t>(shown), static_cast<std::uint32_t>(U' '));
        continue;
      }
      ASSERT_EQ(static_cast<std::uint32_t>(shown),
                static_cast<std::uint32_t>(cp437::to_unicode(model.cell(r, c))))
          << "row " << r << " column " << c;
      ASSERT_EQ(reverse, model.reversed(r, c)) << "row " << r << " column " << c;
    }
  }
  VTermPos pos = term.cursor();
  EXPECT_EQ(pos.row + 1, model.cursor_row());
  EXPECT_EQ(pos.col + 1, std::min(model.cursor_column(), model.columns()));
}

// Whether bytes hold a scroll region sequence (ESC [ digits and semicolons r).
bool sets_scroll_region(const std::string& bytes) {
  for (std::size_t at = bytes.find("\x1b["); at != std::string::npos;
       at = bytes.find("\x1b[", at + 1)) {
    std::size_t end = at + 2;
    while (end < bytes.size() &&
           (std::isdigit(static_cast<unsigned char>(bytes[end])) || bytes[end] == ';')) {
      ++end;
    }
    if (end < bytes.size() && bytes[end] == 'r') return true;
  }
  return false;
}

void exercise(const TerminalCapabilities& caps) {
  constexpr int rows = 25, columns = 80;
  Emulator term(rows, columns);
  term.feed("leftover text from the shell\r\n$ ");
  LinuxConsolePainter out(caps, rows, columns, [&](std::string_view b) { term.feed(b); });
  out.begin();
  ScreenModel model(columns, rows, &out);

  model.clear();
  model.write("FIRST LINE\r");
  model.flush();
  expect_same(model, term);

  // Every code as its glyph, wrapping over several rows.
  for (int code = 0; code < 256; ++code) model.put_glyph(static_cast<std::uint8_t>(code));
  model.line_end();
  model.flush();
  expect_same(model, term);

  // The function-key line, then enough lines to scroll the text area several times.
  std::array<std::string, 12> texts{};
  texts[1] = "KEYS";
  model.show_function_key_line(texts);
  model.flush();
  for (int i = 0; i < 30; ++i) {
    model.write("LINE " + std::to_string(i) + (i % 3 == 0 ? std::string(85, '*') : "") + "\r");
    if (i % 7 == 0) model.flush();
  }
  model.flush();
  expect_same(model, term);
  EXPECT_GT(model.scroll_count(), 0);

  // Writing into the last column of the last row neither wraps nor scrolls the terminal; an
  // entry that cannot switch the wrap off leaves that cell alone.
  model.move_cursor(rows, columns);
  model.put_glyph('Z');
  model.move_cursor(rows - 1, columns);
  model.write("Y\x07");
  model.flush();
  expect_same(model, term, !caps.can_stop_wrapping());
  EXPECT_EQ(term.bells, 1);

  // Shapes and hiding where the entry has them; else the terminal's own cursor stays.
  const bool shapes = !caps.cursor_style.empty() || !caps.cursor_insert.empty();
  model.show_cursor(CursorShape::insert);
  model.flush();
  EXPECT_TRUE(term.visible);
  EXPECT_EQ(term.shape, VTERM_PROP_CURSORSHAPE_BLOCK);
  model.show_cursor(CursorShape::overwrite);
  model.flush();
  EXPECT_EQ(term.shape, shapes ? VTERM_PROP_CURSORSHAPE_UNDERLINE : VTERM_PROP_CURSORSHAPE_BLOCK);
  model.hide_cursor();
  model.flush();
  EXPECT_EQ(term.visible, caps.cursor_hidden.empty());

  model.hide_function_key_line();
  model.write(
      "\x0c"
      "AFTER CLEAR");
  model.flush();
  expect_same(model, term);

  // The end: the cursor stays where it was, is shown again, and the whole screen scrolls.
  const VTermPos before = term.cursor();
  term.feed(out.end_sequence());
  EXPECT_TRUE(term.visible);
  EXPECT_EQ(term.cursor().row, before.row);
  EXPECT_EQ(term.cursor().col, before.col);
  term.feed("\x1b[25;1Hbottom\n");
  EXPECT_EQ(term.at(24, 1), U'b');  // row 25 moved up: the scroll region is the whole screen
  if (!caps.scrolls_regions()) {
    EXPECT_FALSE(sets_scroll_region(term.written));
  }
}

TEST(ScreenModelOnTerminal, Vt100Forms) { exercise(TerminalCapabilities::vt100()); }

// An entry without a scroll region, a wrap switch, cursor hiding and shapes, or a saved cursor:
// the text area scrolls by being drawn anew with the bottom row kept, the last cell is never
// written, the cursor stays as the terminal has it, and nothing the entry lacks is sent.
TEST(ScreenModelOnTerminal, EntryWithoutTheOptionalCapabilities) {
  TerminalCapabilities caps = TerminalCapabilities::from_terminfo("xterm-256color", -1);
  for (std::string* missing : {&caps.scroll_region, &caps.wrap_off, &caps.wrap_on,
                               &caps.cursor_hidden, &caps.cursor_normal, &caps.cursor_style,
                               &caps.cursor_style_reset, &caps.save_cursor, &caps.restore_cursor}) {
    missing->clear();
  }
  ASSERT_FALSE(caps.scrolls_regions());
  exercise(caps);
}

TEST(ScreenModelOnTerminal, TerminfoEntries) {
  for (const char* term : {"xterm-256color", "linux", "screen", "tmux-256color", "vt100"}) {
    SCOPED_TRACE(term);
    TerminalCapabilities caps = TerminalCapabilities::from_terminfo(term, -1);
    if (std::string(term) == "linux") {
      // vterm has no Linux cursor-size sequence; the rest is checked with DECSCUSR, which a
      // vt100 entry does not have either.
      caps.cursor_style = "\x1b[%p1%d q";
    }
    exercise(caps);
  }
}

TEST(ScreenModelOnTerminal, RepaintSetsTheTerminalUpAgain) {
  constexpr int rows = 12, columns = 40;
  Emulator term(rows, columns);
  LinuxConsolePainter out(TerminalCapabilities::from_terminfo("xterm-256color", -1), rows, columns,
                          [&](std::string_view b) { term.feed(b); });
  out.begin();
  ScreenModel model(columns, rows, &out);
  model.clear();
  for (int i = 0; i < 15; ++i) model.write("LINE " + std::to_string(i) + "\r");
  model.show_cursor(CursorShape::insert);
  model.flush();
  expect_same(model, term);

  // Another program used the terminal meanwhile: a scroll region, automatic wrap, reverse
  // video, text all over, the cursor hidden and given another shape.
  term.feed("\x1b[3;6r\x1b[?7h\x1b[7m\x1b[H\x1b[2J$ some shell output\x1b[?25l\x1b[2 q");
  model.repaint();
  expect_same(model, term);
  EXPECT_TRUE(term.visible);
  EXPECT_EQ(term.shape, VTERM_PROP_CURSORSHAPE_BLOCK);

  // Scrolling goes on over the whole text area, not the region left behind.
  for (int i = 15; i < 20; ++i) model.write("LINE " + std::to_string(i) + "\r");
  model.write(std::string(45, 'W'));
  model.flush();
  expect_same(model, term);
}

TEST(ScreenModelOnTerminal, UnknownTerminalGetsTheVt100Forms) {
  TerminalCapabilities caps = TerminalCapabilities::from_terminfo("no-such-terminal-xyz", -1);
  TerminalCapabilities vt = TerminalCapabilities::vt100();
  EXPECT_EQ(caps.cursor_address, vt.cursor_address);
  EXPECT_EQ(caps.scroll_region, vt.scroll_region);
  EXPECT_EQ(caps.reverse_on, vt.reverse_on);
}

TEST(ScreenModelOnTerminal, GlyphsAreUtf8) {
  std::string bytes;
  LinuxConsolePainter out(TerminalCapabilities::vt100(), 25, 80,
                          [&](std::string_view b) { bytes += b; });
  for (int code : {1, 65, 130, 177, 0}) out.glyph(static_cast<std::uint8_t>(code));
  out.flush();
  EXPECT_EQ(bytes,
            "\xE2\x98\xBA"
            "A"
            "\xC3\xA9"
            "\xE2\x96\x92"
            " ");
}

}  // namespace
}  // namespace morvik
