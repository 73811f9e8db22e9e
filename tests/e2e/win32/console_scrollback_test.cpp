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

#include "support/win32/console_run.h"
#include "support/win32/test_console.h"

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

// Waits until one of the buffer rows first to last holds the text; the row, or -1 after the
// timeout. A console tells no other process when its cells change, so they are read every
// 20 ms until the text the tool must write is there; the bound only ends a run that never
// writes it.
int wait_for_row(HANDLE output, const std::wstring& text, SHORT first, SHORT last,
                 std::chrono::milliseconds timeout = 20s) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    for (SHORT row = first; row <= last; ++row) {
      if (row_text(output, row).find(text) != std::wstring::npos) return row;
    }
    if (std::chrono::steady_clock::now() > until) return -1;
    std::this_thread::sleep_for(20ms);
  }
}

void write_records(HANDLE input, const std::vector<INPUT_RECORD>& records) {
  DWORD written = 0;
  ASSERT_TRUE(
      WriteConsoleInputW(input, records.data(), static_cast<DWORD>(records.size()), &written));
  ASSERT_EQ(written, records.size());
}

void press_enter(HANDLE input) { write_records(input, key_press_records(VK_RETURN, 28, L'\r')); }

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
  ConsoleRun run(dir.path(), ConsoleRun::Console::shared);
  ASSERT_TRUE(run.ready());
  const SHORT screen_last = kStartTop + kWindowRows - 1;
  ASSERT_EQ(wait_for_row(output, L" ENTER CHOICE [ 2 ] ?", kStartTop, screen_last), kStartTop + 10)
      << narrow(row_text(output, kStartTop + 10));

  const SMALL_RECT back{0, 59, kColumns - 1, 88};
  ASSERT_TRUE(SetConsoleWindowInfo(output, TRUE, &back)) << GetLastError();
  report_buffer_size(input);
  press_enter(input);
  ASSERT_GE(wait_for_row(output, L" MAXIMUM DAYS IN OUTPUT FILE [ 600 ] ?", kStartTop, screen_last),
            0);
  press_enter(input);
  const int pause_row = wait_for_row(output, L"PRESS ENTER TO CONTINUE?", kStartTop, screen_last);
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
