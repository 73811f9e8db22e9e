// The printer echo through the real CUPS lp, on a pseudo-terminal, into a queue of the tests'
// own cupsd (tests/cups/cups_server.sh): what a job carries, that an echo that carried nothing
// makes no job (lp refuses an empty one), and how lp's own failures end the run.
#include <gtest/gtest.h>

#include <string>

#include "e2e/terminal_support.h"
#include "support/linux/cups_server.h"

namespace morvik::testing {
namespace {

using namespace terminal;
using namespace std::chrono_literals;

// The closing pause's row after one converted file.
constexpr int kPauseRow = 19;

// A run of the tool in a folder with one data file, printing on a queue of its own.
struct PrintingRun {
  PrintingRun() : queue(dir / "printer.prn") {}

  ::testing::AssertionResult start(std::vector<std::string> environment = {}) {
    if (auto made = queue.make(); !made) return made;
    write_one_file(dir);
    PtySession::Options options = tool();
    options.extra_environment = queue.environment();
    // No lpoptions of the user's own choose another printer.
    options.extra_environment.push_back("HOME=" + dir.path().string());
    // A variable given here takes the place of the queue's.
    for (std::string& variable : environment) {
      const std::string name = variable.substr(0, variable.find('=') + 1);
      std::erase_if(options.extra_environment,
                    [&](const std::string& v) { return v.rfind(name, 0) == 0; });
      options.extra_environment.push_back(variable);
    }
    session = std::make_unique<PtySession>(dir.path(), options);
    return at_first_prompt(*session);
  }

  ScratchDir dir;
  CupsQueue queue;
  std::unique_ptr<PtySession> session;
};

// Ctrl+P, then the key typed after it on the screen: line entry takes a key only after the
// break test that switched the echo.
::testing::AssertionResult switch_echo(PtySession& s, int row, const std::string& line) {
  s.type(keys::ctrl('p'));
  s.type("1");
  if (!shows(s, row, line + "1", row, static_cast<int>(line.size()) + 2)) {
    return ::testing::AssertionFailure() << "the key after Ctrl+P was not taken";
  }
  s.type(keys::backspace);
  return shows(s, row, line, row, static_cast<int>(line.size()) + 1);
}

TEST(CupsPrinterEcho, AnEchoThatCarriedNothingMakesNoJobAndTheNextIsPrintedWhole) {
  PrintingRun run;
  ASSERT_TRUE(run.start());
  PtySession& s = *run.session;
  // On and off again at the first prompt with nothing printed between: lp would refuse that
  // empty job ("No file in print request") and the run would end with Device I/O error.
  ASSERT_TRUE(switch_echo(s, kChoiceRow, kChoice));
  ASSERT_TRUE(switch_echo(s, kChoiceRow, kChoice));
  s.type("\r");
  ASSERT_TRUE(at_days_prompt(s));
  EXPECT_EQ(run.queue.jobs(), 0) << "a job for an echo that carried nothing";
  // On for the rest of the run: one job, printed when the run ends.
  ASSERT_TRUE(switch_echo(s, kDaysRow, kDays));
  s.type("7\r");
  ASSERT_TRUE(s.wait_for_text(kPause));
  s.type("\r");
  ASSERT_EQ(s.wait_exit(30s), 0) << s.screen_dump();
  EXPECT_EQ(s.text().find("Device I/O error"), std::string::npos) << s.screen_dump();
  ASSERT_TRUE(run.queue.wait_for_completed(1));
  EXPECT_EQ(run.queue.printed(), "7\r\n\r\n ABC\r\n\r\n FINISHED\r\n\r\n" + kPause + "\r\n");
  EXPECT_EQ(line_count(run.dir.read("MORVIK/ABC.CSV")), 7);
}

// Each echo is a job of its own, printed when the echo goes off, while the run goes on.
TEST(CupsPrinterEcho, EachEchoIsAJobOfItsOwn) {
  PrintingRun run;
  ASSERT_TRUE(run.start());
  PtySession& s = *run.session;
  ASSERT_TRUE(switch_echo(s, kChoiceRow, kChoice));
  s.type("1\r");
  ASSERT_TRUE(at_days_prompt(s));
  s.type(keys::ctrl('p'));
  ASSERT_TRUE(run.queue.wait_for_completed(1));
  EXPECT_EQ(run.queue.printed(), "1\r\n\r\n" + kDays);
  s.type("\r");
  ASSERT_TRUE(s.wait_for_text(kPause));
  ASSERT_TRUE(switch_echo(s, kPauseRow, kPause));
  s.type("ok\r");
  ASSERT_EQ(s.wait_exit(30s), 0) << s.screen_dump();
  ASSERT_TRUE(run.queue.wait_for_completed(2));
  EXPECT_EQ(run.queue.printed(), "ok\r\n");
}

// lp fails at once, reading nothing, when the queue refuses jobs or there is no printer to
// print on: the run ends with Device I/O error at the next step.
TEST(CupsPrinterEcho, AnLpThatCannotPrintIsADeviceError) {
  struct Case {
    const char* name;
    bool reject;
    std::vector<std::string> environment;
  };
  const Case cases[] = {
      {"QueueRefusesJobs", true, {}},
      {"NoSuchPrinter", false, {"LPDEST=no-such-printer"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrintingRun run;
    ASSERT_TRUE(run.start(c.environment));
    if (c.reject) run.queue.reject();
    PtySession& s = *run.session;
    ASSERT_TRUE(switch_echo(s, kChoiceRow, kChoice));
    s.type("1\r");
    ASSERT_TRUE(s.wait_for_text(kHitAnyKey, 20s)) << s.screen_dump();
    EXPECT_TRUE(
        s.wait_for_text("Device I/O error in line No line number in module MORVIK11 at address ",
                        1s))
        << s.screen_dump();
    EXPECT_FALSE(s.wait_for_text("ABC", 10ms)) << "the run went on";
    ASSERT_EQ(press_until_exit(s, " "), 255) << s.screen_dump();
    EXPECT_TRUE(modes_restored(s));
    EXPECT_EQ(run.queue.jobs(true), 0);
  }
}

}  // namespace
}  // namespace morvik::testing
