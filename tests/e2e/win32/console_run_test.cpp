// Runs morvik-convert.exe on a console of its own (started with CREATE_NO_WINDOW: a console
// without a window, its standard handles on it), attaches to that console, types with
// WriteConsoleInputW and reads the screen back from the console's cells: the dialogue, a paste,
// the break, the error end with its key wait, the function-key row kept while the text
// scrolls, and the console's input mode given back at the end.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/win32/console_run.h"

namespace morvik::testing {
namespace {

using namespace std::chrono_literals;

// A key as the console reports it: virtual key, scan code, character, Ctrl held.
struct Key {
  WORD virtual_key;
  WORD scan;
  wchar_t character;
  bool ctrl = false;
};

Key enter() { return {VK_RETURN, 28, L'\r'}; }
Key ctrl(char letter, WORD scan) {
  return {static_cast<WORD>(letter), scan, static_cast<wchar_t>(letter - 'A' + 1), true};
}
Key digit(char d) {
  static const WORD scans[] = {11, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  return {static_cast<WORD>(d), scans[d - '0'], static_cast<wchar_t>(d)};
}

// The second prompt whole: its first words are shown before the keys typed ahead are dropped,
// the brackets after, so a key is typed for it only once they are there.
const std::string kDaysPrompt = " MAXIMUM DAYS IN OUTPUT FILE [ 600 ] ?";

// A key pressed and released, written into the console at once.
void press(const ConsoleRun& run, const Key& key) {
  run.write(key_press_records(key.virtual_key, key.scan, key.character,
                              key.ctrl ? LEFT_CTRL_PRESSED : 0));
}
void type(const ConsoleRun& run, const std::string& digits) {
  for (char d : digits) press(run, digit(d));
}

// Presses the key again and again until the tool ends, and gives its exit status
// (STILL_ACTIVE when it did not in time). The final key wait begins after a short delay and
// drops the keys typed before it, and shows nothing when it begins: the presses that come
// before are dropped, the first one after it ends the run.
DWORD press_until_ended(const ConsoleRun& run, const Key& key,
                        std::chrono::milliseconds timeout = 20s) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  do {
    press(run, key);
    const DWORD status = run.status(100ms);
    if (status != STILL_ACTIVE) return status;
  } while (std::chrono::steady_clock::now() < until);
  return STILL_ACTIVE;
}

void write_sample(const Folder& dir, int files) {
  std::string list;
  for (int i = 1; i <= files; ++i) {
    const std::string name = "F" + std::to_string(i);
    list += name + "\r\n";
    dir.write("MORVIK/" + name + ".TXT", "20060101,1\n20060102,2\n20060103,3\n");
  }
  dir.write("FLIST.DAT", list);
}

TEST(ConsoleRun, DialogueOnTheConsoleWithTypedAnswers) {
  ScratchDir dir;
  write_sample(dir, 2);
  ConsoleRun run(dir.path());
  ASSERT_TRUE(run.ready());
  ASSERT_TRUE(run.wait_for(" ENTER CHOICE [ 2 ] ?")) << run.screen_text();
  type(run, "1");
  press(run, enter());
  ASSERT_TRUE(run.wait_for(kDaysPrompt)) << run.screen_text();
  type(run, "2");
  press(run, enter());
  ASSERT_TRUE(run.wait_for("PRESS ENTER TO CONTINUE?")) << run.screen_text();
  const std::vector<std::string> rows = run.screen();
  ASSERT_GE(rows.size(), 21u);
  EXPECT_EQ(rows[0], "  CONVERT MORVIK v1.1");
  EXPECT_EQ(rows[10], " ENTER CHOICE [ 2 ] ? 1");
  EXPECT_EQ(rows[12], " MAXIMUM DAYS IN OUTPUT FILE [ 600 ] ? 2");
  EXPECT_EQ(rows[14], " F1");
  EXPECT_EQ(rows[15], " F2");
  EXPECT_EQ(rows[17], " FINISHED");
  EXPECT_EQ(rows[19], "PRESS ENTER TO CONTINUE?");
  press(run, enter());
  EXPECT_EQ(run.status(), 0u);
  EXPECT_EQ(dir.read_if_present("MORVIK/F1.CSV").value_or("<missing>"),
            "20060102,2\r\n20060103,3\r\n");
  // The console is given back in the modes it had: line input with echo again.
  DWORD mode = 0;
  ASSERT_TRUE(GetConsoleMode(run.input(), &mode));
  EXPECT_EQ(mode & (ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT),
            static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT));
  CONSOLE_CURSOR_INFO cursor{};
  ASSERT_TRUE(GetConsoleCursorInfo(run.output(), &cursor));
  EXPECT_TRUE(cursor.bVisible);
  // The cursor is left at the start of the line below the last one, for what comes next.
  CONSOLE_SCREEN_BUFFER_INFO info{};
  ASSERT_TRUE(GetConsoleScreenBufferInfo(run.output(), &info));
  EXPECT_EQ(info.dwCursorPosition.X, 0);
  EXPECT_EQ(info.dwCursorPosition.Y, info.srWindow.Top + 20);
}

// Ctrl+C typed while an answer is typed: "*Break*" behind the answer, once, the key wait,
// status 0. A missing list file: the report, the key wait, status 255. (Ctrl+Break, which the
// console sends as a control event, cannot be sent here: Wine's GenerateConsoleCtrlEvent fails
// with ERROR_INVALID_HANDLE on this console.)
TEST(ConsoleRun, BreakAndErrorEndWaitForAKey) {
  enum class End { ctrl_c, missing_list };
  struct Case {
    const char* name;
    End end;
    const char* shown;
    DWORD status;
  };
  for (const Case& c :
       {Case{"Ctrl+C", End::ctrl_c, " ENTER CHOICE [ 2 ] ? 12*Break*", 0},
        Case{"missing list", End::missing_list,
             "File not found in line No line number in module MORVIK11 at address ", 255}}) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    if (c.end != End::missing_list) write_sample(dir, 1);
    ConsoleRun run(dir.path());
    ASSERT_TRUE(run.ready());
    ASSERT_TRUE(run.wait_for(" ENTER CHOICE [ 2 ] ?")) << run.screen_text();
    if (c.end == End::missing_list) {
      press(run, enter());
      ASSERT_TRUE(run.wait_for(kDaysPrompt)) << run.screen_text();
      press(run, enter());
    } else {
      type(run, "12");
      ASSERT_TRUE(run.wait_for("? 12")) << run.screen_text();
      press(run, ctrl('C', 46));
    }
    ASSERT_TRUE(run.wait_for("Hit any key to return to system")) << run.screen_text();
    EXPECT_TRUE(run.wait_for(c.shown, 1s)) << run.screen_text();
    EXPECT_EQ(run.screen_text().find("*Break**Break*"), std::string::npos) << run.screen_text();
    // It does not end without a key.
    EXPECT_EQ(run.status(300ms), static_cast<DWORD>(STILL_ACTIVE));
    EXPECT_EQ(press_until_ended(run, digit('7')), c.status);
    // The key is not shown; the line end after it leaves the cursor below the last line.
    const std::vector<std::string> rows = run.screen();
    CONSOLE_SCREEN_BUFFER_INFO info{};
    ASSERT_TRUE(GetConsoleScreenBufferInfo(run.output(), &info));
    EXPECT_EQ(info.dwCursorPosition.X, 0);
    const int row = info.dwCursorPosition.Y - info.srWindow.Top;
    ASSERT_GE(row, 1);
    EXPECT_EQ(rows[static_cast<std::size_t>(row) - 1], "Hit any key to return to system");
  }
}

