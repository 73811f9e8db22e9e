// The pseudo console the cases run in is declared for Windows 10 1809 on.
#ifndef NTDDI_VERSION
#define NTDDI_VERSION 0x0A000006
#endif
#include "platform/win32/console_keyboard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/run_events.h"
#include "support/arriving_keys.h"
#include "support/win32/program_path.h"

namespace morvik {
namespace {

using namespace std::chrono_literals;

// Run by ctest, Wine gives the test no console on its standard handles (CONIN$ cannot be
// opened, and a console of AllocConsole takes no input records). So each case that needs one
// runs again in a child process of this program attached to a pseudo console, where CONIN$ is
// a real console input that records can be written into; the case in this process checks that
// the child passed.
constexpr wchar_t child_variable[] = L"MORVIK_CONSOLE_KEYBOARD_TEST_CHILD";

HANDLE open_console_input() {
  return CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

bool have_console_input() {
  HANDLE input = open_console_input();
  if (input == INVALID_HANDLE_VALUE) return false;
  DWORD mode = 0;
  const bool usable = GetConsoleMode(input, &mode) != 0;
  CloseHandle(input);
  return usable;
}

// The output of the child, with the pseudo console's escape sequences left out.
std::string readable(const std::string& bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\x1b') {
      ++i;
      if (i < bytes.size() && bytes[i] == '[') {
        while (++i < bytes.size() && !(bytes[i] >= 0x40 && bytes[i] <= 0x7e)) {
        }
      } else if (i < bytes.size() && bytes[i] == ']') {
        while (++i < bytes.size() && bytes[i] != '\a') {
        }
      }
      continue;
    }
    if (bytes[i] != '\r') text += bytes[i];
  }
  return text;
}

// Runs the current test case in a child attached to a pseudo console; true when this process
// is that child (or has a console itself) and the case is to run here.
bool run_here_or_in_a_console() {
  if (GetEnvironmentVariableW(child_variable, nullptr, 0) > 0 || have_console_input()) return true;

  HANDLE input_read, input_write, output_read, output_write;
  if (!CreatePipe(&input_read, &input_write, nullptr, 0) ||
      !CreatePipe(&output_read, &output_write, nullptr, 0)) {
    ADD_FAILURE() << "no pipe: " << GetLastError();
    return false;
  }
  HPCON console = nullptr;
  const HRESULT made = CreatePseudoConsole({80, 25}, input_read, output_write, 0, &console);
  CloseHandle(input_read);
  CloseHandle(output_write);
  if (FAILED(made)) {
    ADD_FAILURE() << "no pseudo console: " << made;
    return false;
  }
  std::string output;
  std::thread drain([&] {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(output_read, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      output.append(buffer, got);
    }
  });

  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> attributes(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.lpAttributeList = list;
  const bool ready = InitializeProcThreadAttributeList(list, 1, 0, &size) &&
                     UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE,
                                               console, sizeof console, nullptr, nullptr);
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string(test->test_suite_name()) + "." + test->name();
  std::wstring command = L"\"" + morvik::test::own_program_path() + L"\" --gtest_filter=" +
                         std::wstring(filter.begin(), filter.end());
  PROCESS_INFORMATION process{};
  SetEnvironmentVariableW(child_variable, L"1");
  const bool started = ready && CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE,
                                               EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                                               &startup.StartupInfo, &process);
  SetEnvironmentVariableW(child_variable, nullptr);
  DWORD status = 1;
  if (started) {
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0) << "child hangs";
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  } else {
    ADD_FAILURE() << "no child: " << GetLastError();
  }
  DeleteProcThreadAttributeList(list);
  ClosePseudoConsole(console);
  drain.join();
  CloseHandle(output_read);
  CloseHandle(input_write);
  if (started) {
    // Under Wine the child writes its report to the standard handles it inherits (shown above
    // this one); through the pseudo console comes whatever else it wrote.
    EXPECT_EQ(status, 0u) << "the case failed in its console\n" << readable(output);
  }
  return false;
}

#define RUN_IN_A_CONSOLE() \
  if (!run_here_or_in_a_console()) return

