#include "runtime/end_of_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "runtime/memory_reserve.h"
#include "runtime/run_end.h"

namespace morvik {
namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

// Records what the end of the run does, in order.
class FakeEnvironment : public RunEnvironment {
 public:
  std::vector<std::string> events;
  std::string output;
  bool console = true;
  std::vector<ErrorNumber> close_errors;  // one error number per failing close_all call
  bool print_job_failed = false;
  // Steps whose next call runs out of memory ("close_all", "write", "wait_key", "restore"),
  // once for each time named.
  std::vector<std::string> short_of_memory;

  void maybe_short_of_memory(const std::string& step) {
    auto at = std::find(short_of_memory.begin(), short_of_memory.end(), step);
    if (at == short_of_memory.end()) return;
    short_of_memory.erase(at);
    events.push_back(step + " out of memory");
    throw std::bad_alloc();
  }

  void close_all() override {
    maybe_short_of_memory("close_all");
    events.push_back("close_all");
    if (!close_errors.empty()) {
      ErrorNumber number = close_errors.front();
      close_errors.erase(close_errors.begin());
      raise_error(number);
    }
  }
  void finish_print_jobs() override {
    events.push_back("print_jobs");
    if (print_job_failed) raise_error(ErrorNumber::device_io_error);
  }
  void write_standard_output(std::string_view text) override {
    maybe_short_of_memory("write");
    events.push_back("write");
    output += text;
  }
  void write_standard_output_now(std::string_view text) noexcept override {
    events.push_back("write_now");
    output += text;
  }
  void discard_typed_ahead() override { events.push_back("discard"); }
  bool console_dialogue() const override { return console; }
  void wait_for_key_press() override {
    maybe_short_of_memory("wait_key");
    events.push_back("wait_key");
  }
  void short_delay() override { events.push_back("delay"); }
  void restore() override {
    maybe_short_of_memory("restore");
    events.push_back("restore");
  }
  void end_screen_line() override { events.push_back("end_line"); }
};

// True when text is prefix, four upper-case hexadecimal digits, then suffix (written out, as
// GoogleTest's regular expressions on Windows have no character classes or counts).
bool has_address(const std::string& text, const std::string& prefix, const std::string& suffix) {
  if (text.size() != prefix.size() + 4 + suffix.size()) return false;
  if (text.compare(0, prefix.size(), prefix) != 0) return false;
  if (text.compare(prefix.size() + 4, suffix.size(), suffix) != 0) return false;
  for (std::size_t i = prefix.size(); i < prefix.size() + 4; ++i) {
    if (!((text[i] >= '0' && text[i] <= '9') || (text[i] >= 'A' && text[i] <= 'F'))) return false;
  }
  return true;
}

TEST(ErrorReport, HoldsMessageModuleAndPlace) {
  const std::string report =
      error_report(RunError(ErrorNumber::file_not_found, Place("driver.cpp", 42)));
  EXPECT_TRUE(has_address(report,
                          "\r\nFile not found in line No line number in module MORVIK11 at "
                          "address ",
                          ":002A\r\n"))
      << report;
  // A number without a message of its own.
  EXPECT_THAT(error_report(RunError(static_cast<ErrorNumber>(200), Place())),
              StartsWith("\r\nUnprintable error in "));
}

TEST(ErrorReport, PlaceIsTheSameForTheSameCallAndDiffersByFile) {
  EXPECT_EQ(Place("/a/b/driver.cpp", 7).text(), Place("/c/driver.cpp", 7).text());
  EXPECT_NE(Place("driver.cpp", 7).text(), Place("recent_days.cpp", 7).text());
}

TEST(RunToEnd, NormalEndClosesWithoutReportOrWait) {
  FakeEnvironment env;
  RunOutcome outcome = run_to_end(env, [] {});
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_THAT(env.events, ElementsAre("close_all", "print_jobs", "restore"));
}

TEST(RunToEnd, ErrorReportsThenClosesThenWaitsForAKeyOnTheConsole) {
  FakeEnvironment env;
  RunOutcome outcome = run_to_end(env, [] { raise_error(ErrorNumber::file_not_found); });
  EXPECT_EQ(outcome.exit_status, 255);
  EXPECT_THAT(env.events, ElementsAre("write", "close_all", "print_jobs", "write", "delay",
                                      "discard", "wait_key", "discard", "write", "restore"));
  EXPECT_THAT(env.output, MatchesRegex("\r\nFile not found in .*\r\n\r\nHit any key to return "
                                       "to system\r\n"));
}

TEST(RunToEnd, NoKeyWaitWhenAStreamIsRedirected) {
  FakeEnvironment env;
  env.console = false;
  RunOutcome outcome = run_to_end(env, [] { raise_error(ErrorNumber::disk_full); });
  EXPECT_EQ(outcome.exit_status, 255);
  EXPECT_THAT(env.events, ElementsAre("write", "close_all", "print_jobs", "restore"));
}

TEST(RunToEnd, BreakWritesBreakAndKeepsStatusZero) {
  FakeEnvironment env;
  RunOutcome outcome = run_to_end(env, [] { break_end(); });
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(env.output, "*Break*\r\nHit any key to return to system\r\n");
  EXPECT_EQ(env.events.front(), "discard");
}

TEST(RunToEnd, FurtherErrorsOfCloseAllAreReportedAndTheRestClosed) {
  FakeEnvironment env;
  env.console = false;
  env.close_errors = {ErrorNumber::disk_full, ErrorNumber::path_file_access_error};
  RunOutcome outcome = run_to_end(env, [] { break_end(); });
  EXPECT_EQ(outcome.exit_status, 255);
  EXPECT_THAT(env.output, MatchesRegex("\\*Break\\*\r\nDisk full in .*\r\n\r\nPath/File access "
                                       "error in .*\r\n"));
  EXPECT_EQ(std::count(env.events.begin(), env.events.end(), "close_all"), 3);
}

TEST(RunToEnd, SignalEndsInOrderWithoutReport) {
  FakeEnvironment env;
  RunOutcome outcome = run_to_end(env, [] { throw RunEnd{RunEnd::Kind::signal, 15}; });
  EXPECT_EQ(outcome.end_signal, 15);
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_THAT(env.events, ElementsAre("end_line", "close_all", "print_jobs", "restore"));
}

// A print job that failed is reported after Close all, at every end, and the key is awaited.
TEST(RunToEnd, AFailedPrintJobIsReportedAfterCloseAll) {
  FakeEnvironment env;
  env.print_job_failed = true;
  RunOutcome outcome = run_to_end(env, [] {});
  EXPECT_EQ(outcome.exit_status, 255);
  EXPECT_THAT(env.events, ElementsAre("close_all", "print_jobs", "write", "write", "delay",
                                      "discard", "wait_key", "discard", "write", "restore"));
  EXPECT_THAT(env.output, MatchesRegex("\r\nDevice I/O error in .*\r\n\r\nHit any key to "
                                       "return to system\r\n"));

  FakeEnvironment broken;
  broken.print_job_failed = true;
  broken.close_errors = {ErrorNumber::disk_full};
  outcome = run_to_end(broken, [] { break_end(); });
  EXPECT_EQ(outcome.exit_status, 255);
  EXPECT_THAT(broken.output,
              MatchesRegex("\\*Break\\*\r\nDisk full in .*\r\n\r\nDevice I/O "
                           "error in .*\r\n\r\nHit any key to return to system\r\n"));
}

// The wait for the print jobs: it looks until none is printing, raises 57 for a failed one,
// gives up after its limit and ends at once for a break or an ending signal.
class AwaitPrintJobs : public ::testing::Test {
 protected:
  // The looks give these states one after the other, then the last one again.
  std::function<PrintJobs()> looks(std::vector<PrintJobs> states) {
    return [this, states] {
      const std::size_t i = std::min(count, states.size() - 1);
      ++count;
      return states[i];
    };
  }
  RunControl control;
  std::size_t count = 0;
};

TEST_F(AwaitPrintJobs, LooksUntilNoJobIsPrinting) {
  const PrintJobs printing{false, true}, done{false, false};
  await_print_jobs(control, looks({printing, printing, done}), std::chrono::seconds(60));
  EXPECT_EQ(count, 3u);
  count = 0;
  await_print_jobs(control, looks({done}), std::chrono::seconds(60));
  EXPECT_EQ(count, 1u) << "nothing printing: no wait";
}

TEST_F(AwaitPrintJobs, AFailedJobIsADeviceError) {
  const PrintJobs printing{false, true}, failed_one{true, true};
  try {
    await_print_jobs(control, looks({printing, failed_one}), std::chrono::seconds(60));
    FAIL() << "no error";
  } catch (const RunError& error) {
    EXPECT_EQ(error.number(), ErrorNumber::device_io_error);
  }
  EXPECT_EQ(count, 2u);
}

TEST_F(AwaitPrintJobs, AJobStillPrintingAfterTheLimitIsLeft) {
  const PrintJobs printing{false, true};
  await_print_jobs(control, looks({printing}), std::chrono::milliseconds(300));
  EXPECT_GE(count, 2u);
}

TEST_F(AwaitPrintJobs, ABreakOrAnEndingSignalEndsTheWait) {
  const PrintJobs printing{false, true};
  // Set while the wait goes on, from another thread, as the keyboard monitor does.
  std::thread monitor([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    control.events().request_break();
  });
  await_print_jobs(control, looks({printing}), std::chrono::hours(1));
  monitor.join();
  EXPECT_FALSE(control.events().take_break()) << "the break was taken by the wait";

  control.events().request_termination(15);
  count = 0;
  await_print_jobs(control, looks({printing}), std::chrono::hours(1));
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(control.pending_termination(), 15) << "left for the end";
}

// Only the end by signal ends the screen's line: the others write what they write themselves.
TEST(RunToEnd, OnlyTheEndBySignalEndsTheScreenLine) {
  for (RunEnd::Kind kind : {RunEnd::Kind::normal, RunEnd::Kind::break_key}) {
    FakeEnvironment env;
    run_to_end(env, [&] { throw RunEnd{kind}; });
    EXPECT_EQ(std::count(env.events.begin(), env.events.end(), "end_line"), 0);
  }
  FakeEnvironment env;
  run_to_end(env, [] { raise_error(ErrorNumber::file_not_found); });
  EXPECT_EQ(std::count(env.events.begin(), env.events.end(), "end_line"), 0);
}

// Memory that runs out anywhere is reported as error 7, with the reserve given back first,
// and the end goes on: Close all, the key wait, the restore.
TEST(RunToEnd, MemoryRunningOutInTheBodyIsOutOfMemoryWithTheReserveGivenBack) {
  FakeEnvironment env;
  MemoryReserve reserve(2, 1024);
  RunOutcome outcome = run_to_end(
      env, [] { throw std::bad_alloc(); }, Place("program.cpp", 9));
  EXPECT_EQ(outcome.exit_status, 255);
  EXPECT_EQ(MemoryReserve::held(), 0);
  EXPECT_TRUE(has_address(env.output.substr(0, env.output.find("\r\nHit")),
                          "\r\nOut of memory in line No line number in module MORVIK11 at "
                          "address ",
                          ":0009\r\n"))
      << env.output;
  EXPECT_THAT(env.events, ElementsAre("write", "close_all", "print_jobs", "write", "delay",
                                      "discard", "wait_key", "discard", "write", "restore"));
}

// A report that cannot be made through the console is written at once, in parts.
TEST(RunToEnd, AReportWithoutMemoryForItIsWrittenAtOnce) {
  FakeEnvironment env;
  env.short_of_memory = {"write"};
  RunOutcome outcome = run_to_end(env, [] { raise_error(ErrorNumber::file_not_found); });
  EXPECT_EQ(outcome.exit_status, 255);
  EXPECT_THAT(env.output, StartsWith("\r\nFile not found in line No line number"));
  EXPECT_EQ(std::count(env.events.begin(), env.events.end(), "write_now"), 7);
}

struct EndStepCase {
  const char* name;
  std::vector<std::string> short_of_memory;
  std::vector<std::string> events;
};

class MemoryInTheEnd : public ::testing::TestWithParam<EndStepCase> {};

// Each step of the end that runs out of memory is reported and tried again, and the end goes
// on; a normal end becomes an end with a report and its key wait.
TEST_P(MemoryInTheEnd, IsReportedAndTheStepTriedAgain) {
  FakeEnvironment env;
  env.short_of_memory = GetParam().short_of_memory;
  RunOutcome outcome = run_to_end(env, [] { normal_end(); });
  EXPECT_EQ(outcome.exit_status, 255);
  EXPECT_EQ(env.events, GetParam().events);
  EXPECT_NE(env.output.find("Out of memory in line"), std::string::npos) << env.output;
}

INSTANTIATE_TEST_SUITE_P(
    Steps, MemoryInTheEnd,
    ::testing::Values(
        EndStepCase{"CloseAll",
                    {"close_all"},
                    {"close_all out of memory", "write", "close_all", "print_jobs", "write",
                     "delay", "discard", "wait_key", "discard", "write", "restore"}},
        EndStepCase{"KeyWait",
                    {"close_all", "wait_key"},
                    {"close_all out of memory", "write", "close_all", "print_jobs", "write",
                     "delay", "discard", "wait_key out of memory", "write", "write", "delay",
                     "discard", "wait_key", "discard", "write", "restore"}},
        // The restore that fails even after the reserve came back: the report follows it.
        EndStepCase{"Restore",
                    {"restore"},
                    {"close_all", "print_jobs", "restore out of memory", "write_now", "write_now",
                     "write_now", "write_now", "write_now", "write_now", "write_now"}}),
    [](const ::testing::TestParamInfo<EndStepCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace morvik
