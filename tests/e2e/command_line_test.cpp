// --help, -h and --version, run as a user types them: with redirected streams and on a
// terminal. Each answers on standard output and ends at once with status 0, in a folder holding
// a list file and a data file that must stay exactly as they were; standard input stays open
// with nothing on it, so a run that waited for a key would fail by its timeout. Any other
// option is refused with one line on standard error and status 2, reading and writing nothing.
// Every other argument leaves the run as it is without arguments. The command lines are those
// of help_and_version.h, which the Windows tests run too.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "e2e/help_and_version.h"
#include "support/linux/pty_session.h"
#include "support/linux/tool_run.h"
#include "support/scratch_dir.h"

namespace morvik::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string kVersionLine = std::string("morvik-convert ") + MORVIK_VERSION + "\n";

// A folder the tool would convert: FLIST.DAT naming ABC, and MORVIK/ABC.TXT.
void write_convertible_folder(const ScratchDir& dir) {
  dir.write("FLIST.DAT", "ABC\r\n");
  dir.write("MORVIK/ABC.TXT", "20060101,1\n20060102,2\n20060103,3\n");
}

// Every file and folder below root with its kind, size, change time and contents.
std::map<std::string, std::string> snapshot(const std::filesystem::path& root) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    struct stat st {};
    lstat(entry.path().c_str(), &st);
    std::string state =
        std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
        std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " " +
        std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
    if (entry.is_regular_file()) state += " " + read_file(entry.path());
    entries[std::filesystem::relative(entry.path(), root).string()] = state;
  }
  return entries;
}

// A run with the arguments, its standard output and error read; a run still going after ten
// seconds is killed. Without input, standard input is a pipe held open with nothing on it; with
// input_file, it is that file.
RunResult run_with_arguments(const std::filesystem::path& folder,
                             const std::vector<std::string>& arguments,
                             std::optional<std::string> input = std::nullopt,
                             const std::filesystem::path& input_file = {}) {
  ToolRun run;
  run.arguments = arguments;
  run.input = std::move(input);
  run.input_file = input_file;
  run.capture_errors = true;
  run.timeout = std::chrono::seconds(10);
  return run_tool(folder, run);
}

void expect_help(const std::string& text) {
  EXPECT_THAT(text, StartsWith("Usage: morvik-convert\n"));
  EXPECT_THAT(text, HasSubstr("FLIST.DAT"));
  EXPECT_THAT(text, HasSubstr("no other options"));
  EXPECT_THAT(text, HasSubstr("MORVIK/<name>.TXT"));
  EXPECT_THAT(text, HasSubstr("man morvik-convert"));
}

class CommandLineAnswer : public ::testing::TestWithParam<answers::AnswerCase> {};

TEST_P(CommandLineAnswer, WithRedirectedStreamsAnswersAndTouchesNothing) {
  const answers::AnswerCase& c = GetParam();
  ScratchDir dir;
  write_convertible_folder(dir);
  const auto before = snapshot(dir.path());

  const RunResult run = run_with_arguments(dir.path(), c.arguments);

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors, "");
  // Plain lines: no CR, no escape sequence (so no screen clear).
  EXPECT_EQ(run.output.find_first_of("\r\x1b"), std::string::npos) << run.output;
  if (c.help) {
    expect_help(run.output);
  } else {
    EXPECT_EQ(run.output, kVersionLine);
  }
  EXPECT_EQ(snapshot(dir.path()), before);
  EXPECT_FALSE(dir.exists("MORVIK/ABC.CSV"));
}

TEST_P(CommandLineAnswer, OnATerminalNeitherClearsNorWaitsNorChangesTheModes) {
  const answers::AnswerCase& c = GetParam();
  ScratchDir dir;
  write_convertible_folder(dir);
  const auto before = snapshot(dir.path());
  // The help as it reads from a pipe, to compare with the screen.
  const std::string piped = run_with_arguments(dir.path(), c.arguments).output;

  PtySession::Options options;
  options.arguments = c.arguments;
  PtySession session(dir.path(), options);
  // No key is typed: the answer must end by itself.
  EXPECT_EQ(session.wait_exit(std::chrono::seconds(5)), 0) << session.screen_dump();

  // The text from row 1 on, nothing else: the terminal adds the CR to each line end.
  std::string on_screen = session.raw_output();
  std::string expected;
  for (char ch : piped) expected += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  EXPECT_EQ(on_screen, expected);
  EXPECT_EQ(on_screen.find('\x1b'), std::string::npos) << "an escape sequence was sent";
  EXPECT_EQ(session.row(1),
            c.help ? "Usage: morvik-convert" : kVersionLine.substr(0, kVersionLine.size() - 1));
  const termios now = session.slave_modes();
  const termios& start = session.initial_modes();
  EXPECT_EQ(now.c_lflag, start.c_lflag);
  EXPECT_EQ(now.c_iflag, start.c_iflag);
  EXPECT_EQ(now.c_oflag, start.c_oflag);
  EXPECT_EQ(snapshot(dir.path()), before);
}

// The cases that hold on Linux.
template <typename Case>
std::vector<Case> on_linux(std::vector<Case> cases) {
  std::erase_if(cases, [](const Case& c) { return !answers::holds_on(c.systems, false); });
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLineAnswer,
                         ::testing::ValuesIn(on_linux(answers::answer_cases())),
                         [](const auto& info) { return std::string(info.param.name); });

