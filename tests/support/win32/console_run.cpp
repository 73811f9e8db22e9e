/*
 * Starts the tool on a console and lets a test act as its user through two console handles, one
 * for input and one for output. The constructor has to leave both open before the rest is of use:
 * shared mode opens them before the tool starts, own mode only after attaching to the tool's new
 * console. Tests then put key records into the input and poll the output's cells until the
 * expected text shows, every wait bounded by a deadline. The attachment and the control handler
 * belong to the whole process, not to one object.
 */
#include "support/win32/console_run.h"

#include <gtest/gtest.h>

#include <thread>

namespace morvik::testing {
namespace {

using namespace std::chrono_literals;

// TRUE marks the event as handled, so the default handler, which would end this process, is not
// reached.
BOOL WINAPI ignore_control_event(DWORD) { return TRUE; }

// A handle of the console by name (CONIN$ or CONOUT$), for reading and writing.
HANDLE open_console(const wchar_t* name, bool inheritable) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, inheritable ? TRUE : FALSE};
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     &inherit, OPEN_EXISTING, 0, nullptr);
}

// In own mode the two handles are still INVALID_HANDLE_VALUE here, so they are not passed on. In
// shared mode errors go to the same screen as the output.
ToolStart start_on(ConsoleRun::Console console, HANDLE input, HANDLE output) {
  ToolStart start;
  if (console == ConsoleRun::Console::own) {
    start.creation_flags = CREATE_NO_WINDOW;
    start.console_handles = true;
  } else {
    start.input = input;
    start.output = output;
    start.errors = output;
  }
  return start;
}

}  // namespace

// input_ and output_ are declared before tool_ in the class, so they are set by the time start_on
// reads them. Moving tool_ ahead of them would hand it uninitialized handles.
ConsoleRun::ConsoleRun(const std::filesystem::path& folder, Console console)
    : console_(console),
      input_(console == Console::shared ? open_console(L"CONIN$", true) : INVALID_HANDLE_VALUE),
      output_(console == Console::shared ? open_console(L"CONOUT$", true) : INVALID_HANDLE_VALUE),
      tool_(folder, start_on(console, input_, output_)) {
  if (!tool_.started() || console_ == Console::shared) return;
  // A process can be attached to only one console, so AttachConsole would fail while the old one
  // is kept.
  FreeConsole();
  // The console comes into being as the tool starts, and nothing tells another process when:
  // AttachConsole fails until it is there. So it is tried again every 20 ms, on the tool's
  // handle, which also ends the wait when the tool ended first; the bound only ends a tool that
  // never makes its console.
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (!AttachConsole(tool_.id())) {
    // Taken at once, since the wait below may change the last error before it is reported.
    const DWORD error = GetLastError();
    if (WaitForSingleObject(tool_.handle(), 20) == WAIT_OBJECT_0) {
      DWORD code = 0;
      GetExitCodeProcess(tool_.handle(), &code);
      ADD_FAILURE() << "the tool ended with status " << code << " before its console was had";
      return;
    }
    if (std::chrono::steady_clock::now() > until) {
      ADD_FAILURE() << "AttachConsole failed: " << error;
      return;
    }
  }
  // A control event of the console (Ctrl+C while the console makes one of it) reaches every
  // process on it: this one goes on.
  SetConsoleCtrlHandler(ignore_control_event, TRUE);
  // These names mean whichever console the process is attached to at the moment, so they are
  // opened only now. After an early return above both stay invalid and ready() is false.
  output_ = open_console(L"CONOUT$", false);
  input_ = open_console(L"CONIN$", false);
}

ConsoleRun::~ConsoleRun() {
  // A wait of 0 ms only asks whether the tool has ended.
  if (tool_.started() && WaitForSingleObject(tool_.handle(), 0) != WAIT_OBJECT_0) {
    TerminateProcess(tool_.handle(), 1);
  }
  if (output_ != INVALID_HANDLE_VALUE) CloseHandle(output_);
  if (input_ != INVALID_HANDLE_VALUE) CloseHandle(input_);
  if (console_ == Console::own) {
    SetConsoleCtrlHandler(ignore_control_event, FALSE);
    FreeConsole();
  }
}

