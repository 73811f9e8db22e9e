// The console session on a console without a window: its size and place from the console
// window, the modes it sets (and the code pages it leaves), the cursor's shape by sequence, and
// everything put back at the end, for a while, or after a crash.
#include "platform/win32/console_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/run_events.h"
#include "support/win32/test_console.h"

namespace morvik {
namespace {

// What the session may change, as a test sets it before and reads it after.
struct ConsoleState {
  UINT input_code_page = 0;
  UINT output_code_page = 0;
  DWORD output_mode = 0;
  DWORD input_mode = 0;
  DWORD cursor_size = 0;
  bool cursor_visible = false;
  WORD attributes = 0;
  COORD cursor{};

  static ConsoleState of(HANDLE output, HANDLE input) {
    ConsoleState s;
    s.input_code_page = GetConsoleCP();
    s.output_code_page = GetConsoleOutputCP();
    EXPECT_TRUE(GetConsoleMode(output, &s.output_mode));
    EXPECT_TRUE(GetConsoleMode(input, &s.input_mode));
    CONSOLE_CURSOR_INFO cursor{};
    EXPECT_TRUE(GetConsoleCursorInfo(output, &cursor));
    s.cursor_size = cursor.dwSize;
    s.cursor_visible = cursor.bVisible != FALSE;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    EXPECT_TRUE(GetConsoleScreenBufferInfo(output, &info));
    s.attributes = info.wAttributes;
    s.cursor = info.dwCursorPosition;
    return s;
  }
};

// The modes of a console as a command shell leaves them: line input with echo, Ctrl+C as a
// control event, quick edit; wrapping output.
constexpr DWORD kShellInputMode = ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT |
                                  ENABLE_INSERT_MODE | ENABLE_QUICK_EDIT_MODE |
                                  ENABLE_EXTENDED_FLAGS;
constexpr DWORD kShellOutputMode = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;

class ConsoleSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(test::attach_test_console(), "");
    output_ = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        CONSOLE_TEXTMODE_BUFFER, nullptr);
    ASSERT_NE(output_, INVALID_HANDLE_VALUE);
    input_ = test::open_console(L"CONIN$");
    ASSERT_NE(input_, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetConsoleCP(850));
    ASSERT_TRUE(SetConsoleOutputCP(850));
    ASSERT_TRUE(SetConsoleMode(input_, kShellInputMode));
    ASSERT_TRUE(SetConsoleMode(output_, kShellOutputMode));
    const CONSOLE_CURSOR_INFO cursor{50, TRUE};
    ASSERT_TRUE(SetConsoleCursorInfo(output_, &cursor));
    ASSERT_TRUE(SetConsoleTextAttribute(output_, 0x1E));
    ASSERT_TRUE(SetConsoleCursorPosition(output_, COORD{7, 3}));
    before_ = ConsoleState::of(output_, input_);
  }
  void TearDown() override {
    if (output_ != INVALID_HANDLE_VALUE) CloseHandle(output_);
    if (input_ != INVALID_HANDLE_VALUE) CloseHandle(input_);
  }

  void expect_as_before() const {
    const ConsoleState now = ConsoleState::of(output_, input_);
    EXPECT_EQ(now.input_code_page, 850u);
    EXPECT_EQ(now.output_code_page, 850u);
    EXPECT_EQ(now.output_mode, kShellOutputMode);
    EXPECT_EQ(now.input_mode, before_.input_mode);
    EXPECT_EQ(now.cursor_size, 50u);
    EXPECT_TRUE(now.cursor_visible);
    EXPECT_EQ(now.attributes, 0x1E);
  }

  HANDLE output_ = INVALID_HANDLE_VALUE;
  HANDLE input_ = INVALID_HANDLE_VALUE;
  ConsoleState before_;
};

// The check of a console that does not take virtual terminal sequences.
bool no_sequences() { return false; }

TEST_F(ConsoleSessionTest, NothingChangesBeforeStart) {
  {
    WindowsConsoleSession session(output_, input_, false);
    const ConsoleState now = ConsoleState::of(output_, input_);
    EXPECT_EQ(now.output_code_page, 850u);
    EXPECT_EQ(now.output_mode, kShellOutputMode);
    EXPECT_EQ(now.input_mode, before_.input_mode);
  }
  expect_as_before();
}

