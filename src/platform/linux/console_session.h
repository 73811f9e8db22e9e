// The console session on a terminal: which file descriptor is the terminal, its size, its
// painter (console_painter.h), raw mode and the keyboard monitor, and putting everything back
// at the end, also from a signal handler.
#pragma once

#include <termios.h>

#include <memory>
#include <string>
#include <utility>

#include "platform/host.h"
#include "platform/linux/charset.h"
#include "platform/linux/console_painter.h"

namespace morvik {

class LinuxConsoleSession : public ConsoleSession {
 public:
  // Standard output when it is a terminal, else standard input when it is one, else -1.
  static int find_fd();

  // The session on a terminal fd: the capabilities of $TERM, the locale's character set and
  // the terminal's size. A size the system does not report (0 by 0) is taken from LINES and
  // COLUMNS, else from the terminal's answer to where the cursor is once it is moved far down
  // and right (the one thing written before start(); keys typed meanwhile are kept for
  // take_typed_ahead()), else from the entry's lines and cols, else 80 by 25.
  explicit LinuxConsoleSession(int fd);
  ~LinuxConsoleSession() override;
  LinuxConsoleSession(const LinuxConsoleSession&) = delete;
  LinuxConsoleSession& operator=(const LinuxConsoleSession&) = delete;

  int fd() const { return fd_; }
  // Whether the terminal's entry lets the screen be drawn (see TerminalCapabilities).
  bool full_screen() const { return output_->capabilities().full_screen; }
  int columns() const override { return columns_; }
  int rows() const override { return rows_; }
  LinuxConsolePainter& painter() override { return *output_; }
  const TerminalCharset& charset() const { return output_->charset(); }
  // The bytes typed while the terminal was asked for its size, for the keyboard to read first.
  std::string take_typed_ahead() { return std::exchange(typed_ahead_, std::string()); }

  // Prepares the terminal for drawing and makes restore_after_signal() ready. In a background
  // process group the process is stopped first, by the system, until it is in the foreground
  // (as when it takes the terminal in enter_raw_mode() and take_back()).
  void start() override;
  // Reads the window's size again (after SIGWINCH); true when it changed. The painter and the
  // sequence that gives the terminal back then cover the new size.
  bool take_window_size();
  void update_size() override { take_window_size(); }
  // Raw mode for reading keys from the terminal: no echo, no line editing, no signals from
  // keys, no flow control; output processing is left as it is.
  void enter_raw_mode();
  // Raw mode, and the keyboard read from standard input, which is the terminal when this is
  // called; it types in the terminal's character set.
  std::unique_ptr<KeyboardMonitor> start_keyboard(RunEvents& events) override;
  // Gives the terminal back: the end sequence written for the window's size at that moment,
  // the modes restored. Runs once; later calls do nothing. Allocates nothing when memory is
  // short (the end sequence kept ready for restore_after_signal() is written then), and
  // throws nothing, so that the destructor can call it.
  void restore() noexcept override;
  // For a stop of the process: gives the terminal back as restore() does, but for a while.
  void give_back() override;
  // After a continue: raw mode again when it was asked for, and restore_after_signal() ready
  // again. Still in a background process group, the process is stopped at the taking by the
  // system (SIGTTOU) until it is in the foreground, unless the caller ignored SIGTTOU or the
  // process group is orphaned. The screen is drawn anew by its model (ScreenModel::repaint()),
  // which also sets up the painter's modes. Also after a stop that gave nothing back (SIGSTOP),
  // since another program may have changed the terminal meanwhile.
  void take_back() override;
  // Whether the process is in a background process group of this terminal.
  bool in_background() override;
  // The same from a signal handler: only async-signal-safe calls (write, tcsetattr).
  static void restore_after_signal() noexcept;

 private:
  // Writes what the painter drew.
  void written(std::string_view bytes);

  int fd_;
  int columns_ = 80;
  int rows_ = 25;
  std::unique_ptr<LinuxConsolePainter> output_;
  std::string typed_ahead_;
  bool started_ = false;
  bool raw_ = false;
  bool raw_wanted_ = false;
  bool given_back_ = false;
  termios saved_{};
  termios raw_modes_{};
};

}  // namespace morvik
