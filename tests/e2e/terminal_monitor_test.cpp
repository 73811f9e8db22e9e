// The keyboard monitor of the built tool on a pseudo-terminal: Ctrl+S pauses until the next
// key, which is swallowed; Ctrl+C stops a running conversion; Ctrl+P copies the console
// output to the printer (an `lp` found on PATH); keys typed before a prompt are flushed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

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
  EXPECT_FALSE(s.wait_until(
      [&](const PtySession& p) { return p.raw_output().size() != paused_output; }, 500ms))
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
  EXPECT_TRUE(csv.empty() || csv == "20060101,1\r\n20060102,2\r\n20060103,3\r\n20060104,4\r\n"
                                    "20060105,5\r\n")
      << csv;
}

TEST(TerminalMonitor, KeysTypedWhileTheBannerShowsDoNotAnswerTheFirstPrompt) {
  // The keys are typed at once, before the program has even drawn its screen; an arrow key
  // among them. On a busy machine the program may already have reached the prompt when they
  // arrive, and then they rightly answer it: such a run is tried again.
  for (int attempt = 0; attempt < 20; ++attempt) {
    ScratchDir dir;
    write_one_file(dir);
    PtySession s(dir.path(), tool());
    s.type("9" + keys::right + "\r");
    // The kernel hands typed bytes on to the terminal a moment later: the run counts only when
    // they were seen waiting there before the program wrote its prompt.
    bool waiting = false;
    for (int look = 0; look < 200 && !waiting; ++look) {
      waiting = s.input_waiting() > 0;
      if (!waiting) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    s.pump();
    if (!waiting || s.raw_output().find("ENTER CHOICE") != std::string::npos) continue;
    ASSERT_TRUE(answer_first_prompt(s));
    EXPECT_EQ(s.row(11), trimmed(kChoice)) << s.screen_dump();
    s.type("\r");
    ASSERT_TRUE(s.wait_for_text(kPause));
    s.type("\r");
    ASSERT_EQ(s.wait_exit(), 0);
    // The date format stayed 2: the dates were rewritten.
    EXPECT_EQ(dir.read("MORVIK/ABC.CSV").substr(0, 12), "01/01/2006, ");
    return;
  }
  GTEST_SKIP() << "the program reached its first prompt before the keys every time";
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
  dir.write("bin/lp", "#!/bin/sh\ncat >> '" + folder + "/printed.txt'\ntouch '" + folder +
                          "/job-ended'\n");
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
  s.type("1" + keys::ctrl('p'));
  // The print job starts with the echo.
  ASSERT_TRUE(s.wait_until([&](const PtySession&) { return dir.exists("printed.txt"); }))
      << s.screen_dump();
  s.type("2\r");
  ASSERT_TRUE(at_days_prompt(s));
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
