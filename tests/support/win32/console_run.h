// morvik-convert.exe on a console, with this process attached to that console: keys are written
// into its input as the console's records, and its window read back from its cells. A console
// tells no other process when its cells change, so a wait reads them every 20 ms until the text
// the tool must write is there; the bound only ends a run that never writes it.
#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/win32/tool_run.h"

namespace morvik::testing {

class ConsoleRun {
 public:
  enum class Console {
    // A console of its own, without a window (CREATE_NO_WINDOW), which this process attaches
    // to once the tool has made it.
    own,
    // The console this process is attached to already, as the tool's standard handles.
    shared,
  };

  explicit ConsoleRun(const std::filesystem::path& folder, Console console = Console::own);
  ~ConsoleRun();
  ConsoleRun(const ConsoleRun&) = delete;
  ConsoleRun& operator=(const ConsoleRun&) = delete;

  // The tool runs and the console's input and output are open.
  bool ready() const {
    return tool_.started() && output_ != INVALID_HANDLE_VALUE && input_ != INVALID_HANDLE_VALUE;
  }
  HANDLE input() const { return input_; }
  HANDLE output() const { return output_; }

  // The rows of the console window, blanks at their ends dropped; and the same as one text, a
  // line end after each row.
  std::vector<std::string> screen() const;
  std::string screen_text() const;
  // Waits until the window shows text (which may span rows by its line ends); false after the
  // timeout.
  bool wait_for(const std::string& text,
                std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

  // Records as they are, in one write.
  void write(const std::vector<INPUT_RECORD>& records) const;
  // Waits until the tool's keyboard has read every input record written so far.
  bool wait_until_input_read(std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  // Makes the console columns by rows, window and buffer.
  bool resize(SHORT columns, SHORT rows) const;

  // The exit status once the tool ended; STILL_ACTIVE when it did not in time.
  DWORD status(std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

 private:
  Console console_;
  HANDLE input_ = INVALID_HANDLE_VALUE;
  HANDLE output_ = INVALID_HANDLE_VALUE;
  ToolProcess tool_;
};

// The two records of a key pressed and released, as the console puts them into its input.
std::vector<INPUT_RECORD> key_press_records(WORD virtual_key, WORD scan, wchar_t character,
                                            DWORD control_keys = 0);

}  // namespace morvik::testing