// One key record.
INPUT_RECORD key_record(bool down, WORD virtual_key, WORD scan, wchar_t character,
                        DWORD control_keys) {
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  KEY_EVENT_RECORD& k = record.Event.KeyEvent;
  k.bKeyDown = down ? TRUE : FALSE;
  k.wRepeatCount = 1;
  k.wVirtualKeyCode = virtual_key;
  k.wVirtualScanCode = scan;
  k.uChar.UnicodeChar = character;
  k.dwControlKeyState = control_keys;
  return record;
}

// A text as the classic console's paste puts it into the input: each character as the press
// and release of its key, with Shift pressed and released around it where the layout needs it
// (a US one here); a character that no key gives is a press and release of no key that
// carries it (a letter) or its code typed with Alt on the keypad, the character coming with
// the release of Alt (any other); the LF of a CR LF is left out.
std::vector<INPUT_RECORD> pasted(const std::wstring& text) {
  struct KeyOf {
    wchar_t character;
    WORD virtual_key;
    WORD scan;
    bool shift;
  };
  static const KeyOf keys[] = {{L'1', '1', 2, false},        {L'2', '2', 3, false},
                               {L'E', 'E', 18, true},        {L'N', 'N', 49, true},
                               {L'o', 'O', 24, false},       {L' ', VK_SPACE, 57, false},
                               {L'\r', VK_RETURN, 28, false}};
  std::vector<INPUT_RECORD> records;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (c == L'\n' && i > 0 && text[i - 1] == L'\r') continue;
    const KeyOf* key = nullptr;
    for (const KeyOf& k : keys) {
      if (k.character == c) key = &k;
    }
    if (key != nullptr) {
      if (key->shift) records.push_back(key_record(true, VK_SHIFT, 42, 0, SHIFT_PRESSED));
      const DWORD state = key->shift ? SHIFT_PRESSED : 0;
      records.push_back(key_record(true, key->virtual_key, key->scan, c, state));
      records.push_back(key_record(false, key->virtual_key, key->scan, c, state));
      if (key->shift) records.push_back(key_record(false, VK_SHIFT, 42, 0, 0));
    } else if (c == L'\u00e9') {  // a letter without a key of its own
      records.push_back(key_record(true, 0, 0, c, 0));
      records.push_back(key_record(false, 0, 0, c, 0));
    } else if (c == L'\u00bd') {  // code 171 of the console's code page 437, on the keypad
      records.push_back(key_record(true, VK_MENU, 56, 0, LEFT_ALT_PRESSED));
      for (const auto& [vk, scan] :
           {std::pair<WORD, WORD>{VK_NUMPAD1, 79}, std::pair<WORD, WORD>{VK_NUMPAD7, 71},
            std::pair<WORD, WORD>{VK_NUMPAD1, 79}}) {
        records.push_back(key_record(true, vk, scan, 0, LEFT_ALT_PRESSED));
        records.push_back(key_record(false, vk, scan, 0, LEFT_ALT_PRESSED));
      }
      records.push_back(key_record(false, VK_MENU, 56, c, 0));
    } else {
      ADD_FAILURE() << "no paste records for character " << static_cast<int>(c);
    }
  }
  return records;
}

