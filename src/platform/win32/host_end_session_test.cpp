// The Windows host and the end of the session once the printer echo has loaded the spooler
// (and with it user32): from the first print job on, a hidden top-level window of the process
// answers the messages that the system sends its windows at logoff and shutdown, and asks for
// the same orderly end as the console's control events. The test sends the window those
// messages as the system would. It runs with the other printer tests (its jobs go to the file
// port of support/win32/spooler_printer.h).
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_system.h"
#include "platform/host.h"
#include "platform/run_events.h"
#include "platform/win32/end_session_window.h"
#include "platform/win32/session_end_budget.h"
#include "support/win32/spooler_printer.h"

namespace morvik {
namespace {

using testing::SpoolerPrinter;

// The top-level windows of this process that answer the session's end.
std::vector<HWND> end_session_windows() {
  std::vector<HWND> found;
  EnumWindows(
      [](HWND window, LPARAM list) -> BOOL {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        wchar_t name[64] = {};
        GetClassNameW(window, name, 64);
        if (process == GetCurrentProcessId() &&
            std::wstring(name) == EndSessionWindow::kClassName) {
          reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

TEST(HostEndSession, AWindowFromTheFirstPrintJobThatLetsTheSessionEndAndGoesAtTheEnd) {
  SpoolerPrinter spooler;
  ASSERT_TRUE(spooler.install());
  RunEvents events;
  std::unique_ptr<Host> host = make_host(events);
  EXPECT_TRUE(end_session_windows().empty()) << "a window before the printer echo";

  std::unique_ptr<ByteSink> job = host->start_printer();
  ASSERT_NE(job, nullptr);
  const std::vector<HWND> windows = end_session_windows();
  ASSERT_EQ(windows.size(), 1u);
  const HWND window = windows.front();
  EXPECT_FALSE(IsWindowVisible(window));
  EXPECT_TRUE(job->write("ECHO\r\n"));
  job.reset();
  EXPECT_EQ(spooler.printed(), "ECHO\r\n");
  // The next echo's job keeps the one window.
  host->start_printer().reset();
  EXPECT_EQ(end_session_windows(), windows);

  // The question, a session's end called off, and a request to close ask for no end; the
  // window stays for the real end.
  EXPECT_EQ(SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
  EXPECT_EQ(SendMessageW(window, WM_QUERYENDSESSION, 0, 0), TRUE);
  SendMessageW(window, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
  SendMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(events.pending_termination(), 0);
  EXPECT_EQ(end_session_windows(), windows);

  host->stop_handling_signals();
  EXPECT_FALSE(IsWindow(window));
  EXPECT_TRUE(end_session_windows().empty());
}

struct SessionEndCase {
  const char* name;
  LPARAM reason;
};

class HostSessionEnd : public ::testing::TestWithParam<SessionEndCase> {};

// The system ends the process once the window has answered, so the answer waits until the run
// has closed its files; the end of the run does not wait for the answer in turn.
TEST_P(HostSessionEnd, AsksForTheOrderlyEndAndAnswersOnceTheRunHasEnded) {
  SpoolerPrinter no_printer;
  RunEvents events;
  std::unique_ptr<Host> host = make_host(events);
  // No default printer: the echo's worker finds none and tells it later; the spooler is
  // loaded all the same.
  host->start_printer().reset();
  const std::vector<HWND> windows = end_session_windows();
  ASSERT_EQ(windows.size(), 1u) << "no window without a printer";

  std::atomic<bool> answered{false};
  std::thread system([&] {
    SendMessageW(windows.front(), WM_QUERYENDSESSION, 0, GetParam().reason);
    SendMessageW(windows.front(), WM_ENDSESSION, TRUE, GetParam().reason);
    answered = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (events.pending_termination() == 0 && std::chrono::steady_clock::now() < deadline) {
    Sleep(1);
  }
  EXPECT_EQ(events.pending_termination(), SIGTERM);
  EXPECT_FALSE(events.take_break());
  Sleep(100);
  EXPECT_FALSE(answered) << "the window answered before the end of the run";

  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    host->stop_handling_signals();
    stopped = true;
  });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!(answered && stopped) && std::chrono::steady_clock::now() < end) Sleep(1);
  if (!(answered && stopped)) {
    ADD_FAILURE() << "the end of the run and the window's answer wait for each other";
    TerminateProcess(GetCurrentProcess(), 1);
  }
  system.join();
  stopper.join();
  EXPECT_TRUE(end_session_windows().empty());
}

// A run that cannot end in order (nothing ever stops the host here) does not hold the window's
// answer past its budget: the process is ended then, with the status of the orderly end, before
// the system would show it as preventing the shutdown. The child's own wait is longer than the
// budget and shorter than the console close's, which is not the one to wait.
TEST_P(HostSessionEnd, EndsAHeldRunWithinTheSessionsBudget) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const LPARAM reason = GetParam().reason;
  EXPECT_EXIT(
      {
        SpoolerPrinter no_printer;
        set_session_end_budget({std::chrono::milliseconds(120000), std::chrono::milliseconds(50)});
        RunEvents events;
        std::unique_ptr<Host> host = make_host(events);
        host->start_printer();
        const std::vector<HWND> windows = end_session_windows();
        if (windows.size() != 1) _exit(2);
        std::thread system([&] {
          SendMessageW(windows.front(), WM_QUERYENDSESSION, 0, reason);
          SendMessageW(windows.front(), WM_ENDSESSION, TRUE, reason);
        });
        system.detach();
        Sleep(20000);
        _exit(1);
      },
      ::testing::ExitedWithCode(static_cast<int>(STATUS_CONTROL_C_EXIT)), "");
}

// A result file of a run that is held past the budget, as the forced end leaves it.
struct HeldResultCase {
  const char* name;
  std::optional<std::string> old;  // the file before the run; none: the run makes it
  bool cut_to_zero;                // the run has cut the old content away
  std::vector<std::string> writes;
  std::string left;
};

class HostHeldRun : public ::testing::TestWithParam<HeldResultCase> {};

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A run held (its thread asleep) past the session's budget after writing its result through the
// host's file system is ended without Close all, and its result is cut back to its last whole
// line: old content stays whole until the run has cut it away, and a last write that ended
// inside a line leaves no part of that line. The child runs in the folder the test made, the
// root of its drive C, which it is told in its environment.
TEST_P(HostHeldRun, TheForcedEndLeavesTheResultOnALineEnd) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const HeldResultCase& c = GetParam();
  const bool child = !GTEST_FLAG_GET(internal_run_death_test).empty();
  constexpr const wchar_t* kFolderVariable = L"MORVIK_HELD_RUN_FOLDER";
  std::filesystem::path folder;
  if (!child) {
    folder = std::filesystem::temp_directory_path() /
             ("morvik-held-run-" + std::to_string(GetCurrentProcessId()) + "-" + c.name);
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(std::filesystem::create_directories(folder));
    if (c.old) std::ofstream(folder / "HELD.CSV", std::ios::binary) << *c.old;
    ASSERT_TRUE(SetEnvironmentVariableW(kFolderVariable, folder.c_str()));
  }
  EXPECT_EXIT(
      {
        wchar_t given[MAX_PATH] = {};
        if (GetEnvironmentVariableW(kFolderVariable, given, MAX_PATH) == 0 ||
            !SetCurrentDirectoryW(given)) {
          _exit(6);
        }
        SpoolerPrinter no_printer;
        set_session_end_budget({std::chrono::milliseconds(120000), std::chrono::milliseconds(50),
                                std::chrono::milliseconds(5000)});
        RunEvents events;
        std::unique_ptr<Host> host = make_host(events);
        std::unique_ptr<FileSystem> files = host->root_file_system();
        const FsOpenResult result = files->open_output("C:\\HELD.CSV");
        if (result.handle < 0) _exit(2);
        if (c.cut_to_zero && files->truncate(result.handle) != FsFailure::none) _exit(3);
        for (const std::string& bytes : c.writes) {
          if (files->write(result.handle, std::as_bytes(std::span(bytes))).bytes != bytes.size()) {
            _exit(4);
          }
        }
        host->start_printer();
        const std::vector<HWND> windows = end_session_windows();
        if (windows.size() != 1) _exit(5);
        std::thread system([window = windows.front()] {
          SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
          SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
        });
        system.detach();
        Sleep(20000);
        _exit(1);
      },
      ::testing::ExitedWithCode(static_cast<int>(STATUS_CONTROL_C_EXIT)), "");
  SetEnvironmentVariableW(kFolderVariable, nullptr);
  EXPECT_EQ(file_text(folder / "HELD.CSV"), c.left);
  std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostHeldRun,
    ::testing::Values(
        HeldResultCase{"NewFileEndingInsideALine",
                       std::nullopt,
                       false,
                       {"ONE\r\nTWO\r\nTHR"},
                       "ONE\r\nTWO\r\n"},
        HeldResultCase{"NewFileWrittenInPieces",
                       std::nullopt,
                       false,
                       {"ONE\r\nT", "WO\r\nTH", "REE"},
                       "ONE\r\nTWO\r\n"},
        HeldResultCase{"NewFileWithoutALineEnd", std::nullopt, false, {"ONE"}, ""},
        HeldResultCase{
            "OldFileNotCutYet", "OLD\r\nLAST WITHOUT END", false, {}, "OLD\r\nLAST WITHOUT END"},
        HeldResultCase{
            "OldFileCutAndWrittenInsideALine", "OLD CONTENT\r\n", true, {"ONE\r\nTW"}, "ONE\r\n"},
        HeldResultCase{"OldFileCutAndWrittenInWholeLines",
                       "OLD CONTENT\r\n",
                       true,
                       {"ONE\r\nTWO\r\n"},
                       "ONE\r\nTWO\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Cases, HostSessionEnd,
                         ::testing::Values(SessionEndCase{"Logoff", ENDSESSION_LOGOFF},
                                           SessionEndCase{"Shutdown", 0},
                                           SessionEndCase{"RestartManager", ENDSESSION_CLOSEAPP}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace morvik
