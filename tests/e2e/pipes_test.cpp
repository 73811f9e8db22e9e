// Named pipes in place of the list file, a data file or a result file, run by the built tool
// with redirected streams and on a pseudo-terminal. Without the other end the tool waits, and
// the break, SIGTERM and SIGHUP end the wait at once; a result pipe that nobody reads is
// refused; with the other end the pipe is read or written like a file. Every run is bounded
// by a timeout, so a tool that hangs fails the test.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "e2e/sample_runs.h"
#include "e2e/terminal_support.h"
#include "support/linux/fault_process.h"
#include "support/pipe_signal.h"
#include "support/scratch_dir.h"

namespace morvik::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Keep dates and every line, then the closing pause.
const std::string kKeepAll = "1\n99999999\n\n";

std::string data_lines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    char line[48];
    std::snprintf(line, sizeof line, "2006%04d,%d.25,%d.30\n", i % 10000, i, i);
    text += line;
  }
  return text;
}

using sample::kept_unchanged;

// How long a run may take from the signal to its end. A sanitized tool checks its memory at
// the end, which takes longer.
std::chrono::milliseconds end_bound() { return tool_is_sanitized() ? 5s : 1s; }

void make_pipe(const fs::path& path) {
  fs::create_directories(path.parent_path());
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
}

// Closes a descriptor the test holds when the case is over.
struct HeldFd {
  int fd = -1;
  ~HeldFd() {
    if (fd >= 0) ::close(fd);
  }
};

// ---- Waits that only a key or a signal ends.

struct WaitCase {
  const char* name;
  // Lays out the folder and, once the tool runs, brings it to its wait; may keep the other end
  // of a pipe in held.
  std::function<void(const ScratchDir&, HeldFd&held)> before, after_start;
};

