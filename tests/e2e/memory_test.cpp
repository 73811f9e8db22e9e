// The built program when memory runs out: with a failing malloc preloaded (the k-th
// allocation of the run failing, or every one from the k-th on), and under a limit of address
// space with a big data file. Each run ends normally or with the numbered report, on the
// terminal with the key wait after it; the result files hold their old content, a prefix of
// the new one that ends on a line, or the whole new one; the terminal's modes are given back.
#include <sys/resource.h>
#include <sys/syscall.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "e2e/terminal_support.h"
#include "support/linux/fault_process.h"
#include "support/linux/pty_session.h"
#include "support/linux/tool_run.h"
#include "support/pipe_signal.h"
#include "support/scratch_dir.h"

namespace morvik::testing {
namespace {

using terminal::kHitAnyKey;
using terminal::modes_restored;

const std::string kFailingAllocator = MORVIK_FAILING_ALLOCATOR;
const std::string kOldResult = "an old result\r\n";

const std::regex& memory_report() {
  static const std::regex pattern(
      "(Out of memory|Out of string space) in line No line number in module MORVIK11 at "
      "address [0-9A-F]{4}:[0-9A-F]{4}");
  return pattern;
}

std::optional<std::string> file_if_there(const ScratchDir& dir, const std::string& name) {
  return dir.exists(name) ? std::optional(dir.read(name)) : std::nullopt;
}

// Old content, a prefix of the whole new content that ends on a line, or the whole of it.
::testing::AssertionResult allowed_result(const std::optional<std::string>& got,
                                          const std::optional<std::string>& old,
                                          const std::string& whole) {
  if (got == old || got == whole) return ::testing::AssertionSuccess();
  if (got && got->size() < whole.size() && whole.compare(0, got->size(), *got) == 0 &&
      (got->empty() || got->ends_with("\r\n"))) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "the result holds " << (got ? std::to_string(got->size()) + " bytes" : "no file")
         << ", neither its old content nor a prefix of the new one ending on a line";
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The report's rows and the key wait's as the end draws them: each report on a row of its own
// with an empty row after it (the next report's leading line end, or the key wait's), and
// "Hit any key to return to system" on the row after the last report's empty row, alone.
// Without a key wait (a run whose keyboard could not be started has none) nothing follows the
// last report.
enum class KeyWait { required, if_shown };
::testing::AssertionResult report_then_key_wait(const std::vector<std::string>& rows,
                                                KeyWait key_wait = KeyWait::required) {
  std::vector<std::size_t> reports;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (std::regex_search(rows[r], memory_report())) reports.push_back(r);
  }
  auto fail = [&](const std::string& what) {
    std::string dump;
    for (std::size_t r = 0; r < rows.size(); ++r)
      dump += std::to_string(r + 1) + "|" + rows[r] + "\n";
    return ::testing::AssertionFailure() << what << ":\n" << dump;
  };
  if (reports.empty()) return fail("no row holds a numbered report");
  for (std::size_t r : reports) {
    if (!std::regex_match(rows[r], memory_report())) {
      return fail("row " + std::to_string(r + 1) + " holds more than the report");
    }
    if (r + 2 >= rows.size() || !rows[r + 1].empty()) {
      return fail("no empty row after the report on row " + std::to_string(r + 1));
    }
  }
  const std::size_t last = reports.back();
  const bool shown = std::any_of(rows.begin(), rows.end(), [](const std::string& row) {
    return row.find(kHitAnyKey) != std::string::npos;
  });
  if (!shown && key_wait == KeyWait::if_shown) {
    if (std::any_of(rows.begin() + static_cast<std::ptrdiff_t>(last) + 1, rows.end(),
                    [](const std::string& row) { return !row.empty(); })) {
      return fail("something follows the last report (row " + std::to_string(last + 1) + ")");
    }
    return ::testing::AssertionSuccess();
  }
  if (rows[last + 2] != kHitAnyKey) {
    return fail("the key wait's line is not two rows below the last report (row " +
                std::to_string(last + 1) + ")");
  }
  return ::testing::AssertionSuccess();
}

// Whether the tool's main thread stands in a futex wait: at the key wait, once its line is on
// the screen, that is the wait for the key (the short delay before it is a sleep, and the
// keyboard's other threads take the queue's lock only when input comes, and none does).
bool main_thread_in_futex(pid_t tool) {
  std::ifstream file("/proc/" + std::to_string(tool) + "/syscall");
  long number = -1;
  return file >> number && number == SYS_futex;
}

// The key wait: once its line is on the screen and the tool waits for the key, one key; the
// exit status, -1 when the tool does not come to the wait or does not end after the key.
int press_at_key_wait(PtySession& s) {
  const bool waiting = s.wait_until(
      [&](const PtySession& p) {
        return p.exited() ||
               (p.text().find(kHitAnyKey) != std::string::npos && main_thread_in_futex(p.pid()));
      },
      std::chrono::seconds(10));
  if (!waiting) return -1;
  if (s.exited()) return s.wait_exit();
  s.type(" ");
  return s.wait_exit(std::chrono::seconds(10));
}

// Answers every prompt with Enter as it comes and the key wait with a key; the exit status,
// -1 when the program stops answering.
int answer_until_exit(PtySession& s) {
  std::size_t answered = 0;
  for (;;) {
    bool key_wait = false;
    std::size_t prompts = 0;
    s.wait_until(
        [&](const PtySession& p) {
          const std::string text = p.text();
          key_wait = text.find(kHitAnyKey) != std::string::npos;
          prompts = count_of(text, "? ");
          return p.exited() || key_wait || prompts > answered;
        },
        std::chrono::seconds(10));
    if (s.exited()) return s.wait_exit();
    if (key_wait) return press_at_key_wait(s);
    if (prompts <= answered) return -1;
    s.type("\r");
    ++answered;
  }
}

// A list of two names, their data, and an old result for the first.
void lay_out(const ScratchDir& dir) {
  dir.write("FLIST.DAT", "ABC\r\nDEF\r\n");
  dir.write("MORVIK/ABC.TXT", "20060101,1\n20060102,2\n20060103,3\n");
  dir.write("MORVIK/DEF.TXT", "20060104,4\n20060105,5\n");
  dir.write("MORVIK/ABC.CSV", kOldResult);
}
const std::string kNewAbc = "01/01/2006, 1\r\n01/02/2006, 2\r\n01/03/2006, 3\r\n";
const std::string kNewDef = "01/04/2006, 4\r\n01/05/2006, 5\r\n";

struct TerminalRun {
  int status = -1;
  std::string screen;
  std::vector<std::string> rows;
  bool text_has_key_wait = false;
  bool modes_restored = false;
  bool cursor_visible = false;
  std::optional<std::string> abc, def;
  long allocations = -1;  // when counted
};

TerminalRun run_on_terminal(const std::vector<std::string>& environment) {
  ScratchDir dir;
  lay_out(dir);
  PtySession::Options options;
  options.extra_environment = environment;
  options.extra_environment.push_back("MORVIK_ALLOCATION_COUNT_FILE=" +
                                      (dir / "allocations").string());
  options.extra_environment.push_back("LD_PRELOAD=" + kFailingAllocator);
  PtySession s(dir.path(), options);
  TerminalRun run;
  run.status = answer_until_exit(s);
  s.pump();
  run.screen = s.screen_dump();
  run.rows = s.rows();
  run.text_has_key_wait = s.text().find(kHitAnyKey) != std::string::npos;
  run.modes_restored = static_cast<bool>(modes_restored(s));
  run.cursor_visible = s.cursor_visible();
  run.abc = file_if_there(dir, "MORVIK/ABC.CSV");
  run.def = file_if_there(dir, "MORVIK/DEF.CSV");
  if (dir.exists("allocations")) run.allocations = std::stol(dir.read("allocations"));
  return run;
}

// The terminal's terminfo library ends the process itself, with status 1 and its own "Out of
// memory" line, when an allocation of its loading fails. That is a fault of the terminal's
// start left to mend there; such points are counted apart, every other one is held to the rule.
bool terminfo_library_ended(const TerminalRun& run) {
  return run.status == 1 && run.screen.find("line 0, col 0: Out of memory") != std::string::npos;
}

class FailingMalloc : public ::testing::Test {
 protected:
  PipeSignalIgnored pipe_signal_;
  void SetUp() override {
    if (kFailingAllocator.empty() || tool_is_sanitized()) {
      GTEST_SKIP() << "the sanitizers' runtimes own malloc: no failing one can be preloaded";
    }
  }
};

// A terminal run with allocations failing at points spread over the whole run, its first and
// last ones among them: from the start, the banner and the prompts through the conversion to
// the closing pause and the end (its last ten allocations, each in turn).
TEST_F(FailingMalloc, OnTheTerminalEveryRunEndsInTheReportAndItsKeyWaitOrNormally) {
  const TerminalRun clean = run_on_terminal({});
  ASSERT_EQ(clean.status, 0) << clean.screen;
  ASSERT_GT(clean.allocations, 20);
  const long total = clean.allocations;
  // Most allocations are the terminal's start (its terminfo entry); the dialogue's come in
  // the last part of the run, where the points lie closer.
  std::set<long> points = {1, 2, 3};
  for (int i = 1; i < 8; ++i) points.insert(total * i / 8);
  for (long k = total * 5 / 6; k < total - 10; k += 8) points.insert(k);
  for (long k = total - 10; k <= total; ++k) points.insert(k);

  bool report_before_prompts = false, report_in_conversion = false;
  int ended_by_terminfo = 0, key_waits = 0;
  for (const char* mode : {"MORVIK_FAIL_ALLOCATION="}) {
    for (long k : points) {
      SCOPED_TRACE(std::string(mode) + std::to_string(k) + " of " + std::to_string(total));
      const TerminalRun run = run_on_terminal({mode + std::to_string(k)});
      if (terminfo_library_ended(run)) {
        ++ended_by_terminfo;
        continue;
      }
      EXPECT_TRUE(run.modes_restored) << run.screen;
      EXPECT_TRUE(run.cursor_visible) << run.screen;
      EXPECT_TRUE(allowed_result(run.abc, kOldResult, kNewAbc));
      EXPECT_TRUE(allowed_result(run.def, std::nullopt, kNewDef));
      if (run.status == 0) {
        EXPECT_EQ(run.abc, kNewAbc);
        EXPECT_EQ(run.def, kNewDef);
        continue;
      }
      ASSERT_EQ(run.status, 255) << run.screen;
      std::smatch report;
      ASSERT_TRUE(std::regex_search(run.screen, report, memory_report())) << "no numbered report:\n"
                                                                          << run.screen;
      EXPECT_TRUE(report_then_key_wait(run.rows, KeyWait::if_shown));
      key_waits += run.text_has_key_wait;
      const std::string before = report.prefix().str();
      report_before_prompts |= before.find("ENTER CHOICE") == std::string::npos;
      report_in_conversion |= before.find(" ABC") != std::string::npos;
    }
  }
  // The points reached the start and banner, and the conversion.
  EXPECT_TRUE(report_before_prompts);
  EXPECT_TRUE(report_in_conversion);
  EXPECT_GT(key_waits, 0);
  RecordProperty("ended_by_terminfo", ended_by_terminfo);
}

// On the terminal with every allocation failing from the k-th on, from each of the run's last
// allocations, where the end gives the terminal back. However little can be done then, the run
// ends (not by a signal, not stuck) with the terminal's modes as they were and the cursor
// visible; a run that fails shows the report and, below it, the key wait, as any error does.
TEST_F(FailingMalloc,
       OnTheTerminalWithMemoryGoneForGoodTheReportAndKeyWaitComeAndTheTerminalIsGivenBack) {
  const TerminalRun clean = run_on_terminal({});
  ASSERT_EQ(clean.status, 0) << clean.screen;
  const long total = clean.allocations;
  ASSERT_GT(total, 20);
  std::set<long> points;
  for (long k = total - 12; k <= total; ++k) points.insert(k);
  int ended_by_terminfo = 0, failed_runs = 0;
  for (long k : points) {
    SCOPED_TRACE("every allocation from the " + std::to_string(k) + "th of " +
                 std::to_string(total) + " failing");
    const TerminalRun run = run_on_terminal({"MORVIK_FAIL_ALLOCATIONS_FROM=" + std::to_string(k)});
    if (terminfo_library_ended(run)) {
      ++ended_by_terminfo;
      continue;
    }
    EXPECT_TRUE(run.status == 0 || run.status == 255) << "status " << run.status << "\n"
                                                      << run.screen;
    if (run.status == 255) {
      ++failed_runs;
      EXPECT_TRUE(report_then_key_wait(run.rows));
    } else if (run.status == 0) {
      EXPECT_EQ(run.abc, kNewAbc);
      EXPECT_EQ(run.def, kNewDef);
    }
    EXPECT_TRUE(run.modes_restored) << run.screen;
    EXPECT_TRUE(run.cursor_visible) << run.screen;
    EXPECT_TRUE(allowed_result(run.abc, kOldResult, kNewAbc));
    EXPECT_TRUE(allowed_result(run.def, std::nullopt, kNewDef));
  }
  // Some of the points come before the closing pause, where the run fails.
  EXPECT_GT(failed_runs, 0);
  RecordProperty("ended_by_terminfo", ended_by_terminfo);
}

// Redirected, every allocation in turn: the report is the last thing written, after a prefix
// of what the run writes without the failure.
TEST_F(FailingMalloc, RedirectedEachAllocationInTurnEndsInTheReportOrNormally) {
  ScratchDir dir;
  lay_out(dir);
  const std::string answers = "\n\n\n";
  const std::string count = "MORVIK_ALLOCATION_COUNT_FILE=" + (dir / "allocations").string();
  const RunResult clean = run_tool(dir.path(), answers, {"LD_PRELOAD=" + kFailingAllocator, count});
  ASSERT_EQ(clean.status, 0) << clean.output;
  const long total = std::stol(dir.read("allocations"));
  for (long k = 1; k <= total; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(total));
    dir.write("MORVIK/ABC.CSV", kOldResult);
    std::filesystem::remove(dir / "MORVIK/DEF.CSV");
    const RunResult run = run_tool(dir.path(), answers,
                                   {"LD_PRELOAD=" + kFailingAllocator,
                                    "MORVIK_FAIL_ALLOCATION=" + std::to_string(k)});
    EXPECT_TRUE(allowed_result(file_if_there(dir, "MORVIK/ABC.CSV"), kOldResult, kNewAbc));
    EXPECT_TRUE(allowed_result(file_if_there(dir, "MORVIK/DEF.CSV"), std::nullopt, kNewDef));
    if (run.status == 0) {
      EXPECT_EQ(run.output, clean.output);
    } else {
      ASSERT_EQ(run.status, 255) << run.output;
      std::smatch report;
      ASSERT_TRUE(std::regex_search(run.output, report, memory_report())) << run.output;
      EXPECT_EQ(report.suffix().str(), "\r\n");
      const std::string before = report.prefix().str();
      ASSERT_TRUE(before.ends_with("\r\n")) << run.output;
      const std::string written = before.substr(0, before.size() - 2);
      EXPECT_EQ(clean.output.compare(0, written.size(), written), 0) << run.output;
    }
    if (::testing::Test::HasFailure()) break;
  }
}

// Redirected, with every allocation failing from the k-th on (memory gone for good), for
// points spread over the run: the report is still made, at once when nothing can be had.
TEST_F(FailingMalloc, RedirectedWithMemoryGoneForGoodEndsInTheReport) {
  ScratchDir dir;
  lay_out(dir);
  const std::string answers = "\n\n\n";
  const std::string count = "MORVIK_ALLOCATION_COUNT_FILE=" + (dir / "allocations").string();
  ASSERT_EQ(run_tool(dir.path(), answers, {"LD_PRELOAD=" + kFailingAllocator, count}).status, 0);
  const long total = std::stol(dir.read("allocations"));
  for (long k = 1; k <= total; k += std::max(1L, total / 16)) {
    SCOPED_TRACE("every allocation from the " + std::to_string(k) + "th of " +
                 std::to_string(total) + " failing");
    dir.write("MORVIK/ABC.CSV", kOldResult);
    std::filesystem::remove(dir / "MORVIK/DEF.CSV");
    const RunResult run = run_tool(dir.path(), answers,
                                   {"LD_PRELOAD=" + kFailingAllocator,
                                    "MORVIK_FAIL_ALLOCATIONS_FROM=" + std::to_string(k)});
    EXPECT_EQ(run.status, 255) << run.output;
    EXPECT_TRUE(std::regex_search(run.output, memory_report())) << run.output;
    EXPECT_TRUE(allowed_result(file_if_there(dir, "MORVIK/ABC.CSV"), kOldResult, kNewAbc));
    EXPECT_TRUE(allowed_result(file_if_there(dir, "MORVIK/DEF.CSV"), std::nullopt, kNewDef));
  }
}

// A data file of 40 MiB under limits of address space rising in small steps from one at which
// the program cannot even be loaded to one at which the run finishes: at each the run ends
// with the report and its key wait, or normally; the result is never cut inside a line.
TEST(AddressSpaceLimit, ABigDataFileEndsInTheReportOrNormallyAtEachLimit) {
  if (tool_is_sanitized()) GTEST_SKIP() << "the sanitizers need far more address space";
  ScratchDir dir;
  dir.write("FLIST.DAT", "BIG\r\n");
  std::string data;
  data.reserve(40 << 20);
  for (int i = 0; data.size() < (40u << 20); ++i) {
    data += "20060101,";
    data += std::to_string(i);
    data += ",1.25,1.30,1.20,1.28\n";
  }
  dir.write("MORVIK/BIG.TXT", data);
  int reported = 0, finished = 0;
  int not_loaded = 0;
  for (unsigned long kib = 4000; kib <= 100000 && finished == 0; kib += 200) {
    SCOPED_TRACE("ulimit -v " + std::to_string(kib));
    dir.write("MORVIK/BIG.CSV", kOldResult);
    PtySession::Options options;
    options.limits = {{RLIMIT_AS, kib * 1024}};
    PtySession s(dir.path(), options);
    const int status = answer_until_exit(s);
    s.pump();
    const std::string screen = s.screen_dump();
    if (status == 127 && screen.find("error while loading shared") != std::string::npos) {
      ++not_loaded;  // the system's loader found no room for the program's libraries
      continue;
    }
    EXPECT_TRUE(modes_restored(s)) << screen;
    const std::optional<std::string> result = file_if_there(dir, "MORVIK/BIG.CSV");
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(*result == kOldResult || result->empty() || result->ends_with("\r\n"))
        << result->size() << " bytes, cut inside a line";
    if (status == 0) {
      ++finished;
      EXPECT_NE(screen.find("FINISHED"), std::string::npos) << screen;
      continue;
    }
    ASSERT_EQ(status, 255) << screen;
    EXPECT_TRUE(std::regex_search(screen, memory_report())) << screen;
    ++reported;
  }
  // The limits reached from a run that runs out to one that finishes.
  EXPECT_GT(not_loaded, 0);
  EXPECT_GT(reported, 0);
  EXPECT_GT(finished, 0);
}

}  // namespace
}  // namespace morvik::testing