TEST_F(ConsoleSessionTest, StartSetsPlainOutputLeavesTheCodePagesAndRestorePutsAllBack) {
  WindowsConsoleSession session(output_, input_, false, no_sequences);
  session.start();
  ConsoleState now = ConsoleState::of(output_, input_);
  EXPECT_EQ(now.output_code_page, 850u);
  EXPECT_EQ(now.input_code_page, 850u);
  EXPECT_EQ(now.output_mode, static_cast<DWORD>(ENABLE_PROCESSED_OUTPUT));
  EXPECT_EQ(now.input_mode, before_.input_mode);  // the keyboard is not started
  // The screen's colours are the console's own.
  session.painter().move(1, 1);
  session.painter().glyph('A');
  session.painter().cursor_shape(CursorShape::insert);
  session.painter().cursor_visible(false);
  session.painter().flush();
  WORD attribute = 0;
  DWORD read = 0;
  ASSERT_TRUE(ReadConsoleOutputAttribute(output_, &attribute, 1, COORD{0, 0}, &read));
  EXPECT_EQ(attribute, 0x1E);
  session.painter().move(4, 2);
  session.painter().flush();

  session.restore();
  expect_as_before();
  // The cursor stays where the screen put it.
  now = ConsoleState::of(output_, input_);
  EXPECT_EQ(now.cursor.X, 1);
  EXPECT_EQ(now.cursor.Y, 3);
  // Once only: later changes are not undone by a second restore or the destructor.
  ASSERT_TRUE(SetConsoleMode(output_, ENABLE_PROCESSED_OUTPUT));
  session.restore();
  EXPECT_EQ(ConsoleState::of(output_, input_).output_mode,
            static_cast<DWORD>(ENABLE_PROCESSED_OUTPUT));
  ASSERT_TRUE(SetConsoleMode(output_, kShellOutputMode));
}

// On a console set to a code page far from 437 (Japanese, 932) the code pages stay, and what
// depends on 437 still comes out as 437's: a cell code shows its glyph, a typed character comes
// back as its code.
TEST_F(ConsoleSessionTest, GlyphsAndKeysAreCodePage437sOnAConsoleOfAnotherCodePage) {
  if (!SetConsoleOutputCP(932) || !SetConsoleCP(932)) {
    GTEST_SKIP() << "this console has no code page 932";
  }
  RunEvents events;
  WindowsConsoleSession session(output_, input_, false);
  session.start();
  std::unique_ptr<KeyboardMonitor> keys = session.start_keyboard(events);
  EXPECT_EQ(GetConsoleOutputCP(), 932u);
  EXPECT_EQ(GetConsoleCP(), 932u);
  session.painter().move(1, 1);
  for (std::uint8_t code : {0xB1, 0x9B, 0x82, 0xE1}) session.painter().glyph(code);
  session.painter().flush();
  wchar_t shown[4] = {};
  DWORD read = 0;
  ASSERT_TRUE(ReadConsoleOutputCharacterW(output_, shown, 4, COORD{0, 0}, &read));
  EXPECT_EQ(std::wstring(shown, 4), L"\u2592\u00a2\u00e9\u00df");

  std::vector<INPUT_RECORD> typed;
  for (wchar_t character : {L'\u00a2', L'\u00e9', L'\u2592'}) {
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = TRUE;
    record.Event.KeyEvent.wRepeatCount = 1;
    record.Event.KeyEvent.uChar.UnicodeChar = character;
    typed.push_back(record);
  }
  DWORD written = 0;
  ASSERT_TRUE(WriteConsoleInputW(input_, typed.data(), static_cast<DWORD>(typed.size()), &written));
  std::vector<int> codes;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (codes.size() < typed.size() && std::chrono::steady_clock::now() < deadline) {
    if (!keys->wait(std::chrono::milliseconds(100))) continue;
    while (const std::optional<Keystroke> key = keys->take()) codes.push_back(key->character);
  }
  EXPECT_EQ(codes, (std::vector<int>{0x9B, 0x82, 0xB1}));
  keys->stop();
  session.restore();
  EXPECT_EQ(GetConsoleOutputCP(), 932u);
  EXPECT_EQ(GetConsoleCP(), 932u);
}

TEST_F(ConsoleSessionTest, GiveBackPutsTheConsoleBackForAWhile) {
  WindowsConsoleSession session(output_, input_, false, no_sequences);
  session.start();
  EXPECT_FALSE(session.in_background());
  session.give_back();
  expect_as_before();
  session.take_back();
  EXPECT_EQ(ConsoleState::of(output_, input_).output_mode,
            static_cast<DWORD>(ENABLE_PROCESSED_OUTPUT));
  session.restore();
  expect_as_before();
}

