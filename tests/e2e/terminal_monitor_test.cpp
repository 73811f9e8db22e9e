// The keyboard monitor of the built tool on a pseudo-terminal: Ctrl+S pauses until the next
// key, which is swallowed; Ctrl+C stops a running conversion; Ctrl+P copies the console
// output to the printer (an `lp` found on PATH); keys typed before a prompt are flushed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "e2e/terminal_support.h"

namespace morvik::testing {
namespace {

using namespace terminal;
using namespace std::chrono_literals;

// A list naming the one data file A count times: a conversion that runs for a while.
void write_long_list(const ScratchDir& dir, int count) {
  std::string list;
  for (int i = 0; i < count; ++i) list += "A\r\n";
  dir.write("FLIST.DAT", list);
  dir.write("MORVIK/A.TXT", dated_lines(5));
}

// User plus system CPU time of the process, in clock ticks.
long cpu_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  // After the command name: state is field 3, utime field 14, stime field 15.
  for (int n = 3; n <= 15 && fields >> field; ++n) {
    if (n == 14) utime = std::stol(field);
    if (n == 15) stime = std::stol(field);
  }
  return utime + stime;
}

// Waits until the program has written nothing for a while (at most timeout in all).
bool output_settles(PtySession& s, std::chrono::milliseconds quiet,
                    std::chrono::milliseconds timeout = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::size_t size = s.raw_output().size();
    if (!s.wait_until([&](const PtySession& p) { return p.raw_output().size() != size; }, quiet)) {
      return true;
    }
  }
  return false;
}

// One base name has been echoed.
bool shows_a_name(const PtySession& s) {
  for (const std::string& row : s.rows()) {
    if (row == " A") return true;
  }
  return false;
}

TEST(TerminalMonitor, CtrlSAtAPromptPausesUntilTheNextKeyWhichIsSwallowed) {
  ScratchDir dir;
  write_one_file(dir);
  PtySession s(dir.path(), tool());
  ASSERT_TRUE(at_first_prompt(s));
  s.type("1");
  ASSERT_TRUE(shows(s, kChoiceRow, kChoice + "1", kChoiceRow, kAnswerColumn + 1));
  s.type(keys::ctrl('s'));
  s.type("x");
  s.type("2");
  ASSERT_TRUE(shows(s, kChoiceRow, kChoice + "12", kChoiceRow, kAnswerColumn + 2));
  // A second pause, ended by a cursor key: that key does not move the cursor either.
  s.type(keys::ctrl('s') + keys::home + "3");
  ASSERT_TRUE(shows(s, kChoiceRow, kChoice + "123", kChoiceRow, kAnswerColumn + 3));
  // Ctrl+C while paused only ends the pause.
  s.type(keys::ctrl('s') + keys::ctrl('c') + "4");
  ASSERT_TRUE(shows(s, kChoiceRow, kChoice + "1234", kChoiceRow, kAnswerColumn + 4));
  s.type("\r");
  ASSERT_TRUE(at_days_prompt(s));
  EXPECT_EQ(s.bell_count(), 0);
}

TEST(TerminalMonitor, CtrlSPausesARunningConversionAndCtrlCStopsIt) {
  ScratchDir dir;
  write_long_list(dir, 20000);
  PtySession s(dir.path(), tool());
  ASSERT_TRUE(answer_first_prompt(s, "1"));
  s.type("\r");
  ASSERT_TRUE(s.wait_until(shows_a_name)) << s.screen_dump();
  s.type(keys::ctrl('s'));

  // Paused: no more output and no more work (running, it would use the CPU all the time).
  ASSERT_TRUE(output_settles(s, 300ms)) << "still writing after Ctrl+S";
  const std::vector<std::string> paused_screen = s.rows();
  const std::size_t paused_output = s.raw_output().size();
  const long ticks = cpu_ticks(s.pid());
  EXPECT_FALSE(
      s.wait_until([&](const PtySession& p) { return p.raw_output().size() != paused_output; },
                   500ms))
      << "output while paused";
  EXPECT_LE(cpu_ticks(s.pid()), ticks + 2) << "the program kept working while paused";
  EXPECT_EQ(s.rows(), paused_screen);
  EXPECT_FALSE(s.wait_for_text(" FINISHED", 10ms));
  EXPECT_FALSE(s.cursor_visible()) << "the cursor is hidden outside line entry";

  // Any key resumes it; the names scroll on.
  const std::size_t before = s.raw_output().size();
  s.type("x");
  ASSERT_TRUE(s.wait_until([&](const PtySession& p) { return p.raw_output().size() > before; }))
      << "no output after the key that ends the pause";

  // The break key ends the run at the next step, before the list is done.
  s.type(keys::ctrl('c'));
  ASSERT_TRUE(s.wait_for_text(kHitAnyKey)) << s.screen_dump();
  ASSERT_TRUE(s.wait_for_text("*Break*")) << s.screen_dump();
  EXPECT_FALSE(s.wait_for_text(" FINISHED", 10ms));
  ASSERT_EQ(press_until_exit(s, " "), 0) << s.screen_dump();
  EXPECT_TRUE(modes_restored(s));
  // Every result written was complete.
  const std::string csv = dir.read("MORVIK/A.CSV");
  EXPECT_TRUE(csv.empty() || csv ==
                                 "20060101,1\r\n20060102,2\r\n20060103,3\r\n20060104,4\r\n"
                                 "20060105,5\r\n")
      << csv;
}

