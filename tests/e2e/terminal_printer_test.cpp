// The printer echo's print jobs on a pseudo-terminal, with stand-ins for the print spooler's
// lp on PATH: an lp that fails is "Device I/O error" as soon as the tool learns it, also at the
// end of the run; an lp that is slow to finish neither holds up the keyboard nor is stopped,
// and outlives the run. (Linux only: the jobs of the Windows spooler end as they are handed
// over.)
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "e2e/terminal_support.h"

namespace morvik::testing {
namespace {

using namespace terminal;
using namespace std::chrono_literals;

// Writes bin/lp of the folder from the body of a shell script, in which $DIR is the folder,
// and gives the PATH entry that finds it first. The stand-in first makes the file "started".
std::string lp_stand_in(const ScratchDir& dir, const std::string& body) {
  dir.write("bin/lp", "#!/bin/sh\nDIR='" + dir.path().string() + "'\ntouch \"$DIR/started\"\n" +
                          body);
  chmod((dir / "bin/lp").c_str(), 0755);
  const char* path = std::getenv("PATH");
  return "PATH=" + (dir / "bin").string() + ":" + (path ? path : "/usr/bin:/bin");
}

// Ctrl+P alone, and the wait until the echo's print job has started: keys typed with it could
// be taken before the break test switches the echo.
::testing::AssertionResult echo_on(PtySession& s, const ScratchDir& dir) {
  s.type(keys::ctrl('p'));
  if (s.wait_until([&](const PtySession&) { return dir.exists("started"); })) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "no print job; screen:\n" << s.screen_dump();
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
    bool switch_off;  // Ctrl+P again after typing, which ends the job's input
  };
  const Case cases[] = {
      // As lp does when no printer is set up: it ends at once, reading nothing.
      {"FailsAtOnce", "exit 1\n", false},
      {"FailsAfterItsInput", "cat > \"$DIR/printed.txt\"\nexit 1\n", true},
      {"DiesBySignal", "cat > /dev/null\nkill -KILL $$\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write_one_file(dir);
    PtySession::Options options = tool();
    options.extra_environment = {lp_stand_in(dir, c.lp)};
    PtySession s(dir.path(), options);
    ASSERT_TRUE(at_first_prompt(s));
    ASSERT_TRUE(echo_on(s, dir));
    if (c.switch_off) {
      s.type("1");
      ASSERT_TRUE(shows(s, kChoiceRow, kChoice + "1", kChoiceRow, kAnswerColumn + 1));
      s.type(keys::ctrl('p'));
    }
    ASSERT_TRUE(reports_device_error(s));
    EXPECT_FALSE(s.wait_for_text(kDays, 10ms)) << "the run went on";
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
  ASSERT_TRUE(echo_on(s, dir));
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
      dir, "echo $$ > \"$DIR/lp.pid\"\ncat > \"$DIR/printed.txt\"\ntouch \"$DIR/input-ended\"\n"
           "while [ ! -e \"$DIR/release\" ]; do sleep 0.05; done\ntouch \"$DIR/job-ended\"\n")};
  PtySession s(dir.path(), options);
  ASSERT_TRUE(at_first_prompt(s));
  ASSERT_TRUE(echo_on(s, dir));
  ASSERT_TRUE(file_gets(s, dir, "lp.pid", "\n"));
  const pid_t lp = static_cast<pid_t>(std::stol(dir.read("lp.pid")));
  ASSERT_TRUE(answer_first_prompt(s, "1"));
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

}  // namespace
}  // namespace morvik::testing