TEST_F(ConsoleSessionTest, SizeIsTheWindowsAndFollowsItsChanges) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  ASSERT_TRUE(GetConsoleScreenBufferInfo(output_, &info));
  WindowsConsoleSession session(output_, input_, false);
  EXPECT_EQ(session.columns(), info.srWindow.Right - info.srWindow.Left + 1);
  EXPECT_EQ(session.rows(), info.srWindow.Bottom - info.srWindow.Top + 1);

  // A window smaller than its buffer, scrolled down: the screen is that window.
  const SMALL_RECT window{0, 5, 59, 24};
  if (!SetConsoleWindowInfo(output_, TRUE, &window)) {
    GTEST_SKIP() << "this console does not let its window be set (SetConsoleWindowInfo)";
  }
  session.start();
  session.update_size();
  EXPECT_EQ(session.columns(), 60);
  EXPECT_EQ(session.rows(), 20);
  session.painter().move(1, 1);
  session.painter().glyph('T');
  session.painter().flush();
  wchar_t shown = 0;
  DWORD read = 0;
  ASSERT_TRUE(ReadConsoleOutputCharacterW(output_, &shown, 1, COORD{0, 5}, &read));
  EXPECT_EQ(shown, L'T');
  session.restore();
}

// The keyboard: the console input as single key events (no line input, no echo, no virtual
// terminal input), processed input kept for the console's paste keys, window size changes
// reported, the user's quick edit kept; its keys reaching the monitor, and the input mode put
// back at the end.
TEST_F(ConsoleSessionTest, KeyboardTakesSingleKeyEventsAndRestorePutsTheInputModeBack) {
  RunEvents events;
  WindowsConsoleSession session(output_, input_, false);
  session.start();
  std::unique_ptr<KeyboardMonitor> keys = session.start_keyboard(events);
  ASSERT_NE(keys, nullptr);
  DWORD mode = 0;
  ASSERT_TRUE(GetConsoleMode(input_, &mode));
  EXPECT_EQ(mode & (ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_MOUSE_INPUT |
                    ENABLE_VIRTUAL_TERMINAL_INPUT),
            0u);
  EXPECT_EQ(mode & (ENABLE_WINDOW_INPUT | ENABLE_PROCESSED_INPUT),
            static_cast<DWORD>(ENABLE_WINDOW_INPUT | ENABLE_PROCESSED_INPUT));
  // This console tells its quick edit (the extended flags): it stays as the user had it.
  if ((before_.input_mode & ENABLE_EXTENDED_FLAGS) != 0) {
    EXPECT_EQ(mode & (ENABLE_QUICK_EDIT_MODE | ENABLE_INSERT_MODE),
              before_.input_mode & (ENABLE_QUICK_EDIT_MODE | ENABLE_INSERT_MODE));
  }

  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  record.Event.KeyEvent.bKeyDown = TRUE;
  record.Event.KeyEvent.wRepeatCount = 1;
  record.Event.KeyEvent.wVirtualKeyCode = 'Q';
  record.Event.KeyEvent.wVirtualScanCode = 16;
  record.Event.KeyEvent.uChar.UnicodeChar = L'q';
  DWORD written = 0;
  ASSERT_TRUE(WriteConsoleInputW(input_, &record, 1, &written));
  ASSERT_TRUE(keys->wait(std::chrono::seconds(10)));
  const std::optional<Keystroke> key = keys->take();
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->character, 'q');

  keys->stop();
  session.restore();
  expect_as_before();
}