// A start of the tool held until keys typed for it wait in its input, so that they are there
// before its first flush whatever the machine's speed. On Linux a shell turns the terminal's
// echo and line editing off (so Enter stays CR and the keys wait unechoed) and runs the tool
// once the test writes into the FIFO go, which it does when the terminal holds the keys. Under
// Wine held_start.exe, built beside morvik-convert.exe (tests/e2e/win32/held_start.cpp), starts
// the tool suspended on its console, makes the file ready once the console reads the terminal,
// and lets the tool run when the console's input holds the key presses.
class HeldStart {
 public:
  HeldStart(const ScratchDir& dir, int presses)
      : go_((dir / "go").string()), ready_(dir / "ready"), options_(tool()) {
    if (under_wine()) {
      const std::filesystem::path held =
          std::filesystem::path(std::getenv("MORVIK_WINE_EXE")).parent_path() / "held_start.exe";
      if (!std::filesystem::is_regular_file(held)) {
        throw std::runtime_error("there is no " + held.string() + " (the Windows build makes it)");
      }
      options_.arguments = {held.string(), std::to_string(presses)};
      options_.extra_environment.push_back("MORVIK_HELD_START_READY=Z:" + ready_.string());
      return;
    }
    if (mkfifo(go_.c_str(), 0600) != 0) throw std::runtime_error("no FIFO " + go_);
    options_.program = "/bin/sh";
    options_.arguments = {"-c", "stty -icrnl -icanon -echo && read x < \"$1\" && exec \"$0\"",
                          MORVIK_BINARY, go_};
  }
  const PtySession::Options& options() const { return options_; }

  // Types the keys once the start is held, and lets the tool run once they wait for it.
  ::testing::AssertionResult type_and_release(PtySession& s, const std::string& keys) {
    if (under_wine()) {
      if (!s.wait_until([&](const PtySession&) { return std::filesystem::exists(ready_); })) {
        return ::testing::AssertionFailure() << "held_start made no ready file; screen:\n"
                                             << s.screen_dump();
      }
      // Typed once Wine's console has the terminal's echo off; held_start lets the tool run.
      s.type(keys);
      return ::testing::AssertionSuccess();
    }
    if (!s.wait_until([](const PtySession& p) { return (p.slave_modes().c_lflag & ECHO) == 0; })) {
      return ::testing::AssertionFailure() << "stty did not run";
    }
    s.type(keys);
    if (!s.wait_until([&](const PtySession& p) {
          return p.input_waiting() == static_cast<int>(keys.size());
        })) {
      return ::testing::AssertionFailure()
             << "the keys do not wait in the terminal: " << s.input_waiting() << " bytes";
    }
    // Opened without waiting for the reader: the shell is reading the FIFO or about to.
    const int fd = ::open(go_.c_str(), O_WRONLY);
    if (fd < 0 || ::write(fd, "\n", 1) != 1) return ::testing::AssertionFailure() << "no go";
    ::close(fd);
    return ::testing::AssertionSuccess();
  }

 private:
  std::string go_;
  std::filesystem::path ready_;
  PtySession::Options options_;
};

