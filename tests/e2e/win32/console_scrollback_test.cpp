// morvik-convert.exe on a console that holds a user's history: a buffer taller than its window,
// as the classic console has. The test makes the console (a helper holds it), fills the history,
// starts the tool on it and scrolls the window back over the history while the tool waits for
// an answer, as the mouse wheel does. The tool's screen stays in the rows where it was drawn.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "e2e/win32/tool_process_win32.h"
#include "support/win32_test_console.h"

namespace morvik::testing {
namespace {

using namespace std::chrono_literals;

constexpr SHORT kColumns = 100;
constexpr SHORT kBufferRows = 200;
constexpr SHORT kHistoryRows = 120;
// The window at the start: 30 rows, the last one the row below the history, where a shell's
// prompt would be.
constexpr SHORT kWindowRows = 30;
constexpr SHORT kStartTop = kHistoryRows + 1 - kWindowRows;

std::wstring history_line(int row) { return L"history line " + std::to_wstring(row + 1); }

// The console's cells of one buffer row, blanks at the end dropped.
std::wstring row_text(HANDLE output, SHORT row) {
  std::vector<wchar_t> cells(kColumns);
  DWORD read = 0;
  if (!ReadConsoleOutputCharacterW(output, cells.data(), kColumns, COORD{0, row}, &read)) {
    return L"<unreadable>";
  }
  std::wstring text(cells.data(), read);
  text.erase(text.find_last_not_of(L' ') + 1);
  return text;
}

std::string narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += c < 128 ? static_cast<char>(c) : '?';
  return out;
}

// The tool on the test's own console, its standard handles on that console.
class SharedConsoleRun {
 public:
  SharedConsoleRun(const fs::path& folder, HANDLE output) : output_(output) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    stdin_ = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    stdout_ = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = stdin_;
    startup.hStdOutput = stdout_;
    startup.hStdError = stdout_;
    std::wstring command = L"\"" + tool_path().wstring() + L"\"";
    if (!test::create_process_once_more(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        folder.wstring().c_str(), &startup, &process_)) {
      ADD_FAILURE() << "CreateProcess failed: " << GetLastError();
    }
  }
  ~SharedConsoleRun() {
    if (process_.hProcess != nullptr) {
      if (WaitForSingleObject(process_.hProcess, 0) != WAIT_OBJECT_0) {
        TerminateProcess(process_.hProcess, 1);
        WaitForSingleObject(process_.hProcess, 5000);
      }
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
    }
    CloseHandle(stdin_);
    CloseHandle(stdout_);
  }
  SharedConsoleRun(const SharedConsoleRun&) = delete;
  SharedConsoleRun& operator=(const SharedConsoleRun&) = delete;

  bool started() const { return process_.hProcess != nullptr; }

  // Waits until one of the buffer rows first to last holds the text; the row, or -1 after the
  // timeout. A console tells no other process when its cells change, so they are read every
  // 20 ms until the text the tool must write is there; the bound only ends a run that never
  // writes it.
  int wait_for(const std::wstring& text, SHORT first, SHORT last,
               std::chrono::milliseconds timeout = 20s) const {
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      for (SHORT row = first; row <= last; ++row) {
        if (row_text(output_, row).find(text) != std::wstring::npos) return row;
      }
      if (std::chrono::steady_clock::now() > until) return -1;
      std::this_thread::sleep_for(20ms);
    }
  }

  DWORD status(std::chrono::milliseconds timeout = 20s) const {
    DWORD code = STILL_ACTIVE;
    if (WaitForSingleObject(process_.hProcess, static_cast<DWORD>(timeout.count())) ==
        WAIT_OBJECT_0) {
      GetExitCodeProcess(process_.hProcess, &code);
    }
    return code;
  }

 private:
  HANDLE output_;
  HANDLE stdin_ = INVALID_HANDLE_VALUE;
  HANDLE stdout_ = INVALID_HANDLE_VALUE;
  PROCESS_INFORMATION process_{};
};

void write_records(HANDLE input, const std::vector<INPUT_RECORD>& records) {
  DWORD written = 0;
  ASSERT_TRUE(
      WriteConsoleInputW(input, records.data(), static_cast<DWORD>(records.size()), &written));
  ASSERT_EQ(written, records.size());
}

void press_enter(HANDLE input) {
  std::vector<INPUT_RECORD> records(2);
  for (int i = 0; i < 2; ++i) {
    records[i].EventType = KEY_EVENT;
    KEY_EVENT_RECORD& k = records[i].Event.KeyEvent;
    k.bKeyDown = i == 0 ? TRUE : FALSE;
    k.wRepeatCount = 1;
    k.wVirtualKeyCode = VK_RETURN;
    k.wVirtualScanCode = 28;
    k.uChar.UnicodeChar = L'\r';
  }
  write_records(input, records);
}