INPUT_RECORD key_record(bool down, WORD virtual_key, wchar_t character, DWORD control_keys = 0,
                        WORD repeat = 1) {
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  record.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
  record.Event.KeyEvent.wRepeatCount = repeat;
  record.Event.KeyEvent.wVirtualKeyCode = virtual_key;
  record.Event.KeyEvent.wVirtualScanCode = static_cast<WORD>(MapVirtualKeyW(virtual_key, 0));
  record.Event.KeyEvent.uChar.UnicodeChar = character;
  record.Event.KeyEvent.dwControlKeyState = control_keys;
  return record;
}

// A press and release of a key.
std::vector<INPUT_RECORD> stroke(WORD virtual_key, wchar_t character = 0, DWORD control_keys = 0) {
  return {key_record(true, virtual_key, character, control_keys),
          key_record(false, virtual_key, character, control_keys)};
}

class ConsoleKeyboardTest : public ::testing::Test {
 protected:
  void open() {
    input_ = open_console_input();
    ASSERT_NE(input_, INVALID_HANDLE_VALUE) << GetLastError();
    ASSERT_TRUE(SetConsoleMode(input_, ENABLE_WINDOW_INPUT)) << GetLastError();
    FlushConsoleInputBuffer(input_);
    monitor_ = start_console_keyboard(input_, events_, [this] { ++bells_; });
  }
  void TearDown() override {
    monitor_.reset();
    if (input_ != INVALID_HANDLE_VALUE) CloseHandle(input_);
  }

  void write_records(const std::vector<INPUT_RECORD>& records) {
    DWORD written = 0;
    ASSERT_TRUE(
        WriteConsoleInputW(input_, records.data(), static_cast<DWORD>(records.size()), &written))
        << GetLastError();
    ASSERT_EQ(written, records.size());
  }
  void write(std::initializer_list<std::vector<INPUT_RECORD>> strokes) {
    std::vector<INPUT_RECORD> all;
    for (const auto& s : strokes) all.insert(all.end(), s.begin(), s.end());
    write_records(all);
  }

  // The keystrokes that arrive within the time, until count of them came.
  std::vector<Keystroke> keys(std::size_t count, std::chrono::milliseconds within = 3000ms) {
    return testing::arriving_keys(*monitor_, count, within);
  }
  // Whether a key is waiting once the reader has acted on every record written so far: a take
  // that finds none waits until the records the console held when it began are handed over.
  bool key_left() { return monitor_->take().has_value(); }
  DWORD records_in_the_console() const {
    DWORD count = 0;
    EXPECT_TRUE(GetNumberOfConsoleInputEvents(input_, &count)) << GetLastError();
    return count;
  }

  HANDLE input_ = INVALID_HANDLE_VALUE;
  RunEvents events_;
  std::atomic<int> bells_{0};
  std::unique_ptr<KeyboardMonitor> monitor_;
};

TEST_F(ConsoleKeyboardTest, KeyEventsArriveAsKeystrokes) {
  RUN_IN_A_CONSOLE();
  open();
  write({stroke('A', L'a'),
         {key_record(true, VK_SHIFT, 0, SHIFT_PRESSED)},
         stroke('B', L'B', SHIFT_PRESSED),
         {key_record(false, VK_SHIFT, 0)},
         stroke(VK_LEFT, 0, ENHANCED_KEY),
         stroke(VK_F1),
         stroke(VK_HOME, 0, LEFT_CTRL_PRESSED),
         stroke('X', L'x', LEFT_ALT_PRESSED),
         stroke(VK_RETURN, L'\r'),
         stroke(0xDE, L'\u00e9')});
  EXPECT_EQ(keys(8),
            (std::vector<Keystroke>{
                {'a', 0}, {'B', 0}, {0, 75}, {0, 59}, {0, 119}, {0, 45}, {13, 0}, {130, 0}}));
  EXPECT_FALSE(key_left()) << "releases and Shift give nothing";
  EXPECT_EQ(bells_, 0);
}

TEST_F(ConsoleKeyboardTest, ACharacterTheCodePageLacksRingsTheBell) {
  RUN_IN_A_CONSOLE();
  open();
  write({stroke('E', L'\u20ac', RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED), stroke('Z', L'z')});
  EXPECT_EQ(keys(1), (std::vector<Keystroke>{{'z', 0}}));
  EXPECT_EQ(bells_, 1);
}

