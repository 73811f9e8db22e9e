// Whole runs of the program inside the test, on the in-memory file system and a fake console
// or redirected streams, with the k-th allocation of the run failing, for every k from 1 to the
// run's total. Whatever allocation fails, the run ends either normally, as without the failure,
// or with a numbered report (Out of memory or Out of string space, or the run's own error),
// every result file holds its old content, a prefix of its new content that ends on a line or
// its whole new content, no file is left open, the console is given back with its keyboard
// stopped, and after a report on the console the key is waited for once.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "app/program.h"
#include "platform/host.h"
#include "runtime/memory_reserve.h"
#include "runtime/run_control.h"
#include "support/console_fakes.h"
#include "support/counting_allocator.h"
#include "support/fake_host.h"
#include "support/memory_file_system.h"

namespace morvik::testing {
namespace {

// ---- Fakes of the host whose own work is not counted: only what the tool allocates is.

class UncountedFiles : public FileSystem {
 public:
  explicit UncountedFiles(MemoryFileSystem& files) : files_(files) {}
  FsOpenResult open_input(const std::string& path, std::span<const FileIdentity> held) override {
    NotCounted n;
    return files_.open_input(path, held);
  }
  FsOpenResult open_output(const std::string& path, std::span<const FileIdentity> held) override {
    NotCounted n;
    return files_.open_output(path, held);
  }
  FsIoResult read(int handle, std::span<std::byte> buffer) override {
    NotCounted n;
    return files_.read(handle, buffer);
  }
  FsIoResult read_at(int handle, std::uint64_t offset, std::span<std::byte> buffer) override {
    NotCounted n;
    return files_.read_at(handle, offset, buffer);
  }
  FsIoResult write(int handle, std::span<const std::byte> bytes) override {
    NotCounted n;
    return files_.write(handle, bytes);
  }
  FsFailure truncate(int handle) override {
    NotCounted n;
    return files_.truncate(handle);
  }
  FsFailure cut_back(int handle, std::uint64_t length) override {
    NotCounted n;
    return files_.cut_back(handle, length);
  }
  FsFailure seek(int handle, std::uint64_t offset) override {
    NotCounted n;
    return files_.seek(handle, offset);
  }
  FsFailure close(int handle) override {
    NotCounted n;
    return files_.close(handle);
  }
  std::optional<FileIdentity> identity(const std::string& path) override {
    NotCounted n;
    return files_.identity(path);
  }

 private:
  MemoryFileSystem& files_;
};

class UncountedDevices : public DeviceControl {
 public:
  explicit UncountedDevices(MemoryFileSystem& files) : files_(files) {}
  bool is_character_device(int handle) override {
    NotCounted n;
    return files_.is_character_device(handle);
  }
  bool set_raw(int handle) override {
    NotCounted n;
    return files_.set_raw(handle);
  }

 private:
  MemoryFileSystem& files_;
};

class UncountedBytes : public ByteSource {
 public:
  explicit UncountedBytes(const std::string& text) : bytes_(text) {}
  ByteRead read() override {
    NotCounted n;
    return bytes_.read();
  }

 private:
  TextBytes bytes_;
};

class UncountedSink : public ByteSink {
 public:
  explicit UncountedSink(std::string& into) : into_(into) {}
  bool write(std::string_view bytes) override {
    NotCounted n;
    into_.append(bytes);
    return true;
  }

 private:
  std::string& into_;
};

// The terminal's screen as the painter draws it, a grid of cells big enough for every size the
// session takes.
class GridPainter : public TerminalPainter {
 public:
  static constexpr int most_rows = 40, most_columns = 120;
  GridPainter() : cells_(most_rows * most_columns, ' ') {}
  void size(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
  }
  void move(int row, int column) override {
    row_ = row;
    column_ = column;
  }
  void glyph(std::uint8_t code) override {
    if (row_ >= 1 && row_ <= rows_ && column_ >= 1 && column_ <= columns_) {
      cells_[(row_ - 1) * most_columns + column_ - 1] = static_cast<char>(code);
    }
    if (column_ < columns_) ++column_;
  }
  void scroll_up(int top, int bottom) override {
    for (int r = top; r < bottom; ++r) {
      for (int c = 0; c < most_columns; ++c) {
        cells_[(r - 1) * most_columns + c] = cells_[r * most_columns + c];
      }
    }
    erase_row(bottom);
  }
  void erase_all() override {
    for (int r = 1; r <= most_rows; ++r) erase_row(r);
  }
  void erase_row(int row) override {
    for (int c = 0; c < most_columns; ++c) cells_[(row - 1) * most_columns + c] = ' ';
  }
  void reverse(bool) override {}
  void cursor_visible(bool) override {}
  void cursor_shape(CursorShape) override {}
  void bell() override {}
  void flush() override {}