TEST(TerminalMonitor, KeysTypedWhileTheBannerShowsDoNotAnswerTheFirstPrompt) {
  // Three key presses, an arrow key among them, typed before the tool runs: they wait for it
  // when it draws its banner, and its first flush drops them.
  ScratchDir dir;
  write_one_file(dir);
  HeldStart held(dir, 3);
  PtySession s(dir.path(), held.options());
  ASSERT_TRUE(held.type_and_release(s, "9" + keys::right + "\r"));
  ASSERT_TRUE(answer_first_prompt(s));
  EXPECT_EQ(s.row(kChoiceRow), trimmed(kChoice)) << s.screen_dump();
  s.type("\r");
  ASSERT_TRUE(s.wait_for_text(kPause)) << s.screen_dump();
  s.type("\r");
  ASSERT_EQ(s.wait_exit(), 0) << s.screen_dump();
  // The date format stayed 2: the dates were rewritten.
  EXPECT_EQ(file_text(dir, "MORVIK/ABC.CSV").substr(0, 12), "01/01/2006, ");
}

TEST(TerminalMonitor, KeysTypedDuringTheConversionsDoNotAnswerTheClosingPause) {
  ScratchDir dir;
  write_long_list(dir, 2000);
  PtySession s(dir.path(), tool());
  ASSERT_TRUE(answer_first_prompt(s));
  s.type("\r");
  ASSERT_TRUE(s.wait_until(shows_a_name)) << s.screen_dump();
  s.type("77,\r");
  ASSERT_TRUE(shows(s, 24, kPause, 24, 26, 20s));
  EXPECT_EQ(s.row(22), " FINISHED") << "the keys typed ahead did not reach this line";
  s.type("\r");
  ASSERT_EQ(s.wait_exit(), 0) << s.screen_dump();
}

// A stand-in for the print spooler's lp: it appends its input to printed.txt and makes
// job-ended when its input ends.
std::string fake_printer_path(const ScratchDir& dir) {
  const std::string bin = (dir / "bin").string();
  const std::string folder = dir.path().string();
  dir.write("bin/lp",
            "#!/bin/sh\ncat >> '" + folder + "/printed.txt'\ntouch '" + folder + "/job-ended'\n");
  chmod((dir / "bin/lp").c_str(), 0755);
  const char* path = std::getenv("PATH");
  return "PATH=" + bin + ":" + (path ? path : "/usr/bin:/bin");
}

TEST(TerminalMonitor, CtrlPCopiesTheConsoleOutputToThePrinterWithCrLf) {
  ScratchDir dir;
  write_one_file(dir);
  PtySession::Options options = tool();
  options.extra_environment = {fake_printer_path(dir)};
  PtySession s(dir.path(), options);
  ASSERT_TRUE(at_first_prompt(s));
  // The editor draws the 1 as it waits for the next key, after the break test that took the
  // Ctrl+P typed with it: the echo is on from then on.
  s.type("1" + keys::ctrl('p'));
  ASSERT_TRUE(shows(s, kChoiceRow, kChoice + "1", kChoiceRow, kAnswerColumn + 1));
  s.type("2\r");
  ASSERT_TRUE(at_days_prompt(s));
  // The print job started with the echo's first byte.
  ASSERT_TRUE(s.wait_until([&](const PtySession&) { return dir.exists("printed.txt"); }))
      << s.screen_dump();
  EXPECT_EQ(s.row(11), kChoice + "12") << "Ctrl+P is not typed into the line";
  s.type("\r");
  ASSERT_TRUE(shows(s, 19, kPause, 19, 26));
  // Off again: the job ends, and what follows is not printed.
  s.type(keys::ctrl('p'));
  ASSERT_TRUE(s.wait_until([&](const PtySession&) { return dir.exists("job-ended"); }))
      << s.screen_dump();
  s.type("ok\r");
  ASSERT_EQ(s.wait_exit(), 0) << s.screen_dump();
  EXPECT_EQ(s.row(19), kPause + "ok");
  EXPECT_EQ(dir.read("printed.txt"),
            "12\r\n\r\n" + kDays + "\r\n\r\n ABC\r\n\r\n FINISHED\r\n\r\n" + kPause);
}

TEST(TerminalMonitor, CtrlPWithoutAPrinterIsADeviceError) {
  ScratchDir dir;
  write_one_file(dir);
  PtySession::Options options = tool();
  options.extra_environment.push_back("PATH=" + (dir / "no-such-folder").string());
  PtySession s(dir.path(), options);
  ASSERT_TRUE(at_first_prompt(s));
  s.type(keys::ctrl('p'));
  ASSERT_TRUE(shows(s, 14, kHitAnyKey, 14, 32));
  EXPECT_EQ(s.row(12).substr(0, 22), "Device I/O error in li") << s.screen_dump();
  ASSERT_EQ(press_until_exit(s, " "), 255);
  EXPECT_TRUE(modes_restored(s));
}

}  // namespace
}  // namespace morvik::testing