TEST_F(ConsoleKeyboardTest, ARepeatCountGivesThatManyKeystrokes) {
  RUN_IN_A_CONSOLE();
  open();
  write({{key_record(true, 'K', L'k', 0, 4)}, stroke(VK_RIGHT, 0, ENHANCED_KEY)});
  EXPECT_EQ(keys(5), (std::vector<Keystroke>{{'k', 0}, {'k', 0}, {'k', 0}, {'k', 0}, {0, 77}}));
}

TEST_F(ConsoleKeyboardTest, TakeFindsKeysWrittenJustBefore) {
  RUN_IN_A_CONSOLE();
  open();
  for (int i = 0; i < 20; ++i) {
    write({stroke('Q', L'q')});
    EXPECT_EQ(monitor_->take(), (Keystroke{'q', 0})) << "round " << i;
  }
  write({stroke('D', L'd')});
  monitor_->discard();
  EXPECT_FALSE(monitor_->take().has_value()) << "discard drops what was written before it";
}

// A discard drops every record the console held when it began, more than one read takes, and
// records that give no key (releases, focus and mouse events) do not hold it up; a key written
// after it is the first one taken.
TEST_F(ConsoleKeyboardTest, DiscardDropsEveryRecordWrittenBeforeIt) {
  RUN_IN_A_CONSOLE();
  open();
  INPUT_RECORD focus{};
  focus.EventType = FOCUS_EVENT;
  focus.Event.FocusEvent.bSetFocus = TRUE;
  INPUT_RECORD mouse{};
  mouse.EventType = MOUSE_EVENT;
  mouse.Event.MouseEvent.dwEventFlags = MOUSE_MOVED;
  for (int round = 0; round < 10; ++round) {
    std::vector<INPUT_RECORD> before;
    for (int i = 0; i < 100; ++i) {
      for (const INPUT_RECORD& r : stroke('X', L'x')) before.push_back(r);
    }
    before.push_back(focus);
    before.push_back(mouse);
    write_records(before);
    monitor_->discard();
    write({stroke('Y', L'y')});
    EXPECT_EQ(keys(1), (std::vector<Keystroke>{{'y', 0}})) << "round " << round;
    // Only records that give no key.
    write({{focus}, {mouse}, {key_record(false, 'Z', L'z')}});
    monitor_->discard();
    EXPECT_FALSE(key_left()) << "round " << round;
  }
}

TEST_F(ConsoleKeyboardTest, MonitorKeys) {
  RUN_IN_A_CONSOLE();
  open();
  // Ctrl+C: its keystroke, then the break.
  write({stroke('C', L'\x03', LEFT_CTRL_PRESSED)});
  EXPECT_EQ(keys(1), (std::vector<Keystroke>{{3, 0}}));
  EXPECT_TRUE(events_.take_break());
  // Ctrl+Break as an input record: the keystroke 0/0, then the break.
  write({stroke(VK_CANCEL, L'\x03', LEFT_CTRL_PRESSED | ENHANCED_KEY)});
  EXPECT_EQ(keys(1), (std::vector<Keystroke>{{0, 0}}));
  EXPECT_TRUE(events_.take_break());
  // Pause, ended by a key that is swallowed; Insert is typed through it.
  write({stroke(VK_PAUSE), stroke(VK_INSERT, 0, ENHANCED_KEY), stroke(VK_SPACE, L' '),
         stroke('W', L'w')});
  EXPECT_EQ(keys(2), (std::vector<Keystroke>{{0, 82}, {'w', 0}}));
  EXPECT_TRUE(events_.take_pause_request());
  EXPECT_TRUE(events_.take_pause_end());
  // Ctrl+Num Lock pauses; Ctrl+Break ends the pause and is not typed.
  write({stroke(VK_NUMLOCK, 0, LEFT_CTRL_PRESSED | ENHANCED_KEY),
         stroke(VK_CANCEL, L'\x03', LEFT_CTRL_PRESSED | ENHANCED_KEY), stroke('V', L'v')});
  EXPECT_EQ(keys(1), (std::vector<Keystroke>{{'v', 0}}));
  EXPECT_TRUE(events_.take_pause_request());
  EXPECT_TRUE(events_.take_pause_end());
  EXPECT_FALSE(events_.take_break());
  // Ctrl+Print Screen: the echo switch, and its keystroke.
  write({stroke(VK_SNAPSHOT, 0, LEFT_CTRL_PRESSED | ENHANCED_KEY)});
  EXPECT_EQ(keys(1), (std::vector<Keystroke>{{0, 114}}));
  EXPECT_TRUE(events_.take_echo_switch());
  EXPECT_FALSE(key_left());
  EXPECT_FALSE(events_.any_pending());
}

