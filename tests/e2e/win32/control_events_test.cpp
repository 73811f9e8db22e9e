// The console's control events reach morvik-convert.exe, run with redirected streams, at a
// prompt, at the closing pause and in the middle of writing a result file. Ctrl+C and
// Ctrl+Break are the break: "*Break*" at the cursor and exit status 0, as the Linux build does on
// SIGINT. Closing the console, logging off and shutting down end the run in order, as SIGTERM
// does on Linux: nothing more is written, every channel is closed with what was written so far,
// and the tool ends as Windows ends a console program on such an event (STATUS_CONTROL_C_EXIT).
//
// How the events are sent: Ctrl+C with GenerateConsoleCtrlEvent to every process of the tool's
// own console, which the test attaches to. Wine (8.0) refuses GenerateConsoleCtrlEvent for
// Ctrl+Break, and the close, logoff and shutdown events come from the system alone, so those are
// delivered as Windows' console host delivers every event: a thread started in the tool at
// CtrlRoutine of kernelbase.dll with the event as its argument, which calls the handlers. Wine's
// CtrlRoutine calls no handler at all in a process whose Ctrl+C is ignored (as it is in a new
// process group), where Windows still calls them for Ctrl+Break; so the tool runs in the test's
// process group here.
//
// While writing, the writer is held (WriterHold below) and every event, Ctrl+C too, comes as
// such a thread: Wine sends the console's Ctrl+C as a signal to the tool's first thread, which is
// the one held, so it would come only once the writer goes on again.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "e2e/sample_runs.h"
#include "e2e/win32/keep_all_run.h"
#include "support/win32/tool_run.h"

