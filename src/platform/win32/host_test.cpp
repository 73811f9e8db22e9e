// The Windows host's standard streams: bytes pass through unchanged both ways, a pipe without
// bytes yet gives an interruption (so that the break test runs), a closed pipe the end; which
// of them is the console, and the console session that follows from that. And its console
// control handler: the break, or the orderly end whose handler lets the end go on.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>
#include <thread>

#include "platform/host.h"
#include "platform/run_events.h"
#include "platform/win32/console_session.h"
#include "platform/win32/session_end_budget.h"
#include "support/win32/test_console.h"

namespace morvik {

// For the pure virtual call. Outside the unnamed namespace: with every derived class known the
// compiler takes a call of act() for one of Acts, the pure one being no call at all.
struct HasPureAct {
  explicit HasPureAct(void (*during_construction)(HasPureAct&)) { during_construction(*this); }
  virtual ~HasPureAct() = default;
  virtual void act() = 0;
};
struct Acts : HasPureAct {
  explicit Acts(void (*during_construction)(HasPureAct&)) : HasPureAct(during_construction) {}
  void act() override {}
};
void act_on(HasPureAct& object) { object.act(); }
void (*volatile act_through)(HasPureAct&) = act_on;

namespace {

// Puts a pipe in place of one standard handle for the test, and the former handle back after.
class StdHandlePipe {
 public:
  explicit StdHandlePipe(DWORD which) : which_(which), former_(GetStdHandle(which)) {
    EXPECT_TRUE(CreatePipe(&read_, &write_, nullptr, 0));
    SetStdHandle(which_, which_ == STD_INPUT_HANDLE ? read_ : write_);
  }
  ~StdHandlePipe() {
    SetStdHandle(which_, former_);
    close_write();
    CloseHandle(read_);
  }
  void put(const std::string& bytes) {
    DWORD written = 0;
    ASSERT_TRUE(
        WriteFile(write_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    ASSERT_EQ(written, bytes.size());
  }
  std::string take(std::size_t size) {
    std::string bytes(size, '\0');
    DWORD got = 0;
    if (!ReadFile(read_, bytes.data(), static_cast<DWORD>(size), &got, nullptr)) return {};
    bytes.resize(got);
    return bytes;
  }
  void close_write() {
    if (write_ != nullptr) CloseHandle(write_);
    write_ = nullptr;
  }

 private:
  DWORD which_;
  HANDLE former_;
  HANDLE read_ = nullptr;
  HANDLE write_ = nullptr;
};

const std::string kRawBytes("20060101,1\r\nx\n\x1a\xff\0\r", 18);

TEST(WindowsHost, StandardInputGivesEveryByteThenWaitsThenEnds) {
  RunEvents events;
  std::unique_ptr<Host> host = make_host(events);
  StdHandlePipe pipe(STD_INPUT_HANDLE);
  std::unique_ptr<ByteSource> input = host->standard_input();
  pipe.put(kRawBytes);
  std::string read;
  for (std::size_t i = 0; i < kRawBytes.size(); ++i) {
    const ByteRead next = input->read();
    ASSERT_EQ(next.kind, ByteRead::Kind::byte) << i;
    read += static_cast<char>(next.value);
  }
  EXPECT_EQ(read, kRawBytes);
  // Nothing written yet: the read comes back interrupted, after about 100 ms.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(input->read(), ByteRead::interruption());
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  pipe.put("A");
  EXPECT_EQ(input->read(), ByteRead::of('A'));
  pipe.close_write();
  EXPECT_EQ(input->read(), ByteRead::end());
  EXPECT_EQ(input->read(), ByteRead::end());
}

TEST(WindowsHost, StandardOutputWritesEveryByteOnFlush) {
  RunEvents events;
  std::unique_ptr<Host> host = make_host(events);
  StdHandlePipe pipe(STD_OUTPUT_HANDLE);
  std::unique_ptr<ByteSink> output = host->standard_output();
  EXPECT_TRUE(output->write(kRawBytes.substr(0, 5)));
  EXPECT_TRUE(output->write(kRawBytes.substr(5)));
  output->flush();
  EXPECT_EQ(pipe.take(100), kRawBytes);
  host->write_standard_output_now("\r\nOut of memory\r\n");
  EXPECT_EQ(pipe.take(100), "\r\nOut of memory\r\n");
}

// Dispatches a console event in this process as the console host does: a thread at
// CtrlRoutine, which calls the handlers in turn under the console's lock.
HANDLE dispatch_console_event(DWORD event) {
  const auto routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernelbase.dll"), "CtrlRoutine")));
  if (routine == nullptr) return nullptr;
  return CreateThread(nullptr, 0, routine, reinterpret_cast<void*>(static_cast<ULONG_PTR>(event)),
                      0, nullptr);
}

TEST(WindowsHost, CtrlCAndCtrlBreakAreTheBreak) {
  for (DWORD event : {DWORD{CTRL_C_EVENT}, DWORD{CTRL_BREAK_EVENT}}) {
    RunEvents events;
    std::unique_ptr<Host> host = make_host(events);
    HANDLE thread = dispatch_console_event(event);
    ASSERT_NE(thread, nullptr) << event;
    EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0) << event;
    CloseHandle(thread);
    EXPECT_TRUE(events.take_break()) << event;
    EXPECT_EQ(events.pending_termination(), 0) << event;
  }
}

// Windows ends the process once the handler of these returns, so it waits until the run has
// closed its files; removing the handler at the end must not wait for it in turn.
TEST(WindowsHost, CloseLogoffAndShutdownAskForTheOrderlyEndAndTheEndGoesOn) {
  for (DWORD event :
       {DWORD{CTRL_CLOSE_EVENT}, DWORD{CTRL_LOGOFF_EVENT}, DWORD{CTRL_SHUTDOWN_EVENT}}) {
    RunEvents events;
    std::unique_ptr<Host> host = make_host(events);
    HANDLE thread = dispatch_console_event(event);
    ASSERT_NE(thread, nullptr) << event;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (events.pending_termination() == 0 && std::chrono::steady_clock::now() < deadline) {
      Sleep(1);
    }
    EXPECT_EQ(events.pending_termination(), SIGTERM) << event;
    EXPECT_FALSE(events.take_break()) << event;
    EXPECT_EQ(WaitForSingleObject(thread, 100), static_cast<DWORD>(WAIT_TIMEOUT))
        << "the handler returned before the end of the run: " << event;
    std::thread stopper([&] { host->stop_handling_signals(); });
    const bool ended = WaitForSingleObject(thread, 10000) == WAIT_OBJECT_0;
    if (!ended) {
      ADD_FAILURE() << "the end of the run hangs on the waiting handler: " << event;
      TerminateProcess(GetCurrentProcess(), 1);  // the console's lock stays taken
    }
    stopper.join();
    CloseHandle(thread);
  }
}

struct HeldRunCase {
  const char* name;
  DWORD event;
  bool console_close;  // whose budget it waits: the console close's, else the session end's
};

class HostHeldRun : public ::testing::TestWithParam<HeldRunCase> {};

// A run that cannot end in order (nothing ever stops the host here) is ended by the handler
// once its budget is spent, with the status of the orderly end, before the system's own limit.
// The budget of the event is short and the other one longer than the child's own wait: a
// handler that waited the wrong one, or without a limit, leaves the child to end with 1.
TEST_P(HostHeldRun, TheEndOfTheSessionEndsAHeldRunWithinItsBudget) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const HeldRunCase& c = GetParam();
  EXPECT_EXIT(
      {
        using std::chrono::milliseconds;
        set_session_end_budget({c.console_close ? milliseconds(50) : milliseconds(120000),
                                c.console_close ? milliseconds(120000) : milliseconds(50)});
        RunEvents events;
        std::unique_ptr<Host> host = make_host(events);
        HANDLE thread = dispatch_console_event(c.event);
        if (thread == nullptr) _exit(2);
        WaitForSingleObject(thread, 20000);
        _exit(1);
      },
      ::testing::ExitedWithCode(static_cast<int>(STATUS_CONTROL_C_EXIT)), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, HostHeldRun,
                         ::testing::Values(HeldRunCase{"Close", CTRL_CLOSE_EVENT, true},
                                           HeldRunCase{"Logoff", CTRL_LOGOFF_EVENT, false},
                                           HeldRunCase{"Shutdown", CTRL_SHUTDOWN_EVENT, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// One standard handle set for the test, the former one put back after.
class StdHandleSet {
 public:
  StdHandleSet(DWORD which, HANDLE handle) : which_(which), former_(GetStdHandle(which)) {
    SetStdHandle(which_, handle);
  }
  ~StdHandleSet() { SetStdHandle(which_, former_); }
  StdHandleSet(const StdHandleSet&) = delete;
  StdHandleSet& operator=(const StdHandleSet&) = delete;

 private:
  DWORD which_;
  HANDLE former_;
};

// The first cell of a screen buffer.
wchar_t first_cell(HANDLE buffer) {
  wchar_t shown = 0;
  DWORD read = 0;
  EXPECT_TRUE(ReadConsoleOutputCharacterW(buffer, &shown, 1, COORD{0, 0}, &read));
  return shown;
}

// A console on either stream gives the session; it draws on standard output when that is the
// console, else on the console's active screen buffer (CONOUT$). Redirected streams stay so.
TEST(WindowsHost, ConsoleStreamsAndTheSession) {
  ASSERT_EQ(test::attach_test_console(), "");
  HANDLE active = test::open_console(L"CONOUT$");
  HANDLE keys = test::open_console(L"CONIN$");
  HANDLE own = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         CONSOLE_TEXTMODE_BUFFER, nullptr);
  ASSERT_NE(active, INVALID_HANDLE_VALUE);
  ASSERT_NE(keys, INVALID_HANDLE_VALUE);
  ASSERT_NE(own, INVALID_HANDLE_VALUE);
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
  enum class Drawn { nowhere, own_buffer, active_buffer };
  struct Case {
    bool input_console;
    bool output_console;
    Drawn drawn;
  };
  RunEvents events;
  std::unique_ptr<Host> host = make_host(events);
  for (const Case& c :
       {Case{false, false, Drawn::nowhere}, Case{true, true, Drawn::own_buffer},
        Case{false, true, Drawn::own_buffer}, Case{true, false, Drawn::active_buffer}}) {
    SCOPED_TRACE(testing::Message()
                 << "input console " << c.input_console << ", output console " << c.output_console);
    DWORD written = 0;
    FillConsoleOutputCharacterW(active, L'.', 1, COORD{0, 0}, &written);
    FillConsoleOutputCharacterW(own, L'.', 1, COORD{0, 0}, &written);
    StdHandleSet input(STD_INPUT_HANDLE, c.input_console ? keys : read_end);
    StdHandleSet output(STD_OUTPUT_HANDLE, c.output_console ? own : write_end);
    EXPECT_EQ(host->stdin_is_console(), c.input_console);
    EXPECT_EQ(host->stdout_is_console(), c.output_console);
    std::unique_ptr<ConsoleSession> session = host->console_session();
    ASSERT_EQ(session != nullptr, c.drawn != Drawn::nowhere);
    if (!session) continue;
    session->painter().move(1, 1);
    session->painter().glyph('S');
    session->painter().flush();
    EXPECT_EQ(first_cell(own), c.drawn == Drawn::own_buffer ? L'S' : L'.');
    EXPECT_EQ(first_cell(active), c.drawn == Drawn::active_buffer ? L'S' : L'.');
  }
  CloseHandle(read_end);
  CloseHandle(write_end);
  CloseHandle(own);
  CloseHandle(keys);
  CloseHandle(active);
}

}  // namespace
}  // namespace morvik

namespace morvik {
namespace {

// What the console session changes, as the console has it.
struct ConsoleModes {
  DWORD input_mode = 0;
  DWORD output_mode = 0;
  CONSOLE_CURSOR_INFO cursor{};

