// Every file-system call of a conversion failing in turn: the k-th call of each kind, for k
// from 1 to the number of such calls the run makes, each run ending as the end of the run does
// (Close all, again after each further error). After each run the result file holds its old
// content, a prefix of its new content that ends on a line, or its whole new content, and no
// handle is left open. Also a data file cut between the two passes, and one that gives less
// than asked at each read and tells a length below what it holds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "convert/date_rewrite.h"
#include "convert/recent_days.h"
#include "runtime/run_end.h"
#include "support/fault_injecting_file_system.h"
#include "support/memory_file_system.h"
#include "support/run_error_matchers.h"

namespace morvik {
namespace {

using testing::FaultInjectingFileSystem;
using testing::FsCall;
using testing::InjectedFault;

const std::string data_path = "C:\\MORVIK\\A.TXT";
const std::string result_path = "C:\\MORVIK\\A.CSV";

// Days of 2006 on, each line with its number and some padding: about 30 bytes a line.
std::string data_line(int n) {
  const int day = n - 1;
  char date[16];
  std::snprintf(date, sizeof date, "%04d%02d%02d", (2006 + day / 336) % 10000, 1 + day / 28 % 12,
                1 + day % 28);
  return std::string(date) + "," + std::to_string(n) + ",1.25,1.30,data\n";
}
std::string data_lines(int first, int last) {
  std::string text;
  for (int n = first; n <= last; ++n) text += data_line(n);
  return text;
}
// What the rules give for lines first to last: each kept line with CR LF, rewritten unless the
// format is 1.
std::string result_lines(int first, int last, float format) {
  std::string text;
  for (int n = first; n <= last; ++n) {
    std::string kept = data_line(n);
    kept.pop_back();
    text += (format == 1.0f ? kept : rewrite_date(kept)) + "\r\n";
  }
  return text;
}

ScanSettings by_threads() {
  ScanSettings scan;
  scan.threads = 3;
  scan.part_size = 64 * 1024;
  scan.parallel_from = 0;
  return scan;
}

// One run of the extraction and the end of the run that follows an error: Close all, again
// after each error it raises, until every channel is closed.
std::optional<ErrorNumber> convert(FileSystem& files, DeviceControl& devices, float format,
                                   float days, const ScanSettings& scan) {
  RunControl control;
  Channels channels(files, devices, control);
  const std::optional<ErrorNumber> error = testing::error_of([&] {
    recent_days_extraction(channels, control, "MORVIK\\A.TXT", "MORVIK\\A.CSV", format, days, scan);
  });
  for (int round = 0; round < 256; ++round) {
    if (!testing::error_of([&] { channels.close_all(); })) break;
  }
  return error;
}

// The three states a result file may be in after any failing step (no file at all stands for
// the old content of a result that did not exist).
::testing::AssertionResult InOneOfThreeStates(const std::optional<std::string>& result,
                                              const std::optional<std::string>& old,
                                              const std::string& whole) {
  if (result == old) return ::testing::AssertionSuccess() << "the old content";
  if (!result) return ::testing::AssertionFailure() << "the result file is gone";
  if (*result == whole) return ::testing::AssertionSuccess() << "the whole new content";
  const auto differs = std::mismatch(result->begin(), result->end(), whole.begin(), whole.end());
  if (differs.first == result->end() && (result->empty() || result->back() == '\n')) {
    return ::testing::AssertionSuccess() << "a prefix of the new content";
  }
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  failure << "the result file (" << result->size() << " bytes) is neither its old content ("
          << (old ? std::to_string(old->size()) + " bytes" : std::string("no file"))
          << ") nor the new one (" << whole.size() << " bytes) nor a prefix of it ending on a line";
  if (differs.first != result->end()) {
    failure << ": it differs from the new content at byte " << (differs.first - result->begin());
  } else {
    failure << ": it ends in the middle of a line";
  }
  return failure;
}

struct RunCase {
  const char* name;
  std::optional<std::string> old_result;  // none: there is no result file before the run
  float format;
  float days;
  ScanSettings scan = ScanSettings();
  bool pipe = false;  // the data file is a pipe, which is opened again for the second pass
  friend void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }
};

constexpr int line_count = 12000;  // about 360 KB of data: several blocks read and written

// The result file of a case before its run, and its data file.
void lay_out(MemoryFileSystem& files, const RunCase& c) {
  files.set_file(data_path, data_lines(1, line_count) + "unfinished");
  if (c.pipe) files.make_pipe(data_path);
  if (c.old_result) files.set_file(result_path, *c.old_result);
}

std::string whole_result(const RunCase& c) {
  const int kept = std::min<int>(line_count, static_cast<int>(c.days));
  return result_lines(line_count - kept + 1, line_count, c.format);
}

std::optional<std::string> result_of(const MemoryFileSystem& files) {
  if (!files.exists(result_path)) return std::nullopt;
  return files.contents(result_path);
}

class EveryFailingCall : public ::testing::TestWithParam<RunCase> {};

TEST_P(EveryFailingCall, LeavesTheResultInOneOfThreeStates) {
  const RunCase& c = GetParam();
  const std::string whole = whole_result(c);

  // The run without a fault, which counts the calls.
  MemoryFileSystem clean;
  lay_out(clean, c);
  FaultInjectingFileSystem counting(clean);
  ASSERT_EQ(convert(counting, clean, c.format, c.days, c.scan), std::nullopt);
  ASSERT_EQ(result_of(clean), whole);
  ASSERT_GT(counting.calls(FsCall::write), 0u);

  std::size_t runs = 0;
  for (const FsCall call : testing::all_fs_calls) {
    std::vector<FsFailure> failures = {FsFailure::other};
    if (call == FsCall::write) failures.push_back(FsFailure::no_space);
    for (const FsFailure failure : failures) {
      for (std::size_t k = 1; k <= counting.calls(call); ++k) {
        SCOPED_TRACE(std::string(testing::name_of(call)) + " #" + std::to_string(k) +
                     (failure == FsFailure::no_space ? " (disk full)" : ""));
        MemoryFileSystem files;
        lay_out(files, c);
        FaultInjectingFileSystem faulty(files, InjectedFault{call, k, failure});
        const std::optional<ErrorNumber> error = convert(faulty, files, c.format, c.days, c.scan);
        ASSERT_TRUE(faulty.fault_met());
        const std::optional<std::string> result = result_of(files);
        EXPECT_TRUE(InOneOfThreeStates(result, c.old_result, whole));
        // A run that reports nothing has written its whole result.
        if (!error) {
          EXPECT_EQ(result, whole);
        }
        EXPECT_EQ(files.open_handle_count(), 0u);
        ++runs;
      }
    }
  }
  EXPECT_GT(runs, 10u);
}

const std::string longer_old = std::string(1'000'000, 'o') + "\r\n";
const std::string shorter_old = "20000101,old\r\n";

INSTANTIATE_TEST_SUITE_P(
    Runs, EveryFailingCall,
    ::testing::Values(
        RunCase{"NewResultAllDays", std::nullopt, 1, 1e6f},
        RunCase{"NewResultSomeDaysFromTheEnd", std::nullopt, 1, 600},
        RunCase{"LongerOldResultAllDays", longer_old, 1, 1e6f},
        RunCase{"LongerOldResultSomeDaysCounted", longer_old, 2, 2500.5f},
        RunCase{"ShorterOldResultAllDays", shorter_old, 2, 1e6f},
        RunCase{"ShorterOldResultSomeDaysFromTheEnd", shorter_old, 1, 600},
        RunCase{"EmptyOldResultAllDays", std::string(), 1, 1e6f},
        RunCase{"LongerOldResultAllDaysByThreads", longer_old, 1, 1e6f, by_threads()},
        RunCase{"ShorterOldResultSomeDaysByThreads", shorter_old, 2, 600, by_threads()},
        RunCase{"LongerOldResultAllDaysFromAPipe", longer_old, 1, 1e6f, ScanSettings(), true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The data file cut between the two passes: the second pass meets the end of the data
// before the end the first pass found, which is the end of the input met too early; the
// result file stays in one of the three states.

struct CutCase {
  const char* name;
  float days;
  int lines_left;  // whole lines left of the data file
  // None where the kept lines lie in the last block the first pass read, which the channel
  // still holds: they are written from there, as the first pass saw them.
  std::optional<ErrorNumber> error = ErrorNumber::input_past_end_of_file;
  ScanSettings scan = ScanSettings();
  bool pipe = false;
  friend void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }
};

class CutBetweenThePasses : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutBetweenThePasses, IsInputPastEndOfFileUnlessTheKeptLinesAreHeld) {
  const CutCase& c = GetParam();
  MemoryFileSystem files;
  files.set_file(data_path, data_lines(1, line_count));
  if (c.pipe) files.make_pipe(data_path);
  files.set_file(result_path, longer_old);
  // The result file is opened once the first pass is over, just before the second.
  FaultInjectingFileSystem cutting(files);
  cutting.before(FsCall::open_output, 1,
                 [&] { files.set_file(data_path, data_lines(1, c.lines_left) + "2006"); });
  EXPECT_EQ(convert(cutting, files, 1, c.days, c.scan), c.error);
  const int kept = std::min<int>(line_count, static_cast<int>(c.days));
  const std::string whole = result_lines(line_count - kept + 1, line_count, 1);
  EXPECT_TRUE(InOneOfThreeStates(result_of(files), longer_old, whole));
  if (!c.error) {
    EXPECT_EQ(result_of(files), whole);
  } else {
    // Some of the kept lines were lost with the cut.
    EXPECT_NE(result_of(files), whole);
  }
  EXPECT_EQ(files.open_handle_count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CutBetweenThePasses,
    ::testing::Values(
        // Counted forwards: the file loses the last third, inside the kept lines.
        CutCase{"AllDaysCountedCutInsideTheKeptLines", 1e6f, 8000},
        CutCase{"HalfTheDaysCountedCutInsideTheKeptLines", 6000.5f, 8000},
        // Counted forwards, the kept lines all after the cut.
        CutCase{"FewDaysCountedCutBeforeTheKeptLines", 100.5f, 5000},
        // Found back from the end, beyond the block the channel holds: the cut lies before the
        // first kept line, or among the kept lines.
        CutCase{"DaysFromTheEndCutBeforeTheKeptLines", 5000, 3000},
        CutCase{"DaysFromTheEndCutInsideTheKeptLines", 5000, line_count - 300},
        // Found back from the end, all in the last block read.
        CutCase{"FewDaysFromTheEndInTheLastBlockRead", 600, line_count - 300, std::nullopt},
        CutCase{"AllDaysByThreads", 1e6f, 8000, ErrorNumber::input_past_end_of_file, by_threads()},
        CutCase{"FewDaysFromTheEndByThreads", 600, line_count - 300,
                ErrorNumber::input_past_end_of_file, by_threads()},
        CutCase{"AllDaysFromAPipe", 1e6f, 8000, ErrorNumber::input_past_end_of_file, ScanSettings(),
                true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- A file whose reads give less than asked and whose open tells a length below what it
// holds (as files of /proc and /sys do, and some network file systems): every byte is read,
// to the read that gives nothing, whatever the length told.

struct ShortReadCase {
  const char* name;
  std::uint64_t told_size;  // what the open tells
  float days;
  ScanSettings scan = ScanSettings();
  friend void PrintTo(const ShortReadCase& c, std::ostream* os) { *os << c.name; }
};

class ShortReads : public ::testing::TestWithParam<ShortReadCase> {};

TEST_P(ShortReads, ReadTheWholeFile) {
  const ShortReadCase& c = GetParam();
  MemoryFileSystem files;
  const int lines = 3000;  // about 90 KB
  files.set_file(data_path, data_lines(1, lines));
  files.report_size(data_path, c.told_size);
  files.limit_reads(data_path, 4096);
  EXPECT_EQ(convert(files, files, 1, c.days, c.scan), std::nullopt);
  const int kept = std::min<int>(lines, static_cast<int>(c.days));
  EXPECT_EQ(result_of(files), result_lines(lines - kept + 1, lines, 1));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShortReads,
    ::testing::Values(ShortReadCase{"SizeZeroAllDays", 0, 1e6f},
                      ShortReadCase{"SizeZeroSomeDays", 0, 600},
                      ShortReadCase{"SizeOfAPageAllDays", 4096, 1e6f},
                      ShortReadCase{"SizeOfAPageSomeDays", 4096, 20},
                      ShortReadCase{"HalfTheSizeSomeDays", 45000, 600},
                      ShortReadCase{"HalfTheSizeByThreads", 45000, 1e6f, by_threads()},
                      ShortReadCase{"HalfTheSizeFromTheEndByThreads", 45000, 100, by_threads()}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace morvik