namespace morvik::testing {
namespace {

using sample::kBanner;

const std::string kOldResult = "old result\r\n";

// Ctrl+C to every process of the tool's console: the test's own handler takes it here.
BOOL WINAPI ignore_ctrl_c(DWORD event) { return event == CTRL_C_EVENT; }

::testing::AssertionResult send_ctrl_c(const ToolProcess& tool) {
  FreeConsole();
  if (!AttachConsole(tool.id())) {
    return ::testing::AssertionFailure() << "AttachConsole failed: " << GetLastError();
  }
  const BOOL sent = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  const DWORD error = GetLastError();
  FreeConsole();
  if (!sent) return ::testing::AssertionFailure() << "GenerateConsoleCtrlEvent: " << error;
  return ::testing::AssertionSuccess();
}

// The event as the console host delivers it. kernelbase.dll lies at the same address in every
// process (of one boot, under Wine always), so its CtrlRoutine here is the tool's too.
::testing::AssertionResult deliver(const ToolProcess& tool, DWORD event) {
  const auto routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernelbase.dll"), "CtrlRoutine")));
  if (routine == nullptr) return ::testing::AssertionFailure() << "no CtrlRoutine";
  HANDLE thread = CreateRemoteThread(tool.handle(), nullptr, 0, routine,
                                     reinterpret_cast<void*>(static_cast<ULONG_PTR>(event)), 0,
                                     nullptr);
  if (thread == nullptr) {
    return ::testing::AssertionFailure() << "CreateRemoteThread failed: " << GetLastError();
  }
  CloseHandle(thread);
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult send(const ToolProcess& tool, DWORD event) {
  return event == CTRL_C_EVENT ? send_ctrl_c(tool) : deliver(tool, event);
}

// The size of a file on disk; 0 when there is none.
ULONGLONG size_on_disk(const fs::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.wstring().c_str(), GetFileExInfoStandard, &data)) return 0;
  return (ULONGLONG{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
}

// Holds the tool's writer at a known point while an event is delivered, as a debugger does:
// a breakpoint at ntdll's NtWriteFile (ntdll lies at the same address in every process) stops
// each write of the tool, and the first write that comes after the result file got bytes, the
// result's second block, is where the writing thread is held (suspended at that call, nothing
// of the block written). The event then comes while the tool's other threads run, and once its
// handler has taken it the debugger leaves and the writer goes on. A handler of a break event
// returns when it has recorded the break: its thread's end tells that. The handler of the
// close, logoff and shutdown events records the end it asks for and then waits for that end:
// its first wait (a breakpoint at kernelbase's WaitForSingleObject) tells that.
class WriterHold {
 public:
  WriterHold(const ToolProcess& tool, fs::path result) : tool_(tool), result_(std::move(result)) {
    write_call_ = entry(L"ntdll.dll", "NtWriteFile");
    break_point_ = entry(L"ntdll.dll", "DbgBreakPoint");
    waits_[0] = entry(L"ntdll.dll", "NtWaitForSingleObject");
    waits_[1] = entry(L"ntdll.dll", "NtWaitForMultipleObjects");
  }
  ~WriterHold() {
    if (writer_ != nullptr) {
      ResumeThread(writer_);
      CloseHandle(writer_);
    }
    if (attached_) DebugActiveProcessStop(tool_.id());
  }
  WriterHold(const WriterHold&) = delete;
  WriterHold& operator=(const WriterHold&) = delete;

  // Attaches; answers is given to the tool once the breakpoint is in place.
  ::testing::AssertionResult attach(ToolProcess& tool, const std::string& answers) {
    if (write_call_ == nullptr || waits_[0] == nullptr || waits_[1] == nullptr) {
      return ::testing::AssertionFailure() << "no NtWriteFile or wait calls here";
    }
    if (!DebugActiveProcess(tool.id())) {
      return ::testing::AssertionFailure() << "DebugActiveProcess failed: " << GetLastError();
    }
    attached_ = true;
    DebugSetProcessKillOnExit(FALSE);
    // The first breakpoint is the one the attach raises.
    bool armed = false;
    return run([&](const DEBUG_EVENT& event, DWORD& answer) {
             if (event.dwDebugEventCode != EXCEPTION_DEBUG_EVENT ||
                 event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT || armed) {
               return false;
             }
             answer = DBG_CONTINUE;
             armed = true;
             if (!set_breakpoint(write_call_, write_byte_)) return true;
             tool.write_input(answers);
             return true;
           }) && armed &&
                   write_armed_
               ? ::testing::AssertionSuccess()
               : ::testing::AssertionFailure() << "no breakpoint at NtWriteFile";
  }

  // Lets the tool run until its writer is held with a first block of the result on disk.
  ::testing::AssertionResult hold_writer() {
    bool held = false;
    auto result = run([&](const DEBUG_EVENT& event, DWORD& answer) {
      if (!is_breakpoint_at(event, write_call_)) return false;
      answer = DBG_CONTINUE;
      HANDLE thread = OpenThread(THREAD_ALL_ACCESS, FALSE, event.dwThreadId);
      if (thread == nullptr) return true;
      if (size_on_disk(result_) == 0) {
        // Not yet: this write goes on, one step, and the breakpoint is put back after it.
        step_over(thread, write_call_, write_byte_);
        stepping_ = event.dwThreadId;
        CloseHandle(thread);
        return false;
      }
      remove_breakpoint(write_call_, write_byte_);
      set_rip(thread, write_call_);
      SuspendThread(thread);
      writer_ = thread;
      held = true;
      return true;
    });
    if (!result) return result;
    if (!held) return ::testing::AssertionFailure() << "the writer was never held";
    return ::testing::AssertionSuccess();
  }

  // Delivers the event as the console host does (a thread at CtrlRoutine) once the debugger
  // has left, and waits until its handler has taken it; the writer stays held.
  ::testing::AssertionResult deliver(DWORD event_code) {
    DebugActiveProcessStop(tool_.id());
    attached_ = false;
    const auto routine =
        reinterpret_cast<LPTHREAD_START_ROUTINE>(entry(L"kernelbase.dll", "CtrlRoutine"));
    if (routine == nullptr) return ::testing::AssertionFailure() << "no CtrlRoutine";
    HANDLE handler = CreateRemoteThread(tool_.handle(), nullptr, 0, routine,
                                        reinterpret_cast<void*>(static_cast<ULONG_PTR>(event_code)),
                                        0, nullptr);
    if (handler == nullptr) {
      return ::testing::AssertionFailure() << "CreateRemoteThread failed: " << GetLastError();
    }
    const bool taken = event_code == CTRL_C_EVENT || event_code == CTRL_BREAK_EVENT
                           ? WaitForSingleObject(handler, 60000) == WAIT_OBJECT_0
                           : waits_in_the_system(handler);
    CloseHandle(handler);
    if (!taken) return ::testing::AssertionFailure() << "the handler never took the event";
    return ::testing::AssertionSuccess();
  }

  // The event as deliver gives it; then the writer goes on.
  ::testing::AssertionResult deliver_and_release(DWORD event_code) {
    ::testing::AssertionResult delivered = deliver(event_code);
    if (!delivered) return delivered;
    ResumeThread(writer_);
    CloseHandle(writer_);
    writer_ = nullptr;
    return ::testing::AssertionSuccess();
  }

 private:
  static void* entry(const wchar_t* module, const char* name) {
    HMODULE handle = GetModuleHandleW(module);
    return handle == nullptr ? nullptr : reinterpret_cast<void*>(GetProcAddress(handle, name));
  }

  bool set_breakpoint(void* at, BYTE& saved) {
    SIZE_T done = 0;
    const BYTE int3 = 0xCC;
    if (!ReadProcessMemory(tool_.handle(), at, &saved, 1, &done) || done != 1) return false;
    if (!WriteProcessMemory(tool_.handle(), at, &int3, 1, &done) || done != 1) return false;
    FlushInstructionCache(tool_.handle(), at, 1);
    if (at == write_call_) write_armed_ = true;
    return true;
  }
  void remove_breakpoint(void* at, BYTE saved) {
    SIZE_T done = 0;
    WriteProcessMemory(tool_.handle(), at, &saved, 1, &done);
    FlushInstructionCache(tool_.handle(), at, 1);
    if (at == write_call_) write_armed_ = false;
  }
  static void set_rip(HANDLE thread, void* at) {
    CONTEXT context{};
    context.ContextFlags = CONTEXT_CONTROL;
    if (GetThreadContext(thread, &context)) {
      context.Rip = reinterpret_cast<DWORD64>(at);
      SetThreadContext(thread, &context);
    }
  }
  // The instruction under the breakpoint runs once, with the trap flag: the single step that
  // follows puts the breakpoint back.
  void step_over(HANDLE thread, void* at, BYTE saved) {
    remove_breakpoint(at, saved);
    CONTEXT context{};
    context.ContextFlags = CONTEXT_CONTROL;
    if (GetThreadContext(thread, &context)) {
      context.Rip = reinterpret_cast<DWORD64>(at);
      context.EFlags |= 0x100;
      SetThreadContext(thread, &context);
    }
  }
  // Whether a thread waits in a wait call of the system: held, it stands in the few bytes of
  // ntdll's NtWaitForSingleObject or NtWaitForMultipleObjects that make the system call. Asked
  // until it does (60 s at most).
  bool waits_in_the_system(HANDLE thread) const {
    const ULONGLONG deadline = GetTickCount64() + 60000;
    while (GetTickCount64() < deadline) {
      if (WaitForSingleObject(thread, 0) == WAIT_OBJECT_0) return false;  // it ended
      bool waiting = false;
      if (SuspendThread(thread) != static_cast<DWORD>(-1)) {
        CONTEXT context{};
        context.ContextFlags = CONTEXT_CONTROL;
        if (GetThreadContext(thread, &context)) {
          for (void* call : waits_) {
            const auto start = reinterpret_cast<DWORD64>(call);
            waiting = waiting || (context.Rip >= start && context.Rip < start + 32);
          }
        }
        ResumeThread(thread);
      }
      if (waiting) return true;
      Sleep(1);
    }
    return false;
  }
  static bool is_breakpoint_at(const DEBUG_EVENT& event, void* at) {
    if (event.dwDebugEventCode != EXCEPTION_DEBUG_EVENT) return false;
    const EXCEPTION_RECORD& record = event.u.Exception.ExceptionRecord;
    const auto address = reinterpret_cast<ULONG_PTR>(record.ExceptionAddress);
    const auto expected = reinterpret_cast<ULONG_PTR>(at);
    return record.ExceptionCode == EXCEPTION_BREAKPOINT &&
           (address == expected || address == expected + 1);
  }

  // Runs the debug loop until on_event says it is done (it may set the answer to the event),
  // or the tool ends, or 60 s pass.
  template <typename OnEvent>
  ::testing::AssertionResult run(OnEvent on_event) {
    const ULONGLONG deadline = GetTickCount64() + 60000;
    for (;;) {
      const ULONGLONG now = GetTickCount64();
      if (now >= deadline) return ::testing::AssertionFailure() << "no debug event in 60 s";
      DEBUG_EVENT event{};
      if (!WaitForDebugEvent(&event, static_cast<DWORD>(deadline - now))) {
        return ::testing::AssertionFailure() << "WaitForDebugEvent failed: " << GetLastError();
      }
      DWORD answer = DBG_EXCEPTION_NOT_HANDLED;
      bool done = false;
      switch (event.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT:
          if (event.u.CreateProcessInfo.hFile != nullptr) {
            CloseHandle(event.u.CreateProcessInfo.hFile);
          }
          answer = DBG_CONTINUE;
          break;
        case LOAD_DLL_DEBUG_EVENT:
          if (event.u.LoadDll.hFile != nullptr) CloseHandle(event.u.LoadDll.hFile);
          answer = DBG_CONTINUE;
          break;
        case EXCEPTION_DEBUG_EVENT: {
          const DWORD code = event.u.Exception.ExceptionRecord.ExceptionCode;
          if (code == EXCEPTION_SINGLE_STEP && event.dwThreadId == stepping_) {
            // The write stepped over: the breakpoint goes back.
            stepping_ = 0;
            set_breakpoint(write_call_, write_byte_);
            answer = DBG_CONTINUE;
            continue_event(event, answer);
            continue;
          }
          // The breakpoints of the attach (one on each of Wine's threads that see it) go on.
          if (code == EXCEPTION_BREAKPOINT && is_breakpoint_at(event, break_point_)) {
            answer = DBG_CONTINUE;
          }
          done = on_event(event, answer);
          break;
        }
        case EXIT_PROCESS_DEBUG_EVENT:
          continue_event(event, DBG_CONTINUE);
          return ::testing::AssertionFailure()
                 << "the tool ended first, status " << event.u.ExitProcess.dwExitCode;
        default:
          answer = DBG_CONTINUE;
          done = on_event(event, answer);
          break;
      }
      continue_event(event, answer);
      if (done) return ::testing::AssertionSuccess();
    }
  }
  static void continue_event(const DEBUG_EVENT& event, DWORD answer) {
    ContinueDebugEvent(event.dwProcessId, event.dwThreadId, answer);
  }

  const ToolProcess& tool_;
  fs::path result_;
  void* write_call_ = nullptr;
  void* break_point_ = nullptr;
  void* waits_[2] = {};
  BYTE write_byte_ = 0;
  bool write_armed_ = false;
  bool attached_ = false;
  DWORD stepping_ = 0;
  HANDLE writer_ = nullptr;
};

// Whether part is a prefix of whole, told without printing either (they are large).
::testing::AssertionResult IsPrefixOf(const std::string& part, const std::string& whole) {
  if (part.size() > whole.size() || whole.compare(0, part.size(), part) != 0) {
    return ::testing::AssertionFailure()
           << "the result file (" << part.size() << " bytes) is no prefix of the full result ("
           << whole.size() << " bytes)";
  }
  return ::testing::AssertionSuccess();
}

enum class Moment { prompt, closing_pause, writing };

struct EventCase {
  const char* name;
  DWORD event;
  Moment moment;
};

void PrintTo(const EventCase& c, std::ostream* out) { *out << c.name; }

class ControlEvents : public ::testing::TestWithParam<EventCase> {
 protected:
  static void SetUpTestSuite() { SetConsoleCtrlHandler(ignore_ctrl_c, TRUE); }
  static void TearDownTestSuite() { SetConsoleCtrlHandler(ignore_ctrl_c, FALSE); }
};

class ControlEventsHeld : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { SetConsoleCtrlHandler(ignore_ctrl_c, TRUE); }
  static void TearDownTestSuite() { SetConsoleCtrlHandler(ignore_ctrl_c, FALSE); }
};

TEST_P(ControlEvents, EndTheRunAsTheEventAsks) {
  const EventCase& c = GetParam();
  const bool is_break = c.event == CTRL_C_EVENT || c.event == CTRL_BREAK_EVENT;
  ScratchDir dir;
  // While the result is written the writer is held at its second block: there the result
  // starts missing. 20000 lines give a result of many blocks.
  const std::string data = data_lines(1, c.moment == Moment::writing ? 20000 : 1000);
  const std::string full = kept_unchanged(data);
  dir.write("FLIST.DAT", "ABC\r\n");
  dir.write("MORVIK/ABC.TXT", data);
  if (c.moment != Moment::writing) dir.write("MORVIK/ABC.CSV", kOldResult);

  // A console of the tool's own, for Ctrl+C; its standard streams are still the pipes.
  ToolProcess tool(dir.path(), CREATE_NEW_CONSOLE);
  ASSERT_TRUE(tool.started());
  std::string expected;  // the whole output up to the event
  switch (c.moment) {
    case Moment::prompt:
      expected = kBanner + " ENTER CHOICE [ 2 ] ? ";
      ASSERT_TRUE(tool.wait_for_output(expected)) << tool.output();
      break;
    case Moment::closing_pause:
      tool.write_input(kKeepAll);
      expected =
          kBanner + kPromptsKeepingAll + " ABC\r\n\r\n FINISHED\r\n\r\nPRESS ENTER TO CONTINUE? ";
      ASSERT_TRUE(tool.wait_for_output(expected)) << tool.output();
      break;
    case Moment::writing: break;
  }
  if (c.moment == Moment::writing) {
    expected = kBanner + kPromptsKeepingAll + " ABC\r\n";
    WriterHold hold(tool, dir / "MORVIK/ABC.CSV");
    ASSERT_TRUE(hold.attach(tool, kKeepAll + "\n")) << tool.output();
    ASSERT_TRUE(hold.hold_writer()) << tool.output();
    const ULONGLONG written = size_on_disk(dir / "MORVIK/ABC.CSV");
    ASSERT_GT(written, 0u);
    ASSERT_LT(written, full.size()) << "held, the result is not complete";
    ASSERT_TRUE(hold.deliver_and_release(c.event)) << tool.output();
  } else {
    ASSERT_TRUE(send(tool, c.event));
  }
  const DWORD status = tool.wait();

  if (is_break) {
    EXPECT_EQ(status, 0u);
    expected += "*Break*";
  } else {
    EXPECT_EQ(status, static_cast<DWORD>(STATUS_CONTROL_C_EXIT));
  }
  EXPECT_EQ(tool.output(), expected);

  const auto result = dir.read_if_present("MORVIK/ABC.CSV");
  ASSERT_TRUE(result.has_value());
  switch (c.moment) {
    case Moment::prompt: EXPECT_EQ(*result, kOldResult); break;
    case Moment::closing_pause: EXPECT_EQ(*result, full); break;
    case Moment::writing:
      // The run ends between two lines with every line written so far in the file.
      EXPECT_LT(result->size(), full.size());
      EXPECT_TRUE(IsPrefixOf(*result, full));
      EXPECT_EQ(result->substr(result->size() - 2), "\r\n");
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ControlEvents,
    ::testing::Values(
        EventCase{"CtrlCAtAPrompt", CTRL_C_EVENT, Moment::prompt},
        EventCase{"CtrlBreakAtAPrompt", CTRL_BREAK_EVENT, Moment::prompt},
        EventCase{"CloseAtAPrompt", CTRL_CLOSE_EVENT, Moment::prompt},
        EventCase{"LogoffAtAPrompt", CTRL_LOGOFF_EVENT, Moment::prompt},
        EventCase{"ShutdownAtAPrompt", CTRL_SHUTDOWN_EVENT, Moment::prompt},
        EventCase{"CtrlCAtTheClosingPause", CTRL_C_EVENT, Moment::closing_pause},
        EventCase{"CtrlBreakAtTheClosingPause", CTRL_BREAK_EVENT, Moment::closing_pause},
        EventCase{"CloseAtTheClosingPause", CTRL_CLOSE_EVENT, Moment::closing_pause},
        EventCase{"LogoffAtTheClosingPause", CTRL_LOGOFF_EVENT, Moment::closing_pause},
        EventCase{"ShutdownAtTheClosingPause", CTRL_SHUTDOWN_EVENT, Moment::closing_pause},
        EventCase{"CtrlCWhileWriting", CTRL_C_EVENT, Moment::writing},
        EventCase{"CtrlBreakWhileWriting", CTRL_BREAK_EVENT, Moment::writing},
        EventCase{"CloseWhileWriting", CTRL_CLOSE_EVENT, Moment::writing},
        EventCase{"LogoffWhileWriting", CTRL_LOGOFF_EVENT, Moment::writing},
        EventCase{"ShutdownWhileWriting", CTRL_SHUTDOWN_EVENT, Moment::writing}),
    [](const auto& info) { return std::string(info.param.name); });

// A run that cannot end in order, its writer held in a write that does not return, is ended
// within the 4 s that the console's close leaves it (the system ends it about 5 s after the
// close), with the status of the orderly end. The result file keeps what was written before
// the held write, cut back to its last whole line (the blocks written end anywhere). The tool
// is waited for while the writer is still held: a handler that waited for the run without a
// limit would keep it past the test's 30 s.
TEST_F(ControlEventsHeld, TheConsoleClosedWhileAWriteNeverReturnsEndsTheRunInTime) {
  ScratchDir dir;
  const std::string data = data_lines(1, 20000);
  const std::string full = kept_unchanged(data);
  dir.write("FLIST.DAT", "ABC\r\n");
  dir.write("MORVIK/ABC.TXT", data);
  ToolProcess tool(dir.path(), CREATE_NEW_CONSOLE);
  ASSERT_TRUE(tool.started());
  WriterHold hold(tool, dir / "MORVIK/ABC.CSV");
  ASSERT_TRUE(hold.attach(tool, kKeepAll + "\n")) << tool.output();
  ASSERT_TRUE(hold.hold_writer()) << tool.output();
  const ULONGLONG written = size_on_disk(dir / "MORVIK/ABC.CSV");
  ASSERT_GT(written, 0u);
  ASSERT_TRUE(hold.deliver(CTRL_CLOSE_EVENT)) << tool.output();
  ASSERT_EQ(WaitForSingleObject(tool.handle(), 30000), WAIT_OBJECT_0)
      << "the run held in its write did not end";
  DWORD status = 0;
  ASSERT_TRUE(GetExitCodeProcess(tool.handle(), &status));
  EXPECT_EQ(status, static_cast<DWORD>(STATUS_CONTROL_C_EXIT));
  const auto result = dir.read_if_present("MORVIK/ABC.CSV");
  ASSERT_TRUE(result.has_value());
  ASSERT_NE(full.rfind('\n', written - 1), std::string::npos);
  EXPECT_EQ(*result, full.substr(0, full.rfind('\n', written - 1) + 1))
      << "the result ends " << written - result->size() << " bytes before what was written";
}

}  // namespace
}  // namespace morvik::testing
