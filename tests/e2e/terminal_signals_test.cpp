// Signals on a pseudo-terminal: every signal whose default action ends the process ends the
// run in order, at a prompt and in the middle of a conversion; the fatal ones still give the
// terminal back; signals the caller ignored stay ignored; and a start without memory is a
// reported run-time error. After every end the terminal is checked as the shell finds it.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "e2e/terminal_support.h"
#include "support/linux/fault_process.h"
#include "support/pipe_signal.h"

namespace morvik::testing {
namespace {

using namespace terminal;
using namespace std::chrono_literals;
using ::testing::ContainsRegex;
namespace fs = std::filesystem;

std::string signal_name(int sig) {
  if (sig >= SIGRTMIN && sig <= SIGRTMAX) return "RealTime" + std::to_string(sig - SIGRTMIN);
  const char* abbrev = sigabbrev_np(sig);
  return abbrev != nullptr ? abbrev : std::to_string(sig);
}

// Every catchable signal whose default action ends the process, SIGINT (the break) and the
// fatal ones aside. SIGTRAP and SIGSYS sent by kill are requests like the others.
std::vector<int> ending_signals() {
  std::vector<int> signals = {SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,   SIGALRM, SIGVTALRM,
                              SIGPROF, SIGXCPU, SIGIO,   SIGPWR,  SIGSTKFLT, SIGTRAP, SIGSYS};
  signals.push_back(SIGRTMIN);
  signals.push_back(SIGRTMIN + 1);
  signals.push_back(SIGRTMAX);
  return signals;
}

PtySession::Options without_cores() {
  PtySession::Options options;
  options.limits = {{RLIMIT_CORE, 0}};
  return options;
}

enum class Moment { prompt, conversion };

struct EndingCase {
  int signal_number;
  Moment moment;
};

std::string case_name(const EndingCase& c) {
  return signal_name(c.signal_number) +
         (c.moment == Moment::prompt ? "AtAPrompt" : "MidConversion");
}

std::vector<EndingCase> ending_cases() {
  std::vector<EndingCase> cases;
  for (int sig : ending_signals()) {
    cases.push_back({sig, Moment::prompt});
    cases.push_back({sig, Moment::conversion});
  }
  return cases;
}

class EndingSignal : public ::testing::TestWithParam<EndingCase> {
 protected:
  testing::PipeSignalIgnored pipe_signal_ignored_;
};

// The run ends in order: the process dies by the signal, the terminal has its modes, the cursor
// is shown, no scroll region is left, wrapping is on; the line being typed is ended first, and
// a result file not yet begun is left as it was.
TEST_P(EndingSignal, EndsTheRunInOrderAndGivesTheTerminalBack) {
  const EndingCase& c = GetParam();
  ScratchDir dir;
  dir.write("FLIST.DAT", "ABC\r\n");
  const std::string old_result = "old result\r\n";
  if (c.moment == Moment::conversion) {
    fs::create_directory(dir / "MORVIK");
    ASSERT_EQ(mkfifo((dir / "MORVIK/ABC.TXT").c_str(), 0600), 0);
  } else {
    dir.write("MORVIK/ABC.TXT", dated_lines(10));
  }
  dir.write("MORVIK/ABC.CSV", old_result);

  PtySession s(dir.path(), without_cores());
  ASSERT_TRUE(at_first_prompt(s));
  std::pair<int, int> cursor;
  if (c.moment == Moment::prompt) {
    s.type("12");
    ASSERT_TRUE(shows(s, kChoiceRow, kChoice + "12", kChoiceRow, kAnswerColumn + 2));
    cursor = {kChoiceRow + 1, 1};
    s.send_signal(c.signal_number);
  } else {
    s.type("1\r");
    ASSERT_TRUE(s.wait_for_text(kDays));
    s.type("\r");
    const int fd = open_pipe_writer(dir / "MORVIK/ABC.TXT");
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(s.wait_for_text(" ABC")) << s.screen_dump();
    const std::string data = dated_lines(3000);
    write_some(fd, data.substr(0, data.size() / 2));
    cursor = s.cursor();  // below the name, in column 1
    // The pipe is still open, so the first pass cannot have ended. The rest of the data lets
    // a read that the signal interrupted go on to the next break test.
    s.send_signal(c.signal_number);
    write_some(fd, data.substr(data.size() / 2));
    ::close(fd);
  }
  const int status = s.wait_exit();
  ASSERT_EQ(status, 128 + c.signal_number) << s.screen_dump();
  EXPECT_EQ(s.cursor(), cursor) << s.screen_dump();
  if (c.moment == Moment::prompt) {
    EXPECT_EQ(s.row(kChoiceRow), kChoice + "12");
  }
  EXPECT_EQ(s.row(cursor.first), "");
  EXPECT_TRUE(modes_restored(s));
  EXPECT_TRUE(terminal_usable(s));
  EXPECT_EQ(dir.read("MORVIK/ABC.CSV"), old_result);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal, ::testing::ValuesIn(ending_cases()),
                         [](const auto& info) { return case_name(info.param); });

// ---- Signals that cannot wait for the program: the terminal is given back at once.

class FatalSignal : public ::testing::TestWithParam<int> {};

TEST_P(FatalSignal, GivesTheTerminalBackBeforeTheProcessDies) {
  const int sig = GetParam();
  // The sanitizers' runtime handles these itself, and the tool keeps a handler it finds.
  if (tool_is_sanitized() && (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE)) {
    GTEST_SKIP() << "the sanitizer runtime handles " << signal_name(sig);
  }
  ScratchDir dir;
  write_one_file(dir);
  PtySession s(dir.path(), without_cores());
  ASSERT_TRUE(at_first_prompt(s));
  s.type(keys::ins + "7");  // an insert-mode cursor, to be reset
  ASSERT_TRUE(shows(s, kChoiceRow, kChoice + "7", kChoiceRow, kAnswerColumn + 1));
  s.send_signal(sig);
  ASSERT_EQ(s.wait_exit(), 128 + sig) << s.screen_dump();
  EXPECT_EQ(s.row(kChoiceRow), kChoice + "7");
  EXPECT_TRUE(modes_restored(s));
  EXPECT_TRUE(terminal_usable(s));
}

INSTANTIATE_TEST_SUITE_P(Signals, FatalSignal,
                         ::testing::Values(SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL),
                         [](const auto& info) { return signal_name(info.param); });

// ---- Signals the caller ignored (nohup, trap '' INT HUP) stay ignored.

class IgnoredSignal : public ::testing::TestWithParam<int> {};

TEST_P(IgnoredSignal, StaysIgnoredAndTheDialogueGoesOn) {
  const int sig = GetParam();
  ScratchDir dir;
  write_one_file(dir);
  PtySession::Options options = without_cores();
  options.ignored_signals = {sig};
  PtySession s(dir.path(), options);
  ASSERT_TRUE(at_first_prompt(s));
  s.type("1");
  ASSERT_TRUE(shows(s, kChoiceRow, kChoice + "1", kChoiceRow, kAnswerColumn + 1));
  s.send_signal(sig);
  EXPECT_EQ(s.wait_exit(300ms), -1) << "ended by an ignored signal";
  const termios modes = s.slave_modes();
  EXPECT_FALSE(modes.c_lflag & (ECHO | ICANON)) << "the terminal was given back";
  EXPECT_TRUE(s.cursor_visible());
  EXPECT_EQ(s.cursor_shape(), VTERM_PROP_CURSORSHAPE_UNDERLINE);

  s.type("\r");
  ASSERT_TRUE(s.wait_for_text(kDays)) << s.screen_dump();
  s.type("\r");
  ASSERT_TRUE(s.wait_for_text(kPause)) << s.screen_dump();
  EXPECT_TRUE(s.wait_for_text(" FINISHED"));
  s.type("\r");
  ASSERT_EQ(s.wait_exit(), 0) << s.screen_dump();
  EXPECT_TRUE(modes_restored(s));
  EXPECT_EQ(dir.read("MORVIK/ABC.CSV").substr(0, 10), "20060101,1");
}

INSTANTIATE_TEST_SUITE_P(Signals, IgnoredSignal,
                         ::testing::Values(SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGUSR1, SIGTSTP,
                                           SIGCONT),
                         [](const auto& info) { return signal_name(info.param); });

// ---- A start without the memory for the keyboard's thread.

// The dynamic loader could not load the program under the limit. Its message follows the
// program's full path, so it starts and wraps wherever that path ends: it is read from the
// whole screen.
bool too_small_to_load(const PtySession& s) {
  const std::string text = s.text();
  return text.find("error while loading shared libraries") != std::string::npos ||
         text.find("cannot allocate TLS data structures for initial thread") != std::string::npos;
}

// Under every address-space limit the run either cannot be loaded at all, or starts and works,
// or reports "Out of memory" with status 255 and gives the terminal back: it never dies of an
// uncaught exception or a library's unchecked allocation, nor waits for keys that its
// keyboard's thread, short of memory, will never read. Some limit in the range is too small for
// the keyboard's thread. Just above the smallest limit that loads the program, where the C++
// runtime may not even have the memory to throw, the limits are tried in small steps: there
// each part of the start meets its failure in turn, whatever the program's size.
TEST(StartWithoutMemory, IsAReportedErrorWithTheTerminalGivenBack) {
  if (tool_is_sanitized()) GTEST_SKIP() << "the sanitizer runtime needs a huge address space";
  ScratchDir dir;
  write_one_file(dir);
  const std::string report =
      "Out of memory in line No line number in module MORVIK11 at address [0-9A-F]{4}:[0-9A-F]{4}";
  int reported = 0;
  int worked = 0;
  // Runs under a limit of kib KiB; false when the program could not be loaded under it.
  auto run_under = [&](unsigned long kib) {
    SCOPED_TRACE("RLIMIT_AS " + std::to_string(kib) + " KiB");
    PtySession::Options options = without_cores();
    options.limits.emplace_back(RLIMIT_AS, kib << 10);
    PtySession s(dir.path(), options);
    if (s.wait_until([](const PtySession& p) {
          return p.row(kChoiceRow).find(trimmed(kChoice)) != std::string::npos;
        })) {
      s.type(keys::ctrl('c'));
      const int status = press_until_exit(s, "\r");
      EXPECT_TRUE(modes_restored(s));
      if (status == 0) {
        ++worked;
        return true;
      }
      // The thread started but could not read: the prompt, then the report at its key wait.
      EXPECT_EQ(status, 255) << s.screen_dump();
      if (status != 255) return true;
    }
    const int status = s.wait_exit();
    EXPECT_NE(status, -1) << "neither a prompt nor an end; screen:\n" << s.screen_dump();
    if (status == 127 && too_small_to_load(s)) return false;
    const std::string screen = s.screen_dump();
    EXPECT_EQ(status, 255) << screen;
    EXPECT_THAT(s.text(), ContainsRegex(report)) << screen;
    EXPECT_TRUE(modes_restored(s));
    EXPECT_TRUE(s.cursor_visible());
    ++reported;
    return true;
  };
  unsigned long unloadable = 0;
  for (unsigned long kib = 2048; kib <= 64 * 1024 && !HasFailure(); kib += 2048) {
    if (!run_under(kib)) unloadable = kib;
  }
  // The smallest limit that loads, to 16 KiB, and the half MiB above it.
  unsigned long loadable = unloadable + 2048;
  while (loadable - unloadable > 16 && !HasFailure()) {
    const unsigned long middle = (unloadable + loadable) / 2;
    (run_under(middle) ? loadable : unloadable) = middle;
  }
  for (unsigned long kib = loadable; kib <= loadable + 512 && !HasFailure(); kib += 16) {
    run_under(kib);
  }
  EXPECT_GT(reported, 0) << "no limit left the keyboard's thread without memory";
  EXPECT_GT(worked, 0);
}

// With no file handle left for the keyboard reader, the start is "Too many files", reported
// with the terminal given back, rather than a reader that could never be stopped. Under each
// limit the run cannot be loaded, or reports the error, or works.
TEST(StartWithoutFileHandles, IsAReportedErrorWithTheTerminalGivenBack) {
  if (tool_is_sanitized()) GTEST_SKIP() << "the sanitizer runtime needs free file handles";
  ScratchDir dir;
  write_one_file(dir);
  const std::string report =
      "Too many files in line No line number in module MORVIK11 at address "
      "[0-9A-F]{4}:[0-9A-F]{4}";
  int reported = 0;
  for (unsigned long handles = 3; handles <= 12; ++handles) {
    SCOPED_TRACE("RLIMIT_NOFILE " + std::to_string(handles));
    PtySession::Options options = without_cores();
    options.limits.emplace_back(RLIMIT_NOFILE, handles);
    PtySession s(dir.path(), options);
    if (s.wait_until([](const PtySession& p) {
          return p.row(kChoiceRow).find(trimmed(kChoice)) != std::string::npos;
        })) {
      s.type(keys::ctrl('c'));
      EXPECT_EQ(press_until_exit(s, "\r"), 0) << s.screen_dump();
      EXPECT_TRUE(modes_restored(s));
      continue;
    }
    const int status = s.wait_exit();
    const std::string screen = s.screen_dump();
    if (status == 127 && too_small_to_load(s)) {
      continue;
    }
    ASSERT_EQ(status, 255) << screen;
    EXPECT_THAT(s.text(), ContainsRegex(report)) << screen;
    EXPECT_TRUE(modes_restored(s));
    EXPECT_TRUE(s.cursor_visible());
    ++reported;
  }
  EXPECT_GT(reported, 0) << "no limit left the keyboard reader without a handle";
}

}  // namespace
}  // namespace morvik::testing