const std::vector<WaitCase> kWaits = {
    {"ListPipeWithoutWriter",
     [](const ScratchDir& d, HeldFd&) {
       make_pipe(d / "FLIST.DAT");
       d.write("MORVIK/ABC.TXT", data_lines(10));
     },
     [](const ScratchDir&, HeldFd&) {}},
    {"DataPipeWithoutWriter",
     [](const ScratchDir& d, HeldFd&) {
       d.write("FLIST.DAT", "ABC\r\n");
       make_pipe(d / "MORVIK/ABC.TXT");
     },
     [](const ScratchDir&, HeldFd&) {}},
    {"DataPipeWhoseWriterStalls",
     [](const ScratchDir& d, HeldFd&) {
       d.write("FLIST.DAT", "ABC\r\n");
       make_pipe(d / "MORVIK/ABC.TXT");
     },
     [](const ScratchDir& d, HeldFd& held) {
       held.fd = open_pipe_writer(d / "MORVIK/ABC.TXT");
       ASSERT_GE(held.fd, 0);
       write_some(held.fd, data_lines(100));
     }},
    // The first pass reads a whole pipe; the second opens a new one that has no writer.
    {"DataPipeWithoutWriterInTheSecondPass",
     [](const ScratchDir& d, HeldFd&) {
       d.write("FLIST.DAT", "ABC\r\n");
       make_pipe(d / "MORVIK/ABC.TXT");
     },
     [](const ScratchDir& d, HeldFd&) {
       int fd = open_pipe_writer(d / "MORVIK/ABC.TXT");
       ASSERT_GE(fd, 0);
       make_pipe(d / "MORVIK/NEXT");
       fs::rename(d / "MORVIK/NEXT", d / "MORVIK/ABC.TXT");
       write_some(fd, data_lines(100));
       ::close(fd);
     }},
    // The reader opened the pipe but never reads: the pipe fills and the writes wait.
    {"ResultPipeWhoseReaderStalls",
     [](const ScratchDir& d, HeldFd& held) {
       d.write("FLIST.DAT", "ABC\r\n");
       d.write("MORVIK/ABC.TXT", data_lines(20000));
       make_pipe(d / "MORVIK/ABC.CSV");
       held.fd = ::open((d / "MORVIK/ABC.CSV").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
       ASSERT_GE(held.fd, 0);
     },
     [](const ScratchDir&, HeldFd&) {}},
};

struct SignalCase {
  const char* name;
  int signal_number;
};
const std::vector<SignalCase> kSignals = {{"Sigint", SIGINT},
                                          {"Sigterm", SIGTERM},
                                          {"Sighup", SIGHUP}};

class PipeWait : public ::testing::TestWithParam<std::tuple<WaitCase, SignalCase>> {
 protected:
  testing::PipeSignalIgnored pipe_signal_ignored_;
};

TEST_P(PipeWait, EndsAtOnceOnTheSignal) {
  const auto& [wait, sig] = GetParam();
  ScratchDir dir;
  HeldFd held;
  wait.before(dir, held);
  if (HasFatalFailure()) return;

  ToolProcess tool(dir.path());
  tool.write_input(kKeepAll);
  tool.close_input();
  wait.after_start(dir, held);
  if (HasFatalFailure()) return;
  std::string waits_in;
  ASSERT_TRUE(wait_until_asleep(tool.pid(), 20s, &waits_in)) << tool.output();

  tool.send_signal(sig.signal_number);
  ProcessEnd end = tool.wait(end_bound());
  const std::string output = tool.output();
  if (sig.signal_number == SIGINT) {
    EXPECT_TRUE(end.exited) << "killed by signal " << end.signal << " (it waited in " << waits_in
                            << ")";
    EXPECT_EQ(end.exit_status, 0);
    EXPECT_THAT(output, HasSubstr("*Break*"));
  } else {
    EXPECT_FALSE(end.exited) << "exit status " << end.exit_status;
    EXPECT_EQ(end.signal, sig.signal_number) << "(it waited in " << waits_in << ")";
    EXPECT_THAT(output, Not(HasSubstr("*Break*")));
  }
  EXPECT_THAT(output, Not(HasSubstr(" in line No line number")));
  EXPECT_THAT(output, Not(HasSubstr("FINISHED")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PipeWait, ::testing::Combine(::testing::ValuesIn(kWaits), ::testing::ValuesIn(kSignals)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
    });

// ---- A result pipe that nobody reads is refused, not waited on.

TEST(PipeWithoutReader, AsTheResultFileIsAPathFileAccessError) {
  ScratchDir dir;
  dir.write("FLIST.DAT", "ABC\r\n");
  dir.write("MORVIK/ABC.TXT", data_lines(10));
  make_pipe(dir / "MORVIK/ABC.CSV");
  ToolProcess tool(dir.path());
  tool.write_input(kKeepAll);
  tool.close_input();
  ProcessEnd end = tool.wait(20s);
  EXPECT_TRUE(end.exited) << "killed by signal " << end.signal;
  EXPECT_EQ(end.exit_status, 255);
  EXPECT_THAT(tool.output(),
              MatchesRegex("(.|\r|\n)*\r\nPath/File access error in line No line number in module "
                           "MORVIK11 at address [0-9A-F]{4}:[0-9A-F]{4}\r\n"))
      << tool.output();
}

// ---- With the other end, a pipe is a list, data or result file like any other.

TEST(PipesWithTheOtherEnd, AreReadAndWrittenLikeFiles) {
  struct Case {
    const char* name;
    bool list_pipe, data_pipe, result_pipe;
  };
  for (const Case& c : {Case{"list", true, false, false}, Case{"data", false, true, false},
                        Case{"result", false, false, true}, Case{"all", true, true, true}}) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string data = data_lines(70000);  // more than 65,536 lines, over many buffers
    const std::string list = "ABC\r\n";
    if (c.list_pipe) {
      make_pipe(dir / "FLIST.DAT");
    } else {
      dir.write("FLIST.DAT", list);
    }
    if (c.data_pipe) {
      make_pipe(dir / "MORVIK/ABC.TXT");
    } else {
      dir.write("MORVIK/ABC.TXT", data);
    }
    HeldFd reader;
    if (c.result_pipe) {
      make_pipe(dir / "MORVIK/ABC.CSV");
      reader.fd = ::open((dir / "MORVIK/ABC.CSV").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(reader.fd, 0);
      fcntl(reader.fd, F_SETFL, 0);
    }
    std::string result;
    std::thread reading([&] {
      if (!c.result_pipe) return;
      // A pipe without a writer reads as ended: wait for the tool to open it first.
      pollfd ready{reader.fd, POLLIN, 0};
      if (poll(&ready, 1, 20000) != 1) return;
      char chunk[65536];
      // Ends when the tool closes the pipe.
      for (ssize_t n; (n = ::read(reader.fd, chunk, sizeof chunk)) > 0;) result.append(chunk, n);
    });

    // Keep dates and the last 600 days (so the second pass skips over lines).
    ToolProcess tool(dir.path());
    tool.write_input("1\n\n\n");
    tool.close_input();
    if (c.list_pipe) {
      int fd = open_pipe_writer(dir / "FLIST.DAT");
      ASSERT_GE(fd, 0);
      write_some(fd, list);
      ::close(fd);
    }
    if (c.data_pipe) {
      // One writer for each pass, each on its own pipe (see the second-pass case above).
      int fd = open_pipe_writer(dir / "MORVIK/ABC.TXT");
      ASSERT_GE(fd, 0);
      make_pipe(dir / "MORVIK/NEXT");
      fs::rename(dir / "MORVIK/NEXT", dir / "MORVIK/ABC.TXT");
      write_some(fd, data);
      ::close(fd);
      fd = open_pipe_writer(dir / "MORVIK/ABC.TXT");
      ASSERT_GE(fd, 0);
      write_some(fd, data);
      ::close(fd);
    }
    ProcessEnd end = tool.wait(20s);
    reading.join();
    EXPECT_TRUE(end.exited) << "killed by signal " << end.signal;
    EXPECT_EQ(end.exit_status, 0) << tool.output();
    EXPECT_THAT(tool.output(), HasSubstr(" ABC\r\n"));
    EXPECT_THAT(tool.output(), HasSubstr(" FINISHED"));
    std::size_t start = data.size() - 1;  // the LF of the last line
    for (int lines = 0; lines < 600; ++lines) start = data.rfind('\n', start - 1);
    const std::string last_600 = kept_unchanged(data.substr(start + 1));
    if (!c.result_pipe) result = dir.read("MORVIK/ABC.CSV");
    EXPECT_EQ(result.size(), last_600.size());
    EXPECT_TRUE(result == last_600);
  }
}

// ---- On a terminal: Ctrl+C and SIGTERM end the wait, and the terminal is given back.

TEST(PipeWaitOnATerminal, EndsOnCtrlCAndOnSigtermWithTheTerminalGivenBack) {
  using namespace terminal;
  for (bool by_key : {true, false}) {
    SCOPED_TRACE(by_key ? "Ctrl+C" : "SIGTERM");
    ScratchDir dir;
    dir.write("FLIST.DAT", "ABC\r\n");
    make_pipe(dir / "MORVIK/ABC.TXT");
    PtySession s(dir.path(), {});
    ASSERT_TRUE(answer_first_prompt(s));
    s.type("\r");
    ASSERT_TRUE(s.wait_for_text(" ABC")) << s.screen_dump();
    ASSERT_TRUE(wait_until_asleep(s.pid(), 20s)) << s.screen_dump();
    if (by_key) {
      s.type(keys::ctrl('c'));
      ASSERT_TRUE(s.wait_for_text("*Break*", end_bound())) << s.screen_dump();
      ASSERT_TRUE(s.wait_for_text(kHitAnyKey)) << s.screen_dump();
      EXPECT_EQ(press_until_exit(s, " "), 0) << s.screen_dump();
    } else {
      s.send_signal(SIGTERM);
      EXPECT_EQ(s.wait_exit(end_bound()), 128 + SIGTERM) << s.screen_dump();
    }
    EXPECT_TRUE(modes_restored(s));
  }
}

}  // namespace
}  // namespace morvik::testing
