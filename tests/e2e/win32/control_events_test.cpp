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
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "e2e/sample_runs.h"
#include "e2e/win32/keep_all_run.h"
#include "e2e/win32/tool_process_win32.h"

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
  const auto routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernelbase.dll"), "CtrlRoutine")));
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

// Waits until the file has bytes in it (20 s at most).
bool wait_for_bytes(const fs::path& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (GetFileAttributesExW(path.wstring().c_str(), GetFileExInfoStandard, &data) &&
        (data.nFileSizeLow != 0 || data.nFileSizeHigh != 0)) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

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

TEST_P(ControlEvents, EndTheRunAsTheEventAsks) {
  const EventCase& c = GetParam();
  const bool is_break = c.event == CTRL_C_EVENT || c.event == CTRL_BREAK_EVENT;
  ScratchFolder dir;
  // While the result is written the test waits for it to grow: there it starts missing. The
  // data is long enough that the writing outlasts the event's delivery on a busy machine.
  const std::string data = data_lines(1, c.moment == Moment::writing ? 600000 : 1000);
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
      expected = kBanner + kPromptsKeepingAll +
                 " ABC\r\n\r\n FINISHED\r\n\r\nPRESS ENTER TO CONTINUE? ";
      ASSERT_TRUE(tool.wait_for_output(expected)) << tool.output();
      break;
    case Moment::writing:
      tool.write_input(kKeepAll + "\n");
      expected = kBanner + kPromptsKeepingAll + " ABC\r\n";
      ASSERT_TRUE(wait_for_bytes(dir / "MORVIK/ABC.CSV")) << tool.output();
      break;
  }
  ASSERT_TRUE(send(tool, c.event));
  const DWORD status = tool.wait();

  if (is_break) {
    EXPECT_EQ(status, 0u);
    expected += "*Break*";
  } else {
    EXPECT_EQ(status, static_cast<DWORD>(STATUS_CONTROL_C_EXIT));
  }
  EXPECT_EQ(tool.output(), expected);

  const auto result = dir.read("MORVIK/ABC.CSV");
  ASSERT_TRUE(result.has_value());
  switch (c.moment) {
    case Moment::prompt:
      EXPECT_EQ(*result, kOldResult);
      break;
    case Moment::closing_pause:
      EXPECT_EQ(*result, full);
      break;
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
    ::testing::Values(EventCase{"CtrlCAtAPrompt", CTRL_C_EVENT, Moment::prompt},
                      EventCase{"CtrlBreakAtAPrompt", CTRL_BREAK_EVENT, Moment::prompt},
                      EventCase{"CloseAtAPrompt", CTRL_CLOSE_EVENT, Moment::prompt},
                      EventCase{"LogoffAtAPrompt", CTRL_LOGOFF_EVENT, Moment::prompt},
                      EventCase{"ShutdownAtAPrompt", CTRL_SHUTDOWN_EVENT, Moment::prompt},
                      EventCase{"CtrlCAtTheClosingPause", CTRL_C_EVENT, Moment::closing_pause},
                      EventCase{"CtrlBreakAtTheClosingPause", CTRL_BREAK_EVENT,
                                Moment::closing_pause},
                      EventCase{"CloseAtTheClosingPause", CTRL_CLOSE_EVENT,
                                Moment::closing_pause},
                      EventCase{"LogoffAtTheClosingPause", CTRL_LOGOFF_EVENT,
                                Moment::closing_pause},
                      EventCase{"ShutdownAtTheClosingPause", CTRL_SHUTDOWN_EVENT,
                                Moment::closing_pause},
                      EventCase{"CtrlCWhileWriting", CTRL_C_EVENT, Moment::writing},
                      EventCase{"CtrlBreakWhileWriting", CTRL_BREAK_EVENT, Moment::writing},
                      EventCase{"CloseWhileWriting", CTRL_CLOSE_EVENT, Moment::writing},
                      EventCase{"LogoffWhileWriting", CTRL_LOGOFF_EVENT, Moment::writing},
                      EventCase{"ShutdownWhileWriting", CTRL_SHUTDOWN_EVENT, Moment::writing}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace morvik::testing