// A window made smaller within its buffer changes no buffer size, so no size event comes: the
// keyboard notices the window itself and asks for the resize, and the session takes the
// window as it now is, its place too. A window then scrolled along the buffer (the mouse
// wheel over the history) keeps the screen in the rows where it was drawn: a resize asked for
// meanwhile (the buffer's size event, the keyboard's look) draws nothing into the rows the
// user now sees.
TEST_F(ConsoleSessionTest, AResizedWindowIsFollowedAndAScrolledOneKeepsTheScreensRows) {
  RunEvents events;
  WindowsConsoleSession session(output_, input_, false);
  session.start();
  std::unique_ptr<KeyboardMonitor> keys = session.start_keyboard(events);
  const SMALL_RECT smaller{0, 0, 49, 14};
  if (!SetConsoleWindowInfo(output_, TRUE, &smaller)) {
    keys->stop();
    GTEST_SKIP() << "this console does not let its window be set (SetConsoleWindowInfo)";
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool asked = false;
  while (!asked && std::chrono::steady_clock::now() < deadline) {
    events.wait(std::chrono::milliseconds(100));
    asked = events.take_resize();
  }
  EXPECT_TRUE(asked);
  session.update_size();
  EXPECT_EQ(session.columns(), 50);
  EXPECT_EQ(session.rows(), 15);
  struct Case {
    const char* name;
    SMALL_RECT window;
  };
  for (const Case& c :
       {Case{"scrolled down", {0, 6, 49, 20}}, Case{"scrolled up", {0, 2, 49, 16}}}) {
    SCOPED_TRACE(c.name);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    ASSERT_TRUE(GetConsoleScreenBufferInfo(output_, &info));
    DWORD written = 0;
    FillConsoleOutputCharacterW(output_, L'.', static_cast<DWORD>(info.dwSize.X) * info.dwSize.Y,
                                COORD{0, 0}, &written);
    ASSERT_TRUE(SetConsoleWindowInfo(output_, TRUE, &c.window)) << GetLastError();
    session.update_size();
    EXPECT_EQ(session.columns(), 50);
    EXPECT_EQ(session.rows(), 15);
    session.painter().move(15, 1);
    session.painter().glyph('F');
    session.painter().flush();
    wchar_t shown = 0;
    DWORD read = 0;
    ASSERT_TRUE(ReadConsoleOutputCharacterW(output_, &shown, 1, COORD{0, 14}, &read));
    EXPECT_EQ(shown, L'F');
    ASSERT_TRUE(ReadConsoleOutputCharacterW(output_, &shown, 1, COORD{0, c.window.Bottom}, &read));
    EXPECT_EQ(shown, L'.');
  }
  keys->stop();
  session.restore();
}

// The filter of unhandled exceptions that the test puts in place before a session: it counts
// the crashes it is handed on.
int crashes_handed_on = 0;
LONG WINAPI counting_filter(EXCEPTION_POINTERS*) {
  ++crashes_handed_on;
  return EXCEPTION_CONTINUE_SEARCH;
}

// The filter of unhandled exceptions, as the system would call it on a crash.
LONG crash_now() {
  const LPTOP_LEVEL_EXCEPTION_FILTER filter = SetUnhandledExceptionFilter(nullptr);
  SetUnhandledExceptionFilter(filter);
  EXCEPTION_RECORD record{};
  record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
  CONTEXT context{};
  EXCEPTION_POINTERS pointers{&record, &context};
  return filter != nullptr ? filter(&pointers) : EXCEPTION_CONTINUE_SEARCH;
}

// A crash while the session has the console (raw keys, plain output) gives the console back
// as at the end, then goes on to the filter that was there before; once the session has given
// the console back, that filter is the one in place again.
TEST_F(ConsoleSessionTest, ACrashPutsTheConsoleBackAndGoesOnToTheFormerFilter) {
  const LPTOP_LEVEL_EXCEPTION_FILTER before = SetUnhandledExceptionFilter(counting_filter);
  crashes_handed_on = 0;
  RunEvents events;
  {
    WindowsConsoleSession session(output_, input_, false, no_sequences);
    session.start();
    std::unique_ptr<KeyboardMonitor> keys = session.start_keyboard(events);
    ASSERT_EQ(ConsoleState::of(output_, input_).output_mode,
              static_cast<DWORD>(ENABLE_PROCESSED_OUTPUT));
    EXPECT_EQ(crash_now(), EXCEPTION_CONTINUE_SEARCH);
    EXPECT_EQ(crashes_handed_on, 1);
    expect_as_before();
    keys->stop();
    session.restore();
  }
  EXPECT_EQ(crash_now(), EXCEPTION_CONTINUE_SEARCH);
  EXPECT_EQ(crashes_handed_on, 2) << "the former filter is back";
  SetUnhandledExceptionFilter(before);
}

// Where the console takes virtual terminal sequences, the output mode takes them while the
// session has the console, the cursor's shape is also set by its sequence, and every end (the
// end of the run, giving the console back, a crash) gives the cursor's size back, then the
// user's own shape by its sequence when one was written, and then the output mode as it was. A
// session that never showed the cursor wrote no shape and writes none at its end. This console
// takes the mode but shows the sequences as characters (Wine's does), which lets the test read
// what was written: the session is told that the sequences are taken.
TEST_F(ConsoleSessionTest, EveryEndGivesTheUsersCursorShapeBackWhereSequencesAreTaken) {
  if (console_takes_sequences()) {
    GTEST_SKIP() << "this console acts on the sequences: what was written cannot be read back";
  }
  const LPTOP_LEVEL_EXCEPTION_FILTER before = SetUnhandledExceptionFilter(counting_filter);
  struct Case {
    const char* name;
    bool cursor_shown;
    std::function<void(WindowsConsoleSession&)> end;
    const wchar_t* written;
  };
  const Case cases[] = {
      {"restore", true, [](WindowsConsoleSession& s) { s.restore(); }, L"\x1b[1 q\x1b[0 q."},
      {"give back", true, [](WindowsConsoleSession& s) { s.give_back(); }, L"\x1b[1 q\x1b[0 q."},
      {"crash", true, [](WindowsConsoleSession&) { crash_now(); }, L"\x1b[1 q\x1b[0 q."},
      {"cursor never shown", false, [](WindowsConsoleSession& s) { s.restore(); }, L"......"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DWORD written = 0;
    FillConsoleOutputCharacterW(output_, L'.', 80, COORD{0, 0}, &written);
    WindowsConsoleSession session(output_, input_, false, [] { return true; });
    session.start();
    EXPECT_EQ(ConsoleState::of(output_, input_).output_mode,
              static_cast<DWORD>(ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING));
    session.painter().move(1, 1);
    session.painter().cursor_shape(CursorShape::insert);
    session.painter().cursor_visible(c.cursor_shown);
    session.painter().flush();
    // The size is set as well, for the consoles that go by it.
    EXPECT_EQ(ConsoleState::of(output_, input_).cursor_size, insert_cursor_size);
    c.end(session);
    expect_as_before();
    const std::wstring expected = c.written;
    std::wstring shown(expected.size(), L' ');
    DWORD read = 0;
    ASSERT_TRUE(ReadConsoleOutputCharacterW(output_, shown.data(), static_cast<DWORD>(shown.size()),
                                            COORD{0, 0}, &read));
    EXPECT_EQ(shown, expected);
    session.restore();
  }
  SetUnhandledExceptionFilter(before);
}

// Where the console does not take the sequences, none is written: the shape is the cursor's
// size alone, and no end writes the user's shape either.
TEST_F(ConsoleSessionTest, NoSequenceWhereTheConsoleDoesNotTakeThem) {
  DWORD written = 0;
  FillConsoleOutputCharacterW(output_, L'.', 80, COORD{0, 0}, &written);
  WindowsConsoleSession session(output_, input_, false, no_sequences);
  session.start();
  session.painter().move(1, 1);
  session.painter().cursor_shape(CursorShape::insert);
  session.painter().cursor_visible(true);
  session.painter().flush();
  session.painter().cursor_shape(CursorShape::overwrite);
  session.painter().flush();
  EXPECT_EQ(ConsoleState::of(output_, input_).cursor_size, overwrite_cursor_size);
  session.restore();
  wchar_t shown[6] = {};
  DWORD read = 0;
  ASSERT_TRUE(ReadConsoleOutputCharacterW(output_, shown, 6, COORD{0, 0}, &read));
  EXPECT_EQ(std::wstring(shown, 6), L"......");
}

// The check of the console writes only to a screen buffer of its own: the one in use keeps its
// cells, cursor and mode.
TEST_F(ConsoleSessionTest, TheSequencesCheckLeavesTheScreenAsItWas) {
  DWORD written = 0;
  FillConsoleOutputCharacterW(output_, L'.', 80, COORD{0, 3}, &written);
  const HANDLE active = test::open_console(L"CONOUT$");
  ASSERT_NE(active, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(SetConsoleActiveScreenBuffer(output_));
  console_takes_sequences();
  ConsoleState now = ConsoleState::of(output_, input_);
  EXPECT_EQ(now.output_mode, kShellOutputMode);
  EXPECT_EQ(now.cursor.X, 7);
  EXPECT_EQ(now.cursor.Y, 3);
  wchar_t shown[80] = {};
  DWORD read = 0;
  ASSERT_TRUE(ReadConsoleOutputCharacterW(output_, shown, 80, COORD{0, 3}, &read));
  EXPECT_EQ(std::wstring(shown, 80), std::wstring(80, L'.'));
  SetConsoleActiveScreenBuffer(active);
  CloseHandle(active);
}

// What the console input is set to while the keyboard runs, from the mode found at the start:
// processed input for the classic console's paste keys (Ctrl+V, Shift+Ins), single key
// events, size events, never virtual terminal input; the user's quick edit, insert and auto
// position as told by the extended flags, and not named where the console did not tell them.
TEST(SessionInputMode, KeepsWhatTheUserChoseAndTakesKeysOneByOne) {
  constexpr DWORD keys = ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT;
  struct Case {
    const char* name;
    DWORD saved;
    DWORD set;
  };
  for (const Case& c : {
           Case{"a shell's cooked mode with quick edit",
                ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT |
                    ENABLE_INSERT_MODE | ENABLE_QUICK_EDIT_MODE | ENABLE_EXTENDED_FLAGS,
                keys | ENABLE_INSERT_MODE | ENABLE_QUICK_EDIT_MODE | ENABLE_EXTENDED_FLAGS},
           Case{"quick edit switched off by the user",
                ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT |
                    ENABLE_EXTENDED_FLAGS,
                keys | ENABLE_EXTENDED_FLAGS},
           Case{"auto position kept",
                ENABLE_EXTENDED_FLAGS | ENABLE_AUTO_POSITION | ENABLE_QUICK_EDIT_MODE,
                keys | ENABLE_EXTENDED_FLAGS | ENABLE_AUTO_POSITION | ENABLE_QUICK_EDIT_MODE},
           Case{"no extended flags: the console keeps its own",
                ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT, keys},
           Case{"a mode without processed input or size events", 0, keys},
           Case{"virtual terminal input and mouse input dropped",
                ENABLE_VIRTUAL_TERMINAL_INPUT | ENABLE_MOUSE_INPUT | ENABLE_EXTENDED_FLAGS |
                    ENABLE_QUICK_EDIT_MODE,
                keys | ENABLE_EXTENDED_FLAGS | ENABLE_QUICK_EDIT_MODE},
       }) {
    EXPECT_EQ(session_input_mode(c.saved), c.set) << c.name;
  }
}

// The screen stays in its rows while the window keeps its size and the rows are in the
// buffer; otherwise it is the window as it is.
TEST(ConsoleAnchoredArea, StaysInItsRowsUntilTheWindowChangesSize) {
  const ConsoleArea anchor{0, 90, 100, 30};
  struct Case {
    const char* name;
    SMALL_RECT window;
    COORD buffer;
    ConsoleArea area;
  };
  for (const Case& c : {
           Case{"the same window", {0, 90, 99, 119}, {100, 200}, anchor},
           Case{"scrolled up over the history", {0, 59, 99, 88}, {100, 200}, anchor},
           Case{"scrolled down below the screen", {0, 150, 99, 179}, {100, 200}, anchor},
           Case{"scrolled sideways in a wider buffer", {20, 90, 119, 119}, {140, 200}, anchor},
           Case{"fewer rows", {0, 100, 99, 119}, {100, 200}, {0, 100, 100, 20}},
           Case{"more columns", {0, 90, 119, 119}, {120, 200}, {0, 90, 120, 30}},
           Case{"a buffer cut short above the screen's last row",
                {0, 50, 99, 79},
                {100, 80},
                {0, 50, 100, 30}},
       }) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    info.srWindow = c.window;
    info.dwSize = c.buffer;
    EXPECT_EQ(anchored_area(anchor, info), c.area) << c.name;
  }
}

TEST(ConsoleWindowArea, FromTheWindowRectangle) {
  struct Case {
    SMALL_RECT window;
    ConsoleArea area;
  };
  for (const Case& c :
       {Case{{0, 0, 79, 24}, {0, 0, 80, 25}}, Case{{0, 275, 119, 304}, {0, 275, 120, 30}},
        Case{{10, 3, 49, 3}, {10, 3, 40, 2}}}) {  // a one-row window: two rows
    CONSOLE_SCREEN_BUFFER_INFO info{};
    info.srWindow = c.window;
    EXPECT_EQ(window_area(info), c.area) << c.window.Top << " " << c.window.Bottom;
  }
}

}  // namespace
}  // namespace morvik
