// Whole runs of the program inside the test, on the fake host with redirected streams: the
// sample runs that the built program makes end to end, byte for byte; a break at each of a
// run's break tests in turn; and the host's processor count as the number of threads that scan
// a big data file.
#include "app/program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e/sample_runs.h"
#include "runtime/run_control.h"
#include "support/fake_host.h"
#include "support/memory_file_system.h"

namespace morvik::testing {
namespace {

// A scratch folder's relative path ("MORVIK/ABC.TXT") as the full path the program opens.
std::string full_path(const std::string& relative) {
  std::string path = "C:\\" + relative;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

void lay_files(MemoryFileSystem& files, const sample::Files& laid) {
  for (const auto& [path, contents] : laid) files.set_file(full_path(path), contents);
}

std::optional<std::string> file_of(const MemoryFileSystem& files, const std::string& relative) {
  const std::string path = full_path(relative);
  if (!files.exists(path)) return std::nullopt;
  return files.contents(path);
}

// ---- The sample runs, as the built program makes them on both systems.

class SampleRunInProcess : public ::testing::TestWithParam<sample::SampleRun> {};

TEST_P(SampleRunInProcess, GivesTheTranscriptResultsAndStatusOfTheBuiltProgram) {
  const sample::SampleRun& c = GetParam();
  MemoryFileSystem files;
  lay_files(files, c.files);
  FakeHost host(files, c.input);
  RunControl control;

  const int status = run_program(host, control, std::chrono::milliseconds(0));

  EXPECT_EQ(status, c.status);
  EXPECT_TRUE(sample::same_transcript(host.output, c.output)) << "output:\n"
                                                              << host.output << "\nexpected:\n"
                                                              << c.output;
  for (const auto& [path, contents] : c.results) {
    EXPECT_EQ(file_of(files, path).value_or("<missing>"), contents) << path;
  }
  EXPECT_EQ(files.open_handle_count(), 0u) << "a file was left open";
  EXPECT_EQ(host.written_now, "");
  EXPECT_EQ(host.signal_handling_stopped, 1);
  EXPECT_TRUE(host.stopped_by.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, SampleRunInProcess, ::testing::ValuesIn(sample::sample_runs()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A break at the k-th break test, for every k of a run.

// What the run had done when the break was requested.
struct Moment {
  std::string output;
  bool list_open = false;
  bool data_open = false;
  std::vector<std::optional<std::string>> results;  // as sample::SampleRun::results lists them
};

struct BreakRun {
  int status = 0;
  std::string output;
  std::vector<std::optional<std::string>> results;
  std::size_t open_handles = 0;
  long break_tests = 0;  // the break tests the run made
  std::optional<Moment> at_break;
};

// Runs c with a break requested at its break_at-th break test (0: none). Each break test is
// seen through the resize handler: a resize request kept pending makes every break test call
// it once (with redirected streams the program draws nothing and sets no handler of its own),
// and a break requested there is taken by the same break test.
BreakRun run_with_break_at(const sample::SampleRun& c, long break_at) {
  MemoryFileSystem files;
  lay_files(files, c.files);
  FakeHost host(files, c.input);
  RunControl control;
  BreakRun run;
  auto results_now = [&] {
    std::vector<std::optional<std::string>> now;
    for (const auto& result : c.results) now.push_back(file_of(files, result.first));
    return now;
  };
  control.set_resize_handler([&] {
    ++run.break_tests;
    if (run.break_tests == break_at) {
      Moment moment{host.output, files.is_open("C:\\FLIST.DAT"), false, results_now()};
      for (const auto& [path, contents] : c.files) {
        if (path.ends_with(".TXT") && files.is_open(full_path(path))) moment.data_open = true;
      }
      run.at_break = moment;
      control.events().request_break();
    } else {
      control.events().request_resize();
    }
  });
  control.events().request_resize();
  run.status = run_program(host, control, std::chrono::milliseconds(0));
  run.output = host.output;
  run.results = results_now();
  run.open_handles = files.open_handle_count();
  return run;
}

// A result file as a break may leave it: not made yet, or the clean run's lines up to a line
// end (possibly none).
::testing::AssertionResult whole_lines_of(const std::optional<std::string>& got,
                                          const std::optional<std::string>& clean) {
  if (!got) return ::testing::AssertionSuccess();
  if (!clean || !clean->starts_with(*got)) {
    return ::testing::AssertionFailure() << "not a beginning of the clean result: " << *got;
  }
  if (!got->empty() && !got->ends_with("\r\n")) {
    return ::testing::AssertionFailure()
           << "ends inside a line: ..."
           << got->substr(got->size() - std::min<std::size_t>(got->size(), 40));
  }
  return ::testing::AssertionSuccess();
}

// Where the break test stands between the driver's steps, told by what the run had done: the
// output so far, whether the list file is open, and the two result files absent or whole.
// Steps that leave the same marks are seen as one, with a break test after each.
struct Step {
  const char* after;
  std::string output;
  bool list_open;
  bool first_result, second_result;  // made and whole
  int break_tests = 1;               // at least
};

TEST(BreakInProcess, EveryBreakTestEndsTheRunWithTheBreakEndAndWholeResultLines) {
  const sample::SampleRun c = sample::sample_runs().front();  // two data files, Enter alone
  ASSERT_EQ(c.results.size(), 2u);
  const BreakRun clean = run_with_break_at(c, 0);
  ASSERT_EQ(clean.status, 0);
  ASSERT_TRUE(sample::same_transcript(clean.output, c.output)) << clean.output;
  ASSERT_GT(clean.break_tests, 0);

  const std::string banner_lines = sample::kBanner.substr(0, sample::kBanner.find(" DATE"));
  const std::string prompts = sample::kBanner + sample::kPromptsWithDefaults;
  const std::string first_prompt = sample::kBanner + " ENTER CHOICE [ 2 ] ? \r\n\r\n";
  const std::string both_echoed = prompts + " ABC\r\n XYZ\r\n";
  const std::vector<Step> steps = {
      {"the screen clear", "", false, false, false},
      {"the banner", banner_lines, false, false, false},
      {"the menu", sample::kBanner, false, false, false},
      {"the first prompt", first_prompt, false, false, false},
      {"the second prompt", prompts, false, false, false},
      {"the list's open and the first name's read", prompts, true, false, false, 2},
      {"the first name's echo", prompts + " ABC\r\n", true, false, false},
      // The second name's read shows nothing new.
      {"the first conversion and the second name's read", prompts + " ABC\r\n", true, true, false,
       2},
      {"the second name's echo", both_echoed, true, true, false},
      {"the second conversion", both_echoed, true, true, true},
      {"the list's close", both_echoed, false, true, true},
      {"the finish", both_echoed + "\r\n FINISHED\r\n\r\n", false, true, true},
      {"the closing pause", c.output, false, true, true},
  };
  std::vector<int> step_seen(steps.size(), 0);

  std::size_t last_output = 0;
  for (long k = 1; k <= clean.break_tests; ++k) {
    SCOPED_TRACE("break at break test " + std::to_string(k) + " of " +
                 std::to_string(clean.break_tests));
    const BreakRun run = run_with_break_at(c, k);
    ASSERT_TRUE(run.at_break.has_value()) << "the run made fewer break tests than before";
    const Moment& moment = *run.at_break;
    // The break end: "*Break*" at the cursor, nothing else written after the break test, the
    // status unchanged, every file closed with the lines written so far.
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, moment.output + "*Break*");
    EXPECT_TRUE(clean.output.starts_with(moment.output)) << moment.output;
    EXPECT_GE(moment.output.size(), last_output) << "the output went back";
    last_output = moment.output.size();
    EXPECT_EQ(run.open_handles, 0u) << "a file was left open";
    for (std::size_t i = 0; i < c.results.size(); ++i) {
      EXPECT_TRUE(whole_lines_of(run.results[i], clean.results[i])) << c.results[i].first;
    }
    if (!moment.data_open) {
      for (std::size_t s = 0; s < steps.size(); ++s) {
        if (moment.output == steps[s].output && moment.list_open == steps[s].list_open &&
            (moment.results[0] == clean.results[0]) == steps[s].first_result &&
            (moment.results[1] == clean.results[1]) == steps[s].second_result &&
            (steps[s].first_result || !moment.results[0]) &&
            (steps[s].second_result || !moment.results[1])) {
          ++step_seen[s];
        }
      }
    }
    if (::testing::Test::HasFailure()) break;  // the first k that fails tells it
  }
  for (std::size_t s = 0; s < steps.size(); ++s) {
    EXPECT_GE(step_seen[s], steps[s].break_tests) << "break tests right after " << steps[s].after;
  }

  // One more than the run makes: the normal run.
  const BreakRun past = run_with_break_at(c, clean.break_tests + 1);
  EXPECT_FALSE(past.at_break.has_value());
  EXPECT_EQ(past.output, clean.output);
  EXPECT_EQ(past.results, clean.results);
}

// ---- The host's processors as the threads of a big file's scan.

// The data file's reads at offsets made by threads other than the program's, held until as
// many such threads as expected read at once: so that every scanning thread the run starts is
// seen, however the system schedules them, before any of them goes on.
class ScannerGate {
 public:
  ScannerGate(std::thread::id program_thread, std::size_t expected)
      : program_thread_(program_thread), expected_(expected) {}

  void arrive() {
    if (std::this_thread::get_id() == program_thread_) return;
    std::unique_lock<std::mutex> lock(mutex_);
    readers_.insert(std::this_thread::get_id());
    all_there_.notify_all();
    if (timed_out_) return;
    // Only a run that starts too few threads waits this long, and then fails.
    if (!all_there_.wait_for(lock, std::chrono::seconds(60),
                             [&] { return readers_.size() >= expected_; })) {
      timed_out_ = true;
    }
  }
  std::size_t readers() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return readers_.size();
  }

 private:
  const std::thread::id program_thread_;
  const std::size_t expected_;
  std::mutex mutex_;
  std::condition_variable all_there_;
  std::set<std::thread::id> readers_;
  bool timed_out_ = false;
};

class GatedFiles : public ForwardingFileSystem {
 public:
  GatedFiles(FileSystem& files, ScannerGate& gate) : ForwardingFileSystem(files), gate_(gate) {}
  FsIoResult read_at(int handle, std::uint64_t offset, std::span<std::byte> buffer) override {
    gate_.arrive();
    return ForwardingFileSystem::read_at(handle, offset, buffer);
  }

 private:
  ScannerGate& gate_;
};

class GatedHost : public FakeHost {
 public:
  GatedHost(MemoryFileSystem& files, std::string input, ScannerGate& gate)
      : FakeHost(files, std::move(input)), gate_(gate) {}
  std::unique_ptr<FileSystem> root_file_system() override {
    return std::make_unique<GatedFiles>(files_, gate_);
  }

 private:
  ScannerGate& gate_;
};

struct ProcessorCase {
  const char* name;
  unsigned processors;
  std::size_t scanners;  // the threads other than the program's that read the data file
};

void PrintTo(const ProcessorCase& c, std::ostream* out) { *out << c.name; }

class ProcessorsInProcess : public ::testing::TestWithParam<ProcessorCase> {};

TEST_P(ProcessorsInProcess, AreTheThreadsThatScanABigDataFile) {
  const ProcessorCase& c = GetParam();
  // Past the size from which a data file is scanned by threads: 33 MiB of one line.
  const std::string line = "20060101,1\n";
  std::string data;
  const std::size_t lines = (33u << 20) / line.size() + 1;
  data.reserve(lines * line.size());
  for (std::size_t i = 0; i < lines; ++i) data += line;
  MemoryFileSystem files;
  files.set_file("C:\\FLIST.DAT", "ABC\r\n");
  files.set_file("C:\\MORVIK\\ABC.TXT", std::move(data));
  ScannerGate gate(std::this_thread::get_id(), c.scanners);
  GatedHost host(files, "\n\n\n", gate);
  host.set_usable_processors(c.processors);
  RunControl control;

  const int status = run_program(host, control, std::chrono::milliseconds(0));

  EXPECT_EQ(status, 0) << host.output;
  EXPECT_EQ(gate.readers(), c.scanners);
  std::string expected;
  for (int i = 0; i < 600; ++i) expected += "01/01/2006, 1\r\n";
  EXPECT_TRUE(files.contents("C:\\MORVIK\\ABC.CSV") == expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProcessorsInProcess,
                         ::testing::Values(ProcessorCase{"One", 1, 0}, ProcessorCase{"Two", 2, 2},
                                           ProcessorCase{"Five", 5, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace morvik::testing