// The console's report of a buffer size, as it comes after any change of the buffer: the tool
// looks at the window again when it takes it, which makes the moment of that look known.
void report_buffer_size(HANDLE input) {
  std::vector<INPUT_RECORD> records(1);
  records[0].EventType = WINDOW_BUFFER_SIZE_EVENT;
  records[0].Event.WindowBufferSizeEvent.dwSize = COORD{kColumns, kBufferRows};
  write_records(input, records);
}

// The window scrolled up to the rows 60 to 89 of the history while the first answer is
// awaited: the tool draws nothing there, its screen stays where it started (the rows from
// kStartTop on), the history above it is kept, and the end leaves the cursor on the line below
// the last one the tool wrote, inside its own screen.
TEST(ConsoleScrollback, AWindowScrolledBackOverTheHistoryIsNotDrawnInto) {
  ASSERT_EQ(test::attach_test_console(), "");
  const HANDLE output = test::open_console(L"CONOUT$");
  const HANDLE input = test::open_console(L"CONIN$");
  ASSERT_NE(output, INVALID_HANDLE_VALUE);
  ASSERT_NE(input, INVALID_HANDLE_VALUE);
  // The window first made small enough for any buffer, then the buffer, then the window.
  const SMALL_RECT tiny{0, 0, 39, 9};
  ASSERT_TRUE(SetConsoleWindowInfo(output, TRUE, &tiny)) << GetLastError();
  ASSERT_TRUE(SetConsoleScreenBufferSize(output, COORD{kColumns, kBufferRows})) << GetLastError();
  const SMALL_RECT start{0, kStartTop, kColumns - 1, kStartTop + kWindowRows - 1};
  ASSERT_TRUE(SetConsoleWindowInfo(output, TRUE, &start)) << GetLastError();
  DWORD written = 0;
  ASSERT_TRUE(
      FillConsoleOutputCharacterW(output, L' ', kColumns * kBufferRows, COORD{0, 0}, &written));
  for (SHORT row = 0; row < kHistoryRows; ++row) {
    const std::wstring line = history_line(row);
    ASSERT_TRUE(WriteConsoleOutputCharacterW(output, line.data(), static_cast<DWORD>(line.size()),
                                             COORD{0, row}, &written));
  }
  ASSERT_TRUE(SetConsoleCursorPosition(output, COORD{0, kHistoryRows}));
  FlushConsoleInputBuffer(input);

  ScratchDir dir;
  dir.write("FLIST.DAT", "F1\r\n");
  dir.write("MORVIK/F1.TXT", "20060101,1\n20060102,2\n20060103,3\n");
  SharedConsoleRun run(dir.path(), output);
  ASSERT_TRUE(run.started());
  const SHORT screen_last = kStartTop + kWindowRows - 1;
  ASSERT_EQ(run.wait_for(L" ENTER CHOICE [ 2 ] ?", kStartTop, screen_last), kStartTop + 10)
      << narrow(row_text(output, kStartTop + 10));

  const SMALL_RECT back{0, 59, kColumns - 1, 88};
  ASSERT_TRUE(SetConsoleWindowInfo(output, TRUE, &back)) << GetLastError();
  report_buffer_size(input);
  press_enter(input);
  ASSERT_GE(run.wait_for(L" MAXIMUM DAYS IN OUTPUT FILE [ 600 ] ?", kStartTop, screen_last), 0);
  press_enter(input);
  const int pause_row = run.wait_for(L"PRESS ENTER TO CONTINUE?", kStartTop, screen_last);
  ASSERT_GE(pause_row, 0);
  press_enter(input);
  EXPECT_EQ(run.status(), 0u);

  // The history above the tool's screen, every row of it as it was.
  for (SHORT row = 0; row < kStartTop; ++row) {
    EXPECT_EQ(row_text(output, row), history_line(row)) << "row " << row;
  }
  // The tool's screen where it started, and nothing of it below.
  EXPECT_EQ(row_text(output, kStartTop), L"  CONVERT MORVIK v1.1");
  for (SHORT row = screen_last + 1; row < kBufferRows; ++row) {
    EXPECT_EQ(row_text(output, row), L"") << "row " << row;
  }
  CONSOLE_SCREEN_BUFFER_INFO info{};
  ASSERT_TRUE(GetConsoleScreenBufferInfo(output, &info));
  EXPECT_EQ(info.dwCursorPosition.X, 0);
  EXPECT_EQ(info.dwCursorPosition.Y, pause_row + 1);
  CloseHandle(output);
  CloseHandle(input);
}

}  // namespace
}  // namespace morvik::testing
