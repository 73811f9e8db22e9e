// The printer echo's print jobs on a pseudo-terminal, with stand-ins for the print spooler's
// lp on PATH, for what a real print server does not show (tests/cups has the cases against the
// real lp): an lp that fails after taking its input, or dies, is "Device I/O error" as soon as
// the tool learns it, also at the end of the run; an lp that stops reading is "Device I/O error"
// once the job holds as much as it may, and neither it nor an lp that is slow to finish holds
// up the keyboard or an ending signal. (Linux only: the jobs of the Windows spooler are tested
// by the Windows printer tests.)
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "e2e/terminal_support.h"

namespace morvik::testing {
namespace {

using namespace terminal;
using namespace std::chrono_literals;

// Writes bin/lp of the folder from the body of a shell script, in which $DIR is the folder,
// and gives the PATH entry that finds it first. The stand-in first makes the file "started".
std::string lp_stand_in(const ScratchDir& dir, const std::string& body) {
  dir.write("bin/lp",
            "#!/bin/sh\nDIR='" + dir.path().string() + "'\ntouch \"$DIR/started\"\n" + body);
  chmod((dir / "bin/lp").c_str(), 0755);
  const char* path = std::getenv("PATH");
  return "PATH=" + (dir / "bin").string() + ":" + (path ? path : "/usr/bin:/bin");
}

// An lp that reads nothing until the test writes the file "release", and that makes the file
// "terminated" when SIGTERM ends it.
const std::string kStalledLp =
    "trap 'touch \"$DIR/terminated\"; exit 143' TERM\necho $$ > \"$DIR/lp.pid\"\n"
    "while [ ! -e \"$DIR/release\" ]; do sleep 0.05; done\ncat > /dev/null\n";

// Ctrl+P, then a key typed after it seen on the screen and taken back: line entry takes a key
// only after the break test that switched the echo. The print job starts at its first byte.
::testing::AssertionResult echo_switch(PtySession& s, int row = kChoiceRow,
                                       const std::string& line = kChoice) {
  s.type(keys::ctrl('p'));
  s.type("1");
  if (!shows(s, row, line + "1", row, static_cast<int>(line.size()) + 2)) {
    return ::testing::AssertionFailure() << "the key after Ctrl+P was not taken";
  }
  s.type(keys::backspace);
  return shows(s, row, line, row, static_cast<int>(line.size()) + 1);
}

::testing::AssertionResult reports_device_error(PtySession& s) {
  if (!s.wait_for_text(kHitAnyKey, 20s)) {
    return ::testing::AssertionFailure() << "no key wait; screen:\n" << s.screen_dump();
  }
  if (!s.wait_for_text("Device I/O error in line No line number in module MORVIK11 at address ",
                       1s)) {
    return ::testing::AssertionFailure() << "no report; screen:\n" << s.screen_dump();
  }
  return ::testing::AssertionSuccess();
}

// An lp that fails while the run goes on is reported at the prompt being answered.
TEST(PrintJobs, AFailingLpIsADeviceErrorAtTheNextStep) {
  struct Case {
    const char* name;
    const char* lp;
  };
  const Case cases[] = {
      {"FailsAfterItsInput", "cat > \"$DIR/printed.txt\"\nexit 1\n"},
      {"DiesBySignal", "cat > /dev/null\nkill -KILL $$\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write_one_file(dir);
    PtySession::Options options = tool();
    options.extra_environment = {lp_stand_in(dir, c.lp)};
    PtySession s(dir.path(), options);
    ASSERT_TRUE(at_first_prompt(s));
    ASSERT_TRUE(echo_switch(s));
    ASSERT_TRUE(answer_first_prompt(s, "1"));  // the job's first bytes start lp
    s.type(keys::ctrl('p'));                   // off again: the job's input ends
    ASSERT_TRUE(reports_device_error(s));
    EXPECT_FALSE(s.wait_for_text(" ABC", 10ms)) << "the run went on";
    ASSERT_EQ(press_until_exit(s, " "), 255) << s.screen_dump();
    EXPECT_TRUE(modes_restored(s));
  }
}

// The echo still on when the run ends: the end gives the job the end of its input and waits
// for it, and its failure is reported there.
TEST(PrintJobs, AnLpThatFailsAtTheEndIsReportedThere) {
  ScratchDir dir;
  write_one_file(dir);
  PtySession::Options options = tool();
  options.extra_environment = {lp_stand_in(dir, "cat > \"$DIR/printed.txt\"\nexit 2\n")};
  PtySession s(dir.path(), options);
  ASSERT_TRUE(at_first_prompt(s));
  ASSERT_TRUE(echo_switch(s));
  ASSERT_TRUE(answer_every_prompt(s));
  ASSERT_TRUE(reports_device_error(s));
  EXPECT_EQ(trimmed(s.row(19)), trimmed(kPause)) << s.screen_dump();
  ASSERT_EQ(press_until_exit(s, " "), 255) << s.screen_dump();
  EXPECT_TRUE(modes_restored(s));
  // Every byte reached the job before it ended, and the result was written.
  EXPECT_EQ(dir.read("printed.txt"),
            "\r\n\r\n" + kDays + "\r\n\r\n ABC\r\n\r\n FINISHED\r\n\r\n" + kPause + "\r\n");
  EXPECT_EQ(line_count(dir.read("MORVIK/ABC.CSV")), 10);
}

// Whether the process lives and is not a zombie.
bool running(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t end = stat.rfind(')');
  return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] != 'Z';
}

// Makes this test process the one that orphaned descendants are handed to, for its lifetime,
// so that an lp that outlives the tool can be awaited and its status seen.
class Subreaper {
 public:
  Subreaper() { ok_ = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }
  ~Subreaper() { prctl(PR_SET_CHILD_SUBREAPER, 0); }
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

// An lp that takes its time after its input has ended: switching the echo off returns at once
// (the keyboard answers while lp still runs), the end waits a while for it and then leaves it
// to finish on its own, unharmed.
TEST(PrintJobs, ASlowLpNeitherHoldsUpTheKeyboardNorIsStopped) {
  Subreaper subreaper;
  ASSERT_TRUE(subreaper.ok());
  ScratchDir dir;
  write_one_file(dir);
  PtySession::Options options = tool();
  options.extra_environment = {lp_stand_in(
      dir,
      "echo $$ > \"$DIR/lp.pid\"\ncat > \"$DIR/printed.txt\"\ntouch \"$DIR/input-ended\"\n"
      "while [ ! -e \"$DIR/release\" ]; do sleep 0.05; done\ntouch \"$DIR/job-ended\"\n")};
  PtySession s(dir.path(), options);
  ASSERT_TRUE(at_first_prompt(s));
  ASSERT_TRUE(echo_switch(s));
  ASSERT_TRUE(answer_first_prompt(s, "1"));
  ASSERT_TRUE(file_gets(s, dir, "lp.pid", "\n"));
  const pid_t lp = static_cast<pid_t>(std::stol(dir.read("lp.pid")));
  s.type(keys::ctrl('p'));
  ASSERT_TRUE(s.wait_until([&](const PtySession&) { return dir.exists("input-ended"); }))
      << "the job's input did not end";
  s.type("\r");
  ASSERT_TRUE(s.wait_for_text(kPause));
  // The keyboard answered while lp was still at work, with every byte of its job.
  EXPECT_TRUE(running(lp)) << "lp was stopped";
  EXPECT_FALSE(dir.exists("job-ended"));
  EXPECT_EQ(dir.read("printed.txt"), "1\r\n\r\n" + kDays);

  s.type("\r");
  ASSERT_EQ(s.wait_exit(30s), 0) << s.screen_dump();
  EXPECT_FALSE(s.wait_for_text("Device I/O error", 10ms));
  EXPECT_TRUE(running(lp)) << "lp did not outlive the run";
  EXPECT_FALSE(dir.exists("job-ended"));

  // Released, lp finishes by itself: handed to this process, it ends with status 0.
  dir.write("release", "");
  int status = 0;
  ASSERT_EQ(waitpid(lp, &status, 0), lp);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_TRUE(dir.exists("job-ended"));
}

// An lp that stops reading: the run goes on while the job holds what lp has not read, and once
// that is as much as a job may hold (some hundred long names here), the next write is Device
// I/O error instead of a wait for lp. The job is given up: lp is ended, not awaited.
TEST(PrintJobs, AnLpThatStopsReadingIsADeviceErrorOnceTheJobIsFull) {
  ScratchDir dir;
  dir.write("MORVIK/ABC.TXT", dated_lines(10));
  // Each name, MORVIK\.\.\...\ABC of the one data file, is echoed on a line of its own.
  std::string name;
  for (int i = 0; i < 120; ++i) name += ".\\";
  name += "ABC";
  std::string list;
  for (int i = 0; i < 1000; ++i) list += name + "\r\n";
  dir.write("FLIST.DAT", list);
  PtySession::Options options = tool();
  options.extra_environment = {lp_stand_in(dir, kStalledLp)};
  PtySession s(dir.path(), options);
  ASSERT_TRUE(at_first_prompt(s));
  ASSERT_TRUE(echo_switch(s));
  ASSERT_TRUE(answer_first_prompt(s));
  // lp, started by the answer's line, is ready for its end before the names come.
  ASSERT_TRUE(file_gets(s, dir, "lp.pid", "\n"));
  s.type("\r");
  ASSERT_TRUE(reports_device_error(s));
  EXPECT_FALSE(s.wait_for_text("FINISHED", 10ms)) << "the run went on";
  ASSERT_TRUE(s.wait_until([&](const PtySession&) { return dir.exists("terminated"); }))
      << "lp was not ended";
  ASSERT_EQ(press_until_exit(s, " "), 255) << s.screen_dump();
  EXPECT_TRUE(modes_restored(s));
  EXPECT_EQ(line_count(dir.read("MORVIK/ABC.CSV")), 10) << "the last result whole";
}

// While lp reads nothing, with a job's bytes waiting for it, the break key and every ending
// signal still end the run at once, which leaves lp as it is.
TEST(PrintJobs, TheBreakKeyAndEndingSignalsActWhileLpDoesNotRead) {
  struct Case {
    const char* name;
    std::function<void(PtySession&)> act;
    int status;
  };
  const Case cases[] = {
      {"CtrlC", [](PtySession& s) { break_then_key(s); }, 0},
      {"Sigterm", [](PtySession& s) { s.send_signal(SIGTERM); }, 128 + SIGTERM},
      {"Sighup", [](PtySession& s) { s.send_signal(SIGHUP); }, 128 + SIGHUP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write_one_file(dir);
    PtySession::Options options = tool();
    options.extra_environment = {lp_stand_in(dir, kStalledLp)};
    PtySession s(dir.path(), options);
    ASSERT_TRUE(at_first_prompt(s));
    ASSERT_TRUE(echo_switch(s));
    ASSERT_TRUE(answer_first_prompt(s, "1"));
    ASSERT_TRUE(file_gets(s, dir, "lp.pid", "\n"));
    const pid_t lp = static_cast<pid_t>(std::stol(dir.read("lp.pid")));
    const auto acted = std::chrono::steady_clock::now();
    c.act(s);
    EXPECT_EQ(s.wait_exit(30s), c.status) << s.screen_dump();
    // The end does not wait for the job that lp does not take (it would for 5 s).
    EXPECT_LT(std::chrono::steady_clock::now() - acted, 1s);
    EXPECT_TRUE(modes_restored(s));
    EXPECT_EQ(kill(lp, 0), 0) << "lp did not outlive the run";
    EXPECT_FALSE(dir.exists("terminated")) << "lp was stopped";
    dir.write("release", "");
  }
}

}  // namespace
}  // namespace morvik::testing
