// Everything the tool shows goes through here: texts with or without a line end, a cleared
// screen and numbers. A text that would not fit on the rest of the row starts on a new row.
// Output goes to the screen when standard output is the terminal, else to standard output as
// plain bytes with CR LF line ends (the column is counted from what was written), as also on a
// terminal that cannot be drawn on. While the printer echo is on, every character is copied to
// the printer too.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "console/screen.h"
#include "platform/byte_sink.h"

namespace morvik {

class Console {
 public:
  // screen: the terminal's screen, or null when there is no terminal at all.
  // redirected: standard output when it is not the terminal, else null.
  Console(Screen* screen, ByteSink* redirected);

  void write(std::string_view text);
  void write_line(std::string_view text);
  void line_end();
  void clear();
  void write_number(float value);

  // Standard output at the cursor, one character after another, without the line-fit rule:
  // the error report and "*Break*".
  void write_standard_output(std::string_view text);

  // The terminal's screen (also when standard output is redirected), or null.
  Screen* screen() const { return screen_; }
  // Whether console output goes to the screen.
  bool output_is_screen() const { return redirected_ == nullptr && screen_ != nullptr; }
  // Whether console output is being copied elsewhere: standard output that is not the screen,
  // or the printer echo.
  bool copied_elsewhere() const { return redirected_ != nullptr || printer_on(); }
  // Writes text to those copies only, never to the screen (line entry's whole line on Enter).
  void write_copies(std::string_view text);
  // A line end on the copies only.
  void line_end_copies();

  // Standard output is a terminal in its own cooked mode, which shows a typed answer and its
  // Enter itself: the copy of the answer and the line end after it are not written there again.
  void set_answers_shown_by_terminal(bool shown) { answers_shown_ = shown; }
  // The line end after a typed answer. Where the terminal has shown the answer's Enter, only
  // the column goes back to 1 (and the printer echo gets its line end).
  void answer_line_end();

  // The printer echo. The factory starts a print job when the echo goes on (null: the printer
  // cannot be had); switch_printer_echo turns the echo on or off (off closes the print job).
  // A printer that cannot be started or no longer takes the echo raises 57 "Device I/O error".
  using PrinterFactory = std::function<std::unique_ptr<ByteSink>()>;
  void set_printer_factory(PrinterFactory factory) { printer_factory_ = std::move(factory); }
  void switch_printer_echo();
  bool printer_on() const { return printer_ != nullptr; }
  void close_printer();

  // The column of the cursor for the line-fit rule (1 = start of a line).
  int column() const;

  void flush();

 private:
  int width() const;
  void fit(std::size_t length);
  void emit(std::string_view text);
  void emit_redirected(std::string_view text);
  void emit_printer(std::string_view text);
  void print(std::string_view bytes);

  Screen* screen_;
  ByteSink* redirected_;
  int redirected_column_ = 1;
  bool answers_shown_ = false;
  std::unique_ptr<ByteSink> printer_;
  PrinterFactory printer_factory_;
};

}  // namespace morvik