  static ConsoleModes of(HANDLE output, HANDLE input) {
    ConsoleModes modes;
    GetConsoleMode(input, &modes.input_mode);
    GetConsoleMode(output, &modes.output_mode);
    GetConsoleCursorInfo(output, &modes.cursor);
    return modes;
  }
};

// uncaught_exception: one that leaves a noexcept function (the death test would catch any
// other). pure_virtual_call: a call of a pure virtual function during its class's construction,
// made through a pointer the compiler cannot see through, so that it is a real call by the
// vtable (which GCC's runtime answers with __cxa_pure_virtual).
enum class FatalEnd { abort, terminate, uncaught_exception, invalid_parameter, pure_virtual_call };

struct FatalEndCase {
  const char* name;
  FatalEnd end;
  int status;
};

void end_by(FatalEnd end) {
  switch (end) {
    case FatalEnd::abort: std::abort();
    case FatalEnd::terminate: std::terminate();
    case FatalEnd::uncaught_exception:
      [thrower = std::function<void()>([] { throw 1; })]() noexcept { thrower(); }();
      break;
    case FatalEnd::invalid_parameter:
      // As the C runtime calls the handler on a bad argument.
      if (_invalid_parameter_handler handler = _get_invalid_parameter_handler()) {
        handler(nullptr, nullptr, nullptr, 0, 0);
      }
      break;
    case FatalEnd::pure_virtual_call: {
      Acts acts(act_through);
      break;
    }
  }
}

class HostFatalEnd : public ::testing::TestWithParam<FatalEndCase> {};

// abort, std::terminate and the rest pass by the filter of unhandled exceptions: once a host is
// made, each of them in a child process that has the console session (raw keys, plain output,
// no cursor) on this test's console gives the console back as it was and ends the child with
// that end's status. The child is told by the death test's own flag, and uses the console it
// was started on rather than a new one.
TEST_P(HostFatalEnd, PutsTheConsoleBackAndEndsWithItsStatus) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const bool child = !GTEST_FLAG_GET(internal_run_death_test).empty();
  if (!child) {
    ASSERT_EQ(test::attach_test_console(), "");
  }
  HANDLE output = test::open_console(L"CONOUT$");
  HANDLE input = test::open_console(L"CONIN$");
  ASSERT_NE(output, INVALID_HANDLE_VALUE);
  ASSERT_NE(input, INVALID_HANDLE_VALUE);
  CONSOLE_CURSOR_INFO shown{25, TRUE};
  ASSERT_TRUE(SetConsoleCursorInfo(output, &shown));
  const ConsoleModes before = ConsoleModes::of(output, input);

