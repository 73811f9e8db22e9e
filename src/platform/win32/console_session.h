// The console session on a Win32 console: the screen is the console window (the part of the
// active screen buffer it shows), drawn by the console painter; the keyboard is the console
// input read by the console keyboard monitor. What the session changes (the input and output
// modes, the cursor's size and, where the console takes virtual terminal sequences, its shape)
// is saved when it is made and put back by restore() and give_back(), and also when the process
// crashes while the session has the console (an unhandled exception). The code pages are left
// alone.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>

#include "platform/host.h"
#include "platform/win32/console_painter.h"

namespace morvik {

// Whether the console acts on virtual terminal sequences written to it: SetConsoleMode takes
// ENABLE_VIRTUAL_TERMINAL_PROCESSING on a screen buffer of its own, and a sequence written there
// does not show as characters (some consoles take the mode and show them all the same). Nothing
// visible changes.
bool console_takes_sequences();

// The window of a screen buffer as the area to draw on: its top left cell and size, with at
// least two rows (the text area and the function-key row).
ConsoleArea window_area(const CONSOLE_SCREEN_BUFFER_INFO& info);

// The area to draw on after the window may have changed: the screen stays in the rows where it
// was drawn (anchor) while the window keeps its size and those rows are still in the buffer, so
// a window scrolled back over the history (the mouse wheel) is never drawn into; a window of
// another size, or a buffer that no longer holds the rows, gives the window as it now is.
ConsoleArea anchored_area(const ConsoleArea& anchor, const CONSOLE_SCREEN_BUFFER_INFO& info);

// The console input mode while the keyboard runs, from the mode found at the start. Keys come
// as single events (no line input, no echo), so the pause keys are the program's and the
// console does not hold its output on them; no virtual terminal input, which would make keys
// into sequences and take away the console's Ctrl+V. Processed input stays: the classic
// console pastes on Ctrl+V and Shift+Ins only with it, and Ctrl+C then comes as the control
// event that the control handler takes as the break (Ctrl+Break is that event in every mode).
// Window size changes are reported. Quick edit (right-click paste, mouse selection), insert
// and auto position are the user's: kept as found where the console told them (extended
// flags), else not named, which leaves them as they are.
DWORD session_input_mode(DWORD saved);

class WindowsConsoleSession : public ConsoleSession {
 public:
  // output is a console screen buffer; input the console input when standard input is the
  // console, else nullptr. The session closes output when owns_output is true (a CONOUT$ it
  // was given to open). sequences_check tells, once at the first start(), whether the console
  // takes virtual terminal sequences (the cursor's shape is then also set by them). Nothing of
  // the console changes until start().
  WindowsConsoleSession(HANDLE output, HANDLE input, bool owns_output,
                        std::function<bool()> sequences_check = console_takes_sequences);
  ~WindowsConsoleSession() override;
  WindowsConsoleSession(const WindowsConsoleSession&) = delete;
  WindowsConsoleSession& operator=(const WindowsConsoleSession&) = delete;

  int columns() const override { return painter_->area().columns; }
  int rows() const override { return painter_->area().rows; }
  TerminalPainter& painter() override { return *painter_; }
  void start() override;
  void update_size() override;
  std::unique_ptr<KeyboardMonitor> start_keyboard(RunEvents& events) override;
  void restore() override;
  // A console has no background process groups, and Windows no stop of a process.
  bool in_background() override { return false; }
  void give_back() override;
  void take_back() override;

  // What the crash filter calls: the saved modes, cursor and colours put back, with nothing
  // drawn (the screen's state is not to be trusted any more).
  void put_back_after_crash() noexcept;

 private:
  struct Saved {
    DWORD output_mode = 0;
    bool have_output_mode = false;
    DWORD input_mode = 0;
    bool have_input_mode = false;
    CONSOLE_CURSOR_INFO cursor{};
    bool have_cursor = false;
    WORD attributes = 0;
  };

  void set_modes();
  void put_back();
  void put_back_modes() noexcept;
  // The crash filter on while the session has the console, the former one back after.
  void guard_crashes();
  void unguard_crashes();

  HANDLE output_;
  HANDLE input_;
  bool owns_output_;
  Saved saved_;
  std::function<bool()> sequences_check_;
  std::optional<bool> takes_sequences_;
  // The output mode takes the sequences now (set by the session, until the console is put back).
  bool sequences_on_ = false;
  std::unique_ptr<WindowsConsolePainter> painter_;
  bool started_ = false;
  bool keyboard_ = false;
  bool given_back_ = false;
  bool guarding_ = false;
};

}  // namespace morvik