// The characters of the screen's row that holds text, as the console shows them.
std::wstring wide_row_with(const ConsoleRun& run, const std::string& text) {
  const std::vector<std::string> rows = run.screen();
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(run.output(), &info)) return L"<no console>";
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (rows[r].find(text) == std::string::npos) continue;
    const SHORT width = static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left + 1);
    std::wstring cells(static_cast<std::size_t>(width), L' ');
    DWORD read = 0;
    ReadConsoleOutputCharacterW(run.output(), cells.data(), static_cast<DWORD>(width),
                                COORD{info.srWindow.Left,
                                      static_cast<SHORT>(info.srWindow.Top + r)},
                                &read);
    cells.erase(cells.find_last_not_of(L' ') + 1);
    return cells;
  }
  return L"<no row with " + std::wstring(text.begin(), text.end()) + L">";
}

// What is pasted arrives as typed keys, one line per prompt, a line's CR as Enter: a capital
// through Shift (1E1 is ten: the date is rewritten), a CR LF as one Enter, and at the closing
// pause a letter no key gives and a character typed by its code on the keypad. The console's
// input keeps processed input for its paste keys while the tool runs.
TEST(ConsoleRun, APasteArrivesAsTypedKeys) {
  ScratchDir dir;
  write_sample(dir, 1);
  ConsoleRun run(dir.path());
  ASSERT_TRUE(run.ready());
  ASSERT_TRUE(run.wait_for(" ENTER CHOICE [ 2 ] ?")) << run.screen_text();
  DWORD mode = 0;
  ASSERT_TRUE(GetConsoleMode(run.input(), &mode));
  EXPECT_EQ(mode & (ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT),
            static_cast<DWORD>(ENABLE_PROCESSED_INPUT));
  run.write(pasted(L"1E1\r\n"));
  ASSERT_TRUE(run.wait_for(kDaysPrompt)) << run.screen_text();
  run.write(pasted(L"2\r\n"));
  ASSERT_TRUE(run.wait_for("PRESS ENTER TO CONTINUE?")) << run.screen_text();
  run.write(pasted(L"No \u00e9\u00bd"));
  ASSERT_TRUE(run.wait_for("PRESS ENTER TO CONTINUE? No ??")) << run.screen_text();
  EXPECT_EQ(wide_row_with(run, "PRESS ENTER"), L"PRESS ENTER TO CONTINUE? No \u00e9\u00bd");
  EXPECT_NE(run.screen_text().find(" ENTER CHOICE [ 2 ] ? 1E1\n"), std::string::npos)
      << run.screen_text();
  EXPECT_EQ(run.screen_text().find("Redo from start"), std::string::npos) << run.screen_text();
  run.write(pasted(L"\r"));
  EXPECT_EQ(run.status(), 0u);
  EXPECT_EQ(dir.read_if_present("MORVIK/F1.CSV").value_or("<missing>"),
            "01/02/2006, 2\r\n01/03/2006, 3\r\n");
}

