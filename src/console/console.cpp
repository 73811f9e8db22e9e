#include "console/console.h"

#include <algorithm>

#include "keyboard/keys.h"
#include "numbers/number_display.h"
#include "runtime/run_error.h"

namespace morvik {

namespace {

constexpr int default_width = 80;

// The column after a tab: the next tab stop (9, 17, 25, ...).
int next_tab_stop(int column) { return ((column - 1) / 8 + 1) * 8 + 1; }

}  // namespace

Console::Console(Screen* screen, ByteSink* redirected) : screen_(screen), redirected_(redirected) {}

int Console::width() const { return screen_ != nullptr ? screen_->columns() : default_width; }

int Console::column() const {
  return output_is_screen() ? screen_->cursor_column() : redirected_column_;
}

void Console::fit(std::size_t length) {
  int c = column();
  // A text too long for a whole line still starts here, as a line end would only add an empty
  // line.
  if (c == 1) return;
  // With 77 characters on an 80-column line the column is 78 and 3 cells are left, so a text of 5
  // moves down. The max holds the result at 0 once redirected output has run past the width; a
  // negative value would become a huge size_t.
  std::size_t left = static_cast<std::size_t>(std::max(0, width() - c + 1));
  if (length > left || length >= 256) line_end();
}

void Console::write(std::string_view text) {
  fit(text.size());
  emit(text);
}

void Console::write_line(std::string_view text) {
  write(text);
  line_end();
}

void Console::write_number(float value) { write(display_form(value)); }

void Console::emit(std::string_view text) {
  if (text.empty()) return;
  if (output_is_screen()) {
    screen_->write(text);
    screen_->flush();
  } else if (redirected_ != nullptr) {
    emit_redirected(text);
  }
  // The printer comes last because it can raise an error; the main output already has the text by
  // then.
  emit_printer(text);
}

void Console::emit_redirected(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size() + 8);
  for (char ch : text) {
    auto code = static_cast<unsigned char>(ch);
    switch (code) {
      case keys::line_feed:
      case keys::carriage_return:
        // CR and LF each become a full line end, so a CR LF pair in the text comes out as two.
        bytes += "\r\n";
        redirected_column_ = 1;
        break;
      case keys::cursor_home:
      case keys::clear_screen:
        bytes += ch;
        redirected_column_ = 1;
        break;
      case keys::tab:
        bytes += ch;
        redirected_column_ = next_tab_stop(redirected_column_);
        break;
      case keys::bell:
      case keys::cursor_right:
      case keys::cursor_left:
      case keys::cursor_up:
      case keys::cursor_down:
        bytes += ch;  // the bell and cursor moves take no column
        break;
      default:
        bytes += ch;
        ++redirected_column_;
        break;
    }
  }
  redirected_->write(bytes);
}

void Console::emit_printer(std::string_view text) {
  if (!printer_) return;
  std::string bytes;
  bytes.reserve(text.size() + 8);
  for (char ch : text) {
    if (ch == '\r' || ch == '\n') {
      bytes += "\r\n";
    } else {
      bytes += ch;
    }
  }
  print(bytes);
}

void Console::line_end() {
  if (output_is_screen()) {
    screen_->line_end();
    screen_->flush();
  } else if (redirected_ != nullptr) {
    redirected_->write("\r\n");
    redirected_->flush();
    redirected_column_ = 1;
  }
  if (printer_) print("\r\n");
}

void Console::clear() {
  if (screen_ != nullptr) {
    screen_->clear();
    screen_->flush();
  }
}

void Console::write_standard_output(std::string_view text) {
  if (redirected_ != nullptr) {
    redirected_->write(text);
    for (char ch : text) {
      if (ch == '\r' || ch == '\n') {
        redirected_column_ = 1;
      } else {
        ++redirected_column_;
      }
    }
    return;
  }
  if (screen_ == nullptr) return;
  // On the screen a CR LF pair is one move to the next row.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      screen_->line_end();
      ++i;
    } else {
      screen_->write(text.substr(i, 1));
    }
  }
  screen_->flush();
}

void Console::write_copies(std::string_view text) {
  // An answer the terminal has shown is not counted in the column either; answer_line_end then
  // sets the column to 1.
  if (redirected_ != nullptr && !answers_shown_) emit_redirected(text);
  emit_printer(text);
}

void Console::answer_line_end() {
  if (redirected_ == nullptr || !answers_shown_) {
    line_end();
    return;
  }
  redirected_column_ = 1;
  if (printer_) print("\r\n");
}

void Console::line_end_copies() {
  if (redirected_ != nullptr) {
    redirected_->write("\r\n");
    redirected_column_ = 1;
  }
  if (printer_) print("\r\n");
}

// Needs an open printer, so callers test printer_ first. A refused write leaves printer_ set: the
// echo stays on and the next text is tried again.
void Console::print(std::string_view bytes) {
  if (!printer_->write(bytes)) raise_error(ErrorNumber::device_io_error);
}

void Console::switch_printer_echo() {
  if (printer_) {
    close_printer();
  } else if (printer_factory_) {
    printer_ = printer_factory_();
    if (!printer_) raise_error(ErrorNumber::device_io_error);
  }
}

void Console::close_printer() {
  if (!printer_) return;
  // Moved out of the member first, so the echo already counts as off during the flush; the sink is
  // destroyed on return.
  std::unique_ptr<ByteSink> printer = std::move(printer_);
  printer->flush();
}

void Console::flush() {
  if (screen_ != nullptr) screen_->flush();
  if (redirected_ != nullptr) redirected_->flush();
}

}  // namespace morvik