std::vector<std::string> ConsoleRun::screen() const {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(output_, &info)) return {};
  // The window's edges are inclusive: Left 0 and Right 79 make 80 columns.
  const SHORT width = static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left + 1);
  const SHORT height = static_cast<SHORT>(info.srWindow.Bottom - info.srWindow.Top + 1);
  std::vector<CHAR_INFO> cells(static_cast<std::size_t>(width) * height);
  // A copy, because the call writes the area it really read back into it.
  SMALL_RECT rect = info.srWindow;
  if (!ReadConsoleOutputW(output_, cells.data(), COORD{width, height}, COORD{0, 0}, &rect)) {
    return {};
  }
  std::vector<std::string> rows;
  for (SHORT r = 0; r < height; ++r) {
    std::string row;
    for (SHORT c = 0; c < width; ++c) {
      const wchar_t ch = cells[static_cast<std::size_t>(r) * width + c].Char.UnicodeChar;
      // One char for each cell keeps columns aligned; text outside ASCII can't be searched for, as
      // it reads as '?'.
      row += ch < 128 ? static_cast<char>(ch) : '?';
    }
    // On a blank row the search gives npos, and npos + 1 wraps to 0, so the whole row is erased.
    row.erase(row.find_last_not_of(' ') + 1);
    rows.push_back(row);
  }
  return rows;
}

std::string ConsoleRun::screen_text() const {
  std::string all;
  for (const std::string& row : screen()) all += row + "\n";
  return all;
}

bool ConsoleRun::wait_for(const std::string& text, std::chrono::milliseconds timeout) const {
  const auto until = std::chrono::steady_clock::now() + timeout;
  // The screen is read before the clock, so even a zero timeout looks once. A failed read counts
  // as an empty screen and is tried again.
  while (screen_text().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

void ConsoleRun::write(const std::vector<INPUT_RECORD>& records) const {
  DWORD written = 0;
  EXPECT_TRUE(
      WriteConsoleInputW(input_, records.data(), static_cast<DWORD>(records.size()), &written));
  EXPECT_EQ(written, records.size());
}

bool ConsoleRun::wait_until_input_read(std::chrono::milliseconds timeout) const {
  const auto until = std::chrono::steady_clock::now() + timeout;
  DWORD count = 0;
  // An empty queue shows that the records were taken out, not that the tool has acted on them yet.
  while (GetNumberOfConsoleInputEvents(input_, &count) && count > 0) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return count == 0;
}

bool ConsoleRun::resize(SHORT columns, SHORT rows) const {
  // Corners are inclusive, so 80 by 25 becomes 79 and 24. When shrinking, the window must go
  // first: Windows refuses a buffer smaller than its window.
  const SMALL_RECT window{0, 0, static_cast<SHORT>(columns - 1), static_cast<SHORT>(rows - 1)};
  return SetConsoleWindowInfo(output_, TRUE, &window) &&
         SetConsoleScreenBufferSize(output_, COORD{columns, rows});
}

DWORD ConsoleRun::status(std::chrono::milliseconds timeout) const {
  // Also the answer when the tool never started.
  DWORD code = STILL_ACTIVE;
  if (tool_.started() &&
      WaitForSingleObject(tool_.handle(), static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0) {
    GetExitCodeProcess(tool_.handle(), &code);
  }
  return code;
}

std::vector<INPUT_RECORD> key_press_records(WORD virtual_key, WORD scan, wchar_t character,
                                            DWORD control_keys) {
  // Both records are alike except for bKeyDown: the first is the press, the second the release.
  std::vector<INPUT_RECORD> records(2);
  for (int i = 0; i < 2; ++i) {
    records[i].EventType = KEY_EVENT;
    KEY_EVENT_RECORD& k = records[i].Event.KeyEvent;
    k.bKeyDown = i == 0 ? TRUE : FALSE;
    k.wRepeatCount = 1;
    k.wVirtualKeyCode = virtual_key;
    k.wVirtualScanCode = scan;
    k.uChar.UnicodeChar = character;
    k.dwControlKeyState = control_keys;
  }
  return records;
}

}  // namespace morvik::testing