// Which key events switch the printer echo. Print Screen is a hotkey of the system, and a
// console is reported to get only its release (Windows 11 gives the press to the Snipping
// Tool): a release of Ctrl+Print Screen with no press of the key before it acts as the press,
// and a press with its release acts once. Each press, a repeat too, is a press of its own. Every
// echo key is typed as well, as the keystroke 0/114, so the keystrokes count the switches; the
// z written after each case ends them. Ctrl+P switches the echo and is not typed.
TEST_F(ConsoleKeyboardTest, KeysThatSwitchThePrinterEcho) {
  RUN_IN_A_CONSOLE();
  open();
  const DWORD ctrl = LEFT_CTRL_PRESSED, alt = LEFT_ALT_PRESSED;
  auto print_screen = [](bool down, DWORD keys, WORD repeat = 1) {
    return key_record(down, VK_SNAPSHOT, 0, keys | ENHANCED_KEY, repeat);
  };
  const INPUT_RECORD ctrl_down = key_record(true, VK_CONTROL, 0, ctrl),
                     ctrl_up = key_record(false, VK_CONTROL, 0);
  struct Case {
    const char* name;
    std::vector<INPUT_RECORD> records;
    int switches_typed;  // how many 0/114 keystrokes
    bool switched;       // whether the echo switch was requested
  };
  const Case cases[] = {
      {"press and release",
       {ctrl_down, print_screen(true, ctrl), print_screen(false, ctrl), ctrl_up},
       1,
       true},
      {"release alone", {ctrl_down, print_screen(false, ctrl), ctrl_up}, 1, true},
      {"two releases alone",
       {ctrl_down, print_screen(false, ctrl), print_screen(false, ctrl), ctrl_up},
       2,
       true},
      {"release alone, then press and release",
       {ctrl_down, print_screen(false, ctrl), print_screen(true, ctrl), print_screen(false, ctrl),
        ctrl_up},
       2,
       true},
      {"press held: a repeat count and a repeated press, then the release",
       {ctrl_down, print_screen(true, ctrl, 2), print_screen(true, ctrl), print_screen(false, ctrl),
        ctrl_up},
       3,
       true},
      {"a press without Ctrl, released with Ctrl",
       {print_screen(true, 0), ctrl_down, print_screen(false, ctrl), ctrl_up},
       0,
       false},
      {"release alone without Ctrl", {print_screen(false, 0)}, 0, false},
      {"release alone with Ctrl and Alt",
       {ctrl_down, print_screen(false, ctrl | alt), ctrl_up},
       0,
       false},
      {"Ctrl+P",
       {ctrl_down, key_record(true, 'P', L'\x10', ctrl), key_record(false, 'P', L'\x10', ctrl),
        ctrl_up},
       0,
       true},
      {"release of Ctrl+P alone",
       {ctrl_down, key_record(false, 'P', L'\x10', ctrl), ctrl_up},
       0,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A reader of its own for each case: none remembers a press from the case before.
    monitor_.reset();
    FlushConsoleInputBuffer(input_);
    monitor_ = start_console_keyboard(input_, events_, [this] { ++bells_; });
    write({c.records, stroke('Z', L'z')});
    std::vector<Keystroke> expected(static_cast<std::size_t>(c.switches_typed), Keystroke{0, 114});
    expected.push_back({'z', 0});
    EXPECT_EQ(keys(expected.size()), expected);
    EXPECT_FALSE(key_left());
    EXPECT_EQ(events_.take_echo_switch(), c.switched);
    EXPECT_FALSE(events_.any_pending());
  }
  EXPECT_EQ(bells_, 0);
}

// The entries that the host's console control handler calls for CTRL_BREAK_EVENT and
// CTRL_C_EVENT. The handler itself is not reached here: Wine's GenerateConsoleCtrlEvent fails
// (invalid handle) in a pseudo console, so no test under Wine can raise the event.
TEST_F(ConsoleKeyboardTest, TheControlHandlersBreakAndCtrlCAreEachOneBreak) {
  RUN_IN_A_CONSOLE();
  struct Entry {
    const char* event;
    bool (*deliver)();
    Keystroke typed;  // what line entry gets: Ctrl+Break's 0/0, or Ctrl+C's character 3
  };
  const Entry entries[] = {{"CTRL_BREAK_EVENT", console_keyboard_break_event, {0, 0}},
                           {"CTRL_C_EVENT", console_keyboard_control_c_event, {3, 0}}};
  for (const Entry& entry : entries) {
    SCOPED_TRACE(entry.event);
    open();
    EXPECT_TRUE(entry.deliver());
    EXPECT_EQ(keys(1), (std::vector<Keystroke>{entry.typed}));
    EXPECT_TRUE(events_.take_break());
    // While paused it only ends the pause.
    write({stroke('S', L'\x13', LEFT_CTRL_PRESSED)});
    EXPECT_FALSE(key_left());
    EXPECT_TRUE(events_.take_pause_request());
    EXPECT_TRUE(entry.deliver());
    EXPECT_TRUE(events_.take_pause_end());
    EXPECT_FALSE(events_.take_break());
    EXPECT_FALSE(monitor_->take().has_value());
    // Once stopped the handler is told to request the break itself.
    monitor_->stop();
    EXPECT_FALSE(entry.deliver());
    EXPECT_FALSE(events_.any_pending());
    monitor_.reset();
    CloseHandle(input_);
    input_ = INVALID_HANDLE_VALUE;
  }
}

TEST_F(ConsoleKeyboardTest, AWindowSizeEventRequestsAResize) {
  RUN_IN_A_CONSOLE();
  open();
  INPUT_RECORD resize{};
  resize.EventType = WINDOW_BUFFER_SIZE_EVENT;
  resize.Event.WindowBufferSizeEvent.dwSize = {100, 30};
  write({{resize}, stroke('R', L'r')});
  EXPECT_EQ(keys(1), (std::vector<Keystroke>{{'r', 0}}));
  EXPECT_TRUE(events_.take_resize());
}

TEST_F(ConsoleKeyboardTest, FinalKeyWaitTakesAnyKeyAndLeavesNothing) {
  RUN_IN_A_CONSOLE();
  open();
  write({stroke('T', L't'), stroke('A', L'a')});
  // The pause key comes once the wait has dropped the keys before it and waits: the wait asks
  // whether it is cancelled only then.
  bool written = false;
  EXPECT_TRUE(monitor_->wait_for_key_press([&] {
    if (!written) write({stroke(VK_PAUSE)});
    written = true;
    return false;
  }));
  EXPECT_FALSE(key_left());
  EXPECT_FALSE(events_.take_pause_request()) << "the pause key was just a key press";
  EXPECT_FALSE(events_.take_pause_end());
  EXPECT_FALSE(events_.any_pending());
}

TEST_F(ConsoleKeyboardTest, StopEndsTheReaderAtOnce) {
  RUN_IN_A_CONSOLE();
  open();
  write({stroke('A', L'a')});
  EXPECT_EQ(keys(1), (std::vector<Keystroke>{{'a', 0}}));
  auto start = std::chrono::steady_clock::now();
  monitor_->stop();
  monitor_->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms);
  EXPECT_FALSE(monitor_->wait_for_key_press({}));
  write({stroke('B', L'b')});
  EXPECT_FALSE(monitor_->take().has_value());
  EXPECT_EQ(records_in_the_console(), 2u) << "nothing is read after stop";
}

// Needs no console: a handle that is no console input ends the input at once.
TEST(ConsoleKeyboard, AHandleThatFailsCountsAsTheEndOfInput) {
  HANDLE read_end, write_end;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
  RunEvents events;
  auto monitor = start_console_keyboard(read_end, events, {});
  bool cancelled = false;
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(monitor->wait_for_key_press(
      [&] { return cancelled = std::chrono::steady_clock::now() - start > 5s; }));
  EXPECT_FALSE(cancelled) << "the wait ended with the input";
  monitor->stop();
  CloseHandle(read_end);
  CloseHandle(write_end);
}

}  // namespace
}  // namespace morvik