  // The rows of the screen side by side at full width, so that a wrapped line reads on.
  std::string text() const {
    NotCounted n;
    std::string all;
    for (int r = 0; r < rows_; ++r) all.append(&cells_[r * most_columns], columns_);
    return all;
  }

 private:
  std::string cells_;
  int rows_ = 25, columns_ = 80;
  int row_ = 1, column_ = 1;
};

// What the console session and its keyboard saw, kept by the test beyond the run.
struct SessionRecord {
  GridPainter painter;
  bool started = false;
  bool given_back = false;  // by restore or give_back, and not taken again
  bool keyboard_started = false;
  bool keyboard_stopped = false;
  int key_waits = 0;     // final key waits
  int key_reads = 0;     // waits of line entry
  bool resized = false;  // the window changed size during the run
  RunEvents* events = nullptr;
  bool resize_at_first_key = false;
  bool stop_at_second_key = false;
};

// The keyboard: an Enter whenever line entry waits for a key. As the case asks, at line
// entry's first wait the window changes size, at its second the user stops the run and
// continues it, so that the resize and the stop run their allocations too.
class EnterKeys : public KeyboardMonitor {
 public:
  explicit EnterKeys(SessionRecord& record) : record_(record) {}
  ~EnterKeys() override { record_.keyboard_stopped = true; }
  std::optional<Keystroke> take() override {
    NotCounted n;
    if (waiting_.empty()) return std::nullopt;
    const Keystroke key = waiting_.front();
    waiting_.pop_front();
    return key;
  }
  bool wait(std::chrono::milliseconds) override {
    NotCounted n;
    if (!waiting_.empty()) return true;
    ++record_.key_reads;
    if (record_.key_reads > 50) throw std::runtime_error("line entry waited for ever");
    if (record_.key_reads == 1 && record_.resize_at_first_key) {
      record_.resized = true;
      record_.events->request_resize();
    }
    if (record_.key_reads == 2 && record_.stop_at_second_key) {
      record_.events->request_stop(SIGTSTP);
      record_.events->request_continue();
    }
    waiting_.push_back(Keystroke{13, 0x1C});
    return true;
  }
  void discard() override {
    NotCounted n;
    waiting_.clear();
  }
  bool wait_for_key_press(const std::function<bool()>& cancelled) override {
    ++record_.key_waits;
    return !cancelled();
  }
  void stop() override { record_.keyboard_stopped = true; }

 private:
  SessionRecord& record_;
  std::deque<Keystroke> waiting_;
};

class FakeSession : public ConsoleSession {
 public:
  explicit FakeSession(SessionRecord& record) : record_(record) {}
  int columns() const override { return record_.resized ? 100 : 80; }
  int rows() const override { return record_.resized ? 30 : 25; }
  TerminalPainter& painter() override { return record_.painter; }
  void start() override {
    record_.started = true;
    record_.given_back = false;
  }
  void update_size() override { record_.painter.size(rows(), columns()); }
  std::unique_ptr<KeyboardMonitor> start_keyboard(RunEvents& events) override {
    record_.events = &events;
    auto keys = std::make_unique<EnterKeys>(record_);
    record_.keyboard_started = true;
    return keys;
  }
  void restore() override { record_.given_back = true; }
  bool in_background() override { return false; }
  void give_back() override { record_.given_back = true; }
  void take_back() override { record_.given_back = false; }

 private:
  SessionRecord& record_;
};

// The shared fake host, with the host's own work left out of the count.
class UncountedHost : public FakeHost {
 public:
  UncountedHost(MemoryFileSystem& files, SessionRecord* session, std::string answers)
      : FakeHost(files, std::move(answers)) {
    if (session != nullptr) {
      set_console_session([session] { return std::make_unique<FakeSession>(*session); });
    }
    set_usable_processors(2);
  }