// A FIFO below a folder with bytes in it, held open for reading and writing by the test: a
// process that read from it would take bytes away, which unread() tells.
class HeldFifo {
 public:
  HeldFifo(const std::filesystem::path& path, const std::string& bytes) : path_(path) {
    std::filesystem::create_directories(path.parent_path());
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
    fd_ = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(fd_, 0) << path;
    EXPECT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  ~HeldFifo() {
    if (fd_ >= 0) close(fd_);
  }
  HeldFifo(const HeldFifo&) = delete;
  HeldFifo& operator=(const HeldFifo&) = delete;
  // The bytes still in the FIFO (taking them).
  std::string unread() {
    std::string bytes;
    char buffer[256];
    for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
    return bytes;
  }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

class CommandLineRefusal : public ::testing::TestWithParam<answers::RefusedCase> {};

// The list, the data file and standard input are FIFOs holding bytes, which must all be there
// after the run; an old result file keeps its bytes and its times.
TEST_P(CommandLineRefusal, GivesTheUsageLineAndStatusTwoReadingAndWritingNothing) {
  const answers::RefusedCase& c = GetParam();
  ScratchDir dir;
  ScratchDir elsewhere;
  HeldFifo list(dir / "FLIST.DAT", "ABC\r\n");
  HeldFifo data(dir / "MORVIK/ABC.TXT", "20060101,1\n");
  HeldFifo input(elsewhere / "input", "1\n2\n\n");
  dir.write("MORVIK/ABC.CSV", "old result\r\n");
  const auto before = snapshot(dir.path());

  const RunResult run =
      run_with_arguments(dir.path(), c.arguments, std::nullopt, elsewhere / "input");

  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.errors, "morvik-convert: unknown option '" + c.refused +
                            "'; usage: morvik-convert [-h | --help | --version]\n");
  EXPECT_EQ(list.unread(), "ABC\r\n");
  EXPECT_EQ(data.unread(), "20060101,1\n");
  EXPECT_EQ(input.unread(), "1\n2\n\n");
  EXPECT_EQ(snapshot(dir.path()), before);
  EXPECT_EQ(dir.read("MORVIK/ABC.CSV"), "old result\r\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLineRefusal,
                         ::testing::ValuesIn(on_linux(answers::refused_cases())),
                         [](const auto& info) { return std::string(info.param.name); });

// On a terminal the line is all that appears: no screen clear, the modes as they were.
TEST(CommandLine, ARefusalOnATerminalWritesOnlyItsLine) {
  ScratchDir dir;
  write_convertible_folder(dir);
  const auto before = snapshot(dir.path());
  PtySession::Options options;
  options.arguments = {"-x"};
  PtySession session(dir.path(), options);
  EXPECT_EQ(session.wait_exit(std::chrono::seconds(5)), 2) << session.screen_dump();
  EXPECT_EQ(session.raw_output(),
            "morvik-convert: unknown option '-x'; usage: morvik-convert [-h | --help | "
            "--version]\r\n");
  const termios now = session.slave_modes();
  EXPECT_EQ(now.c_lflag, session.initial_modes().c_lflag);
  EXPECT_EQ(now.c_iflag, session.initial_modes().c_iflag);
  EXPECT_EQ(snapshot(dir.path()), before);
}

TEST(CommandLine, OnATerminalWithOutputRedirectedTheAnswerGoesToTheFileOnly) {
  ScratchDir dir;
  write_convertible_folder(dir);
  ScratchDir elsewhere;  // the output file lies outside the folder that must stay unchanged
  const auto before = snapshot(dir.path());
  PtySession::Options options;
  options.arguments = {"--version"};
  options.redirect_stdout_to_file = true;
  options.stdout_file = elsewhere / "out.txt";
  PtySession session(dir.path(), options);
  EXPECT_EQ(session.wait_exit(std::chrono::seconds(5)), 0) << session.screen_dump();
  EXPECT_EQ(read_file(elsewhere / "out.txt"), kVersionLine);
  EXPECT_EQ(session.raw_output(), "");
  EXPECT_EQ(snapshot(dir.path()), before);
}

TEST(CommandLine, EveryOtherArgumentLeavesTheRunAsItIsWithoutArguments) {
  ScratchDir plain;
  write_convertible_folder(plain);
  const RunResult reference = run_with_arguments(plain.path(), {}, "1\n2\n\n");
  ASSERT_EQ(reference.status, 0);
  ASSERT_THAT(reference.output, StartsWith("  CONVERT MORVIK v1.1\r\n"));
  const std::string result = plain.read("MORVIK/ABC.CSV");
  ASSERT_EQ(result, "20060102,2\r\n20060103,3\r\n");

  // "/" begins no option on Linux: "/?" and "/help" are ordinary arguments there.
  const std::vector<std::vector<std::string>> ignored = {{"help"},
                                                         {"--", "--help"},
                                                         {"FLIST.DAT", "--", "--version"},
                                                         {""},
                                                         {"--", "-x"},
                                                         {"/?"},
                                                         {"/help", "ABC"},
                                                         {"C:\\x"}};
  for (const auto& arguments : ignored) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    ScratchDir dir;
    write_convertible_folder(dir);
    const RunResult run = run_with_arguments(dir.path(), arguments, "1\n2\n\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, reference.output);
    EXPECT_EQ(run.errors, reference.errors);
    EXPECT_EQ(dir.read("MORVIK/ABC.CSV"), result);
  }
}

}  // namespace
}  // namespace morvik::testing