  EXPECT_EXIT(
      {
        RunEvents events;
        std::unique_ptr<Host> host = make_host(events);
        WindowsConsoleSession session(output, input, false, [] { return false; });
        session.start();
        std::unique_ptr<KeyboardMonitor> keys = session.start_keyboard(events);
        session.painter().cursor_visible(false);
        session.painter().flush();
        const ConsoleModes taken = ConsoleModes::of(output, input);
        // The session must have changed each of them, or there is nothing to see put back.
        if (taken.input_mode == before.input_mode || taken.output_mode == before.output_mode ||
            taken.cursor.bVisible) {
          _exit(4);
        }
        end_by(GetParam().end);
        _exit(5);
      },
      ::testing::ExitedWithCode(GetParam().status), "");

  const ConsoleModes after = ConsoleModes::of(output, input);
  EXPECT_EQ(after.input_mode, before.input_mode);
  EXPECT_EQ(after.output_mode, before.output_mode);
  EXPECT_TRUE(after.cursor.bVisible);
  EXPECT_EQ(after.cursor.dwSize, before.cursor.dwSize);
  CloseHandle(output);
  CloseHandle(input);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostFatalEnd,
    ::testing::Values(FatalEndCase{"Abort", FatalEnd::abort, 3},
                      FatalEndCase{"Terminate", FatalEnd::terminate, 3},
                      FatalEndCase{"UncaughtException", FatalEnd::uncaught_exception, 3},
                      FatalEndCase{"PureVirtualCall", FatalEnd::pure_virtual_call, 3},
                      FatalEndCase{"InvalidParameter", FatalEnd::invalid_parameter,
                                   static_cast<int>(STATUS_INVALID_CRUNTIME_PARAMETER)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace morvik