  std::unique_ptr<FileSystem> root_file_system() override {
    return std::make_unique<UncountedFiles>(files_);
  }
  std::unique_ptr<DeviceControl> device_control() override {
    return std::make_unique<UncountedDevices>(files_);
  }
  std::unique_ptr<ByteSource> standard_input() override {
    return std::make_unique<UncountedBytes>(input_);
  }
  std::unique_ptr<ByteSink> standard_output() override {
    return std::make_unique<UncountedSink>(output);
  }
  void write_standard_output_now(std::string_view text) noexcept override {
    NotCounted n;
    written_now.append(text);
  }
  void stop_process(int signal_number) override {
    NotCounted n;
    FakeHost::stop_process(signal_number);
  }
};

// ---- The runs.

struct Case {
  const char* name;
  bool console;
  std::string list;
  std::map<std::string, std::string> files;  // full path, contents, before the run
  std::vector<std::string> results;          // the result files to look at
  bool resize = false;                       // the window changes size at the first prompt
  bool stop = false;                         // a stop and a continue at the second prompt
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

struct RunRecord {
  int status = 0;
  std::string output;  // the screen, or the redirected output
  std::string written_now;
  std::map<std::string, std::optional<std::string>> results;
  std::size_t open_handles = 0;
  SessionRecord session;
  long allocations = 0;
};

// One run of c with the fail_at-th allocation failing (0: none); the record lives on the heap
// of the test, made before counting starts.
std::unique_ptr<RunRecord> run_case(const Case& c, long fail_at) {
  auto run = std::make_unique<RunRecord>();
  run->session.resize_at_first_key = c.resize;
  run->session.stop_at_second_key = c.stop;
  MemoryFileSystem files;
  files.set_file("C:\\FLIST.DAT", c.list);
  for (const auto& [path, contents] : c.files) files.set_file(path, contents);
  UncountedHost host(files, c.console ? &run->session : nullptr, std::string(20, '\n'));
  host.output.reserve(1 << 16);
  RunControl control;
  {
    // As the program's entry holds it.
    MemoryReserve reserve(4, 8 * 1024);
    start_counting(fail_at);
    run->status = run_program(host, control, std::chrono::milliseconds(0));
    run->allocations = stop_counting();
  }
  run->output = c.console ? run->session.painter.text() : host.output;
  run->written_now = host.written_now;
  for (const std::string& path : c.results) {
    run->results[path] = files.exists(path) ? std::optional(files.contents(path)) : std::nullopt;
  }
  run->open_handles = files.open_handle_count();
  return run;
}

const std::regex& report_line() {
  static const std::regex pattern(
      "(Out of memory|Out of string space|File not found) in line No line number in module "
      "MORVIK11 at address [0-9A-F]{4}:[0-9A-F]{4}");
  return pattern;
}

// Whether a result file is in one of the states a failing run may leave it in.
bool allowed_result(const std::optional<std::string>& got, const std::optional<std::string>& old,
                    const std::optional<std::string>& whole) {
  if (got == old || got == whole) return true;
  if (!got || !whole) return false;
  if (got->size() > whole->size() || whole->compare(0, got->size(), *got) != 0) return false;
  return got->empty() || got->ends_with("\r\n");
}

class MemoryRun : public ::testing::TestWithParam<Case> {};

TEST_P(MemoryRun, EveryFailingAllocationEndsInAReportOrTheNormalEnd) {
  const Case& c = GetParam();
  const std::unique_ptr<RunRecord> clean = run_case(c, 0);
  ASSERT_GT(clean->allocations, 0);
  RecordProperty("allocations", std::to_string(clean->allocations));
  ASSERT_EQ(clean->open_handles, 0u);
  ASSERT_TRUE(clean->written_now.empty()) << clean->written_now;
  const bool clean_report = std::regex_search(clean->output, report_line());
  ASSERT_EQ(clean_report, clean->status == 255) << clean->output;

  int reported = 0;
  for (long k = 1; k <= clean->allocations; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(clean->allocations) +
                 " failing");
    const std::unique_ptr<RunRecord> run = run_case(c, k);
    std::smatch report;
    const bool on_screen = std::regex_search(run->output, report, report_line());
    const bool written_now = std::regex_search(run->written_now, report_line());
    if (run->status == 0) {
      // The failure was met and passed over (a thread that could not be had, say): the run is
      // the normal one.
      EXPECT_EQ(run->output, clean->output);
      EXPECT_TRUE(run->written_now.empty()) << run->written_now;
      for (const std::string& path : c.results) EXPECT_EQ(run->results[path], clean->results[path]);
    } else {
      EXPECT_EQ(run->status, 255);
      EXPECT_TRUE(on_screen || written_now) << "no numbered report; the output:\n"
                                            << run->output << "\nwritten at once:\n"
                                            << run->written_now;
      ++reported;
      // On the console (set up as far as its keyboard) the report is drawn on the screen, also
      // when it had to be written without memory of its own, so that what follows it comes
      // below it.
      if (c.console && run->session.keyboard_started) {
        EXPECT_TRUE(on_screen) << "the report is not on the screen; written at once:\n"
                               << run->written_now;
      }
      // After a report on the console comes the key wait, once, below the report.
      if (c.console && run->session.keyboard_started && on_screen) {
        EXPECT_EQ(run->session.key_waits, 1);
        EXPECT_NE(report.suffix().str().find("Hit any key to return to system"), std::string::npos)
            << run->output;
      }
      for (const std::string& path : c.results) {
        const auto old = c.files.count(path) ? std::optional(c.files.at(path)) : std::nullopt;
        EXPECT_TRUE(allowed_result(run->results[path], old, clean->results[path]))
            << path << " holds:\n"
            << run->results[path].value_or("(no file)");
      }
    }
    EXPECT_EQ(run->open_handles, 0u) << "a file was left open";
    if (c.console && run->session.started) {
      EXPECT_TRUE(run->session.given_back) << "the console was not given back";
    }
    if (run->session.keyboard_started) {
      EXPECT_TRUE(run->session.keyboard_stopped) << "the keyboard was not stopped";
    }
    if (::testing::Test::HasFailure()) break;  // the first k that fails tells it
  }
  EXPECT_GT(reported, 0);
}

const std::string kData = "20060101,1\n20060102,2\n20060103,3\n";

INSTANTIATE_TEST_SUITE_P(
    Runs, MemoryRun,
    ::testing::Values(
        // Both prompts answered with Enter, two files, the first with an old result.
        Case{"RedirectedTwoFiles",
             false,
             "ABC\r\nDEF\r\n",
             {{"C:\\MORVIK\\ABC.TXT", kData},
              {"C:\\MORVIK\\DEF.TXT", kData},
              {"C:\\MORVIK\\ABC.CSV", "old result\r\n"}},
             {"C:\\MORVIK\\ABC.CSV", "C:\\MORVIK\\DEF.CSV"}},
        Case{"ConsoleTwoFiles",
             true,
             "ABC\r\nDEF\r\n",
             {{"C:\\MORVIK\\ABC.TXT", kData},
              {"C:\\MORVIK\\DEF.TXT", kData},
              {"C:\\MORVIK\\ABC.CSV", "old result\r\n"}},
             {"C:\\MORVIK\\ABC.CSV", "C:\\MORVIK\\DEF.CSV"}},
        // A stop and a continue at the second prompt: the terminal given back and taken again.
        Case{"ConsoleStoppedAndContinued",
             true,
             "ABC\r\nDEF\r\n",
             {{"C:\\MORVIK\\ABC.TXT", kData}, {"C:\\MORVIK\\ABC.CSV", "old result\r\n"}},
             {"C:\\MORVIK\\ABC.CSV", "C:\\MORVIK\\DEF.CSV"},
             false,
             true},
        // The second data file is missing: the run's own report, then the key wait.
        Case{"ConsoleMissingDataFile",
             true,
             "ABC\r\nGHI\r\n",
             {{"C:\\MORVIK\\ABC.TXT", kData}},
             {"C:\\MORVIK\\ABC.CSV", "C:\\MORVIK\\GHI.CSV"}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The window changes size at the first prompt: whichever allocation of the screen model's
// resize fails, its cells and its record of what the terminal shows keep one size.
INSTANTIATE_TEST_SUITE_P(Resized, MemoryRun,
                         ::testing::Values(Case{"ConsoleResized",
                                                true,
                                                "ABC\r\n",
                                                {{"C:\\MORVIK\\ABC.TXT", kData}},
                                                {"C:\\MORVIK\\ABC.CSV"},
                                                true,
                                                false}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace morvik::testing
