// The painter of a terminal: the sequences its terminfo entry gives for what the screen model
// draws (it does without those the entry lacks), cell codes drawn as their code page 437 glyphs
// in the terminal's character set (charset.h).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "keyboard/entry_keys.h"
#include "platform/linux/charset.h"
#include "platform/terminal_painter.h"

namespace morvik {

// The control sequences the painter uses, as the terminal's entry gives them; one the entry
// lacks is empty. Parameterised ones are in terminfo's notation.
struct TerminalCapabilities {
  std::string cursor_address;      // cup, row and column counted from 0
  std::string clear_screen;        // clear
  std::string clear_to_eol;        // el
  std::string scroll_region;       // csr, top and bottom rows counted from 0
  std::string scroll_forward;      // ind: at the region's bottom row, scrolls it up
  std::string attributes_off;      // sgr0
  std::string reverse_on;          // rev
  std::string cursor_hidden;       // civis
  std::string cursor_normal;       // cnorm
  std::string bell;                // bel
  std::string wrap_off;            // rmam
  std::string wrap_on;             // smam
  std::string keypad_local;        // rmkx: cursor keys in their normal (CSI) form
  std::string save_cursor;         // sc
  std::string restore_cursor;      // rc
  std::string cursor_style;        // Ss (DECSCUSR), one parameter; empty when not used
  std::string cursor_style_reset;  // Se
  std::string cursor_overwrite;    // fixed sequences when the shape is set another way
  std::string cursor_insert;
  std::string cursor_report_request;  // u7: asks where the cursor is
  std::string cursor_report;          // u6: the answer's form, such as \E[%i%d;%dR
  // The keys the entry names, for the keyboard's decoder.
  std::vector<EntryKey> keys;
  // The entry's own screen size (lines, cols); 0 where it gives none.
  int lines = 0;
  int columns = 0;
  // Whether the terminal can be drawn on: false for an entry that cannot address the cursor or
  // clear the screen (TERM=dumb, a printing terminal, a logging pty).
  bool full_screen = true;

  // Whether a region of rows can be scrolled (csr and ind); else rows are drawn anew.
  bool scrolls_regions() const { return !scroll_region.empty() && !scroll_forward.empty(); }
  // Whether the last cell of the screen can be written without scrolling it (rmam).
  bool can_stop_wrapping() const { return !wrap_off.empty(); }
  bool saves_cursor() const { return !save_cursor.empty() && !restore_cursor.empty(); }

  // Terminfo's own vt100 entry, for a terminal the database does not know.
  static TerminalCapabilities vt100();
  // The entry of term from the terminfo database, and nothing else; vt100() for an unknown
  // terminal. An entry without cup or clear is not full_screen. A mode is switched only where
  // the entry can switch it back: without smam no rmam, without cnorm no civis, without sgr0
  // no rev, without Se no Ss, without smkx no rmkx.
  static TerminalCapabilities from_terminfo(const char* term, int fd);
};

// Draws into an output buffer, sent to the writer on flush(). The buffer's room is taken once,
// when the painter is made: drawing that would need more hands the buffer to the writer first,
// so drawing allocates nothing and the screen can still be drawn once memory has run out.
class LinuxConsolePainter : public TerminalPainter {
 public:
  using Writer = std::function<void(std::string_view)>;
  LinuxConsolePainter(TerminalCapabilities capabilities, int rows, int columns, Writer writer,
                      TerminalCharset charset = TerminalCharset::utf8());

  void move(int row, int column) override;
  void glyph(std::uint8_t code) override;
  void scroll_up(int top, int bottom) override;
  void erase_all() override;
  void erase_row(int row) override;
  void reverse(bool on) override;
  void cursor_visible(bool on) override;
  void cursor_shape(CursorShape shape) override;
  void bell() override;
  void flush() override;
  bool can_scroll_up() const override { return caps_.scrolls_regions(); }

  // Sets the terminal up for drawing: attributes off, no automatic wrap, normal cursor keys,
  // the full screen as scroll region.
  void begin() override;
  // The sequence that gives the terminal back: the scroll region covering the whole screen
  // (the cursor kept where it is), attributes off, automatic wrap on, the normal cursor shape
  // and the cursor shown; each as far as the entry has it. On a terminal that takes the
  // region as DEC terminals do, the region is reset without numbers, which covers the whole
  // screen whatever its size.
  std::string end_sequence() const;
  // Whether end_sequence() names the cursor's position (no sc/rc to keep it around the scroll
  // region's reset), so that it changes with every move.
  bool end_follows_cursor() const;
  // The window changed size: begin() and end_sequence() cover the new whole screen, and the
  // scroll region is set anew when next needed.
  void resize(int rows, int columns);

  const TerminalCapabilities& capabilities() const { return caps_; }
  const TerminalCharset& charset() const { return charset_; }

 private:
  void emit(std::string_view bytes);
  void emit(const std::string& capability, int a, int b);
  void set_region(int top, int bottom);
  std::string whole_screen_region() const;
  void emit_shape(CursorShape shape);
  // The last cell of the screen, where a glyph would scroll a terminal that keeps wrapping.
  bool at_last_cell() const { return at_row_ == rows_ && at_column_ == columns_; }

  TerminalCapabilities caps_;
  TerminalCharset charset_;
  int rows_;
  int columns_;
  Writer writer_;
  std::string buffer_;  // never grown past the room reserved at the start
  bool reverse_ = false;
  std::optional<CursorShape> shape_;
  int region_top_ = 0;  // 0: the whole screen
  int region_bottom_ = 0;
  // Where the terminal's cursor is, 0 when unknown.
  int at_row_ = 0;
  int at_column_ = 0;
};

}  // namespace morvik