// With the function-key row shown (Ctrl+T), more names than the screen has rows scroll the
// text area, and the row stays. (The list is written once the screen's size is known; it is
// read only after the answers.)
TEST(ConsoleRun, FunctionKeyRowStaysWhileTheTextScrolls) {
  ScratchDir dir;
  ConsoleRun run(dir.path());
  ASSERT_TRUE(run.ready());
  ASSERT_TRUE(run.wait_for(" ENTER CHOICE [ 2 ] ?")) << run.screen_text();
  const int names = static_cast<int>(run.screen().size()) + 5;
  write_sample(dir, names);
  press(run, ctrl('T', 20));
  ASSERT_TRUE(run.wait_for("1       2       3")) << run.screen_text();
  // Each prompt drops the keys typed ahead of it: every answer waits for its prompt.
  press(run, enter());
  ASSERT_TRUE(run.wait_for(kDaysPrompt)) << run.screen_text();
  press(run, enter());
  ASSERT_TRUE(run.wait_for("PRESS ENTER TO CONTINUE?")) << run.screen_text();
  const std::vector<std::string> rows = run.screen();
  ASSERT_GE(rows.size(), 25u);
  EXPECT_EQ(rows.back(),
            "1       2       3       4       5       6       7       8       9       10");
  EXPECT_EQ(rows[rows.size() - 2], "PRESS ENTER TO CONTINUE?");
  EXPECT_EQ(rows[rows.size() - 4], " FINISHED");
  EXPECT_EQ(rows[rows.size() - 6], " F" + std::to_string(names));
  // Above them the names before, up to the top row: the banner and the first names scrolled
  // away.
  EXPECT_EQ(rows[0], " F" + std::to_string(names - static_cast<int>(rows.size()) + 6));
  press(run, enter());
  EXPECT_EQ(run.status(), 0u);
}

// The console made smaller while an answer is awaited (its window, then its buffer: the console
// reports the new buffer size as an input event): the screen is drawn anew at the new size,
// the function-key row on its new bottom row, and the dialogue goes on.
TEST(ConsoleRun, ASmallerConsoleIsTakenAtTheNextKeyWait) {
  ScratchDir dir;
  write_sample(dir, 1);
  ConsoleRun run(dir.path());
  ASSERT_TRUE(run.ready());
  ASSERT_TRUE(run.wait_for(" ENTER CHOICE [ 2 ] ?")) << run.screen_text();
  press(run, ctrl('T', 20));
  ASSERT_TRUE(run.wait_for("1       2       3")) << run.screen_text();
  const SMALL_RECT window{0, 0, 59, 19};
  ASSERT_TRUE(SetConsoleWindowInfo(run.output(), TRUE, &window)) << GetLastError();
  ASSERT_TRUE(SetConsoleScreenBufferSize(run.output(), COORD{60, 20})) << GetLastError();
  // 60 columns hold the fields of keys 1 to 8, the last one cut.
  const std::string keys = "1       2       3       4       5       6       7       8";
  ASSERT_TRUE(run.wait_for(keys)) << run.screen_text();
  std::vector<std::string> rows = run.screen();
  ASSERT_EQ(rows.size(), 20u);
  EXPECT_EQ(rows.back(), keys);
  EXPECT_NE(run.screen_text().find(" ENTER CHOICE [ 2 ] ?"), std::string::npos)
      << run.screen_text();
  press(run, enter());
  ASSERT_TRUE(run.wait_for(kDaysPrompt)) << run.screen_text();
  press(run, enter());
  ASSERT_TRUE(run.wait_for("PRESS ENTER TO CONTINUE?")) << run.screen_text();
  press(run, enter());
  EXPECT_EQ(run.status(), 0u);
  EXPECT_EQ(dir.read_if_present("MORVIK/F1.CSV").value_or("<missing>"),
            "01/01/2006, 1\r\n01/02/2006, 2\r\n01/03/2006, 3\r\n");
}

}  // namespace
}  // namespace morvik::testing
