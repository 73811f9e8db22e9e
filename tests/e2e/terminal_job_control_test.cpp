// Suspend and resume under a real job-control shell (bash -i on the pseudo-terminal): a stop
// signal from outside gives the terminal back while the tool is stopped, and after fg the tool
// takes it again, draws its whole screen anew and goes on with the dialogue where it was.
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "e2e/terminal_support.h"

namespace morvik::testing {
namespace {

using namespace terminal;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The process whose parent is parent, named morvik-convert; -1 when there is none.
pid_t tool_child_of(pid_t parent) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
    if (ppid == parent && line.substr(open + 1, close - open - 1) == "morvik-convert") {
      return static_cast<pid_t>(std::stoi(name));
    }
  }
  return -1;
}

// The system call the stopped process's main thread stands in, -1 when none can be read.
long stopped_in_call(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  return file >> number ? number : -1;
}

// Each thread of a process with its state and the system call it stands in, for a failure's
// message.
std::string threads_of(pid_t pid) {
  std::string all;
  const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  for (const auto& task : fs::directory_iterator(tasks, error)) {
    std::ifstream stat(task.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    std::ifstream call(task.path() / "syscall");
    std::string number;
    call >> number;
    std::ifstream wchan(task.path() / "wchan");
    std::string where;
    wchan >> where;
    all +=
        "[thread " + task.path().filename().string() + " state " +
        (close != std::string::npos && close + 2 < line.size() ? line.substr(close + 2, 1) : "?") +
        " call " + number + " in " + where + "] ";
  }
  return all;
}

// The shell finds the tool under test by its name alone, its folder first on PATH: the command
// typed, and the job lines the shell writes for it, then fit in a row whatever the path of the
// checkout, and the tests can read them row by row.
const std::string kToolCommand = "morvik-convert";

PtySession::Options interactive_shell() {
  PtySession::Options options;
  options.program = "/bin/bash";
  options.arguments = {"--norc", "--noprofile", "-i"};
  const char* path = std::getenv("PATH");
  options.extra_environment = {"PS1=$ ", "HISTFILE=/dev/null",
                               "PROMPT_COMMAND=", "INPUTRC=/dev/null",
                               "PATH=" + fs::path(MORVIK_BINARY).parent_path().string() + ":" +
                                   (path != nullptr ? path : "/usr/bin:/bin")};
  return options;
}

// The tool started by an interactive shell on the pseudo-terminal, in a folder with one data
// file: the shell (shell_) at its first prompt, the tool's process (tool_) once it runs.
template <typename Base = ::testing::Test>
class ShellJob : public Base {
 protected:
  ShellJob() : shell_(dir_.path(), interactive_shell()) { write_one_file(dir_); }

  // Types the command line at the shell's prompt; true once the tool runs as the shell's child.
  ::testing::AssertionResult start(const std::string& command_line = kToolCommand) {
    if (!shell_.wait_for_text("$ ")) {
      return ::testing::AssertionFailure() << "no shell prompt; screen:\n" << shell_.screen_dump();
    }
    shell_.type(command_line + "\r");
    auto runs = [&](const PtySession&) { return (tool_ = tool_child_of(shell_.pid())) > 0; };
    if (!shell_.wait_until(runs)) {
      return ::testing::AssertionFailure() << "the tool is no child of the shell; screen:\n"
                                           << shell_.screen_dump();
    }
    return ::testing::AssertionSuccess();
  }

  // Started in the foreground, at the first prompt with 1 typed.
  ::testing::AssertionResult one_typed_at_the_first_prompt() {
    if (auto started = start(); !started) return started;
    if (auto at = at_first_prompt(shell_); !at) return at;
    shell_.type("1");
    return shows(shell_, kChoiceRow, kChoice + "1", kChoiceRow, kAnswerColumn + 1);
  }

  // The tool's keyboard in raw mode: no echo, no line editing, Enter arriving as CR.
  ::testing::AssertionResult in_raw_mode() {
    const termios modes = shell_.slave_modes();
    if (modes.c_lflag & (ECHO | ICANON)) {
      return ::testing::AssertionFailure() << "echo or line editing on";
    }
    if (modes.c_iflag & ICRNL) return ::testing::AssertionFailure() << "Enter arrives as LF";
    return ::testing::AssertionSuccess();
  }

  // The tool ends, and the shell tells its exit status 0.
  void expect_the_end_with_status_zero() {
    auto ended = [&](const PtySession&) { return tool_child_of(shell_.pid()) < 0; };
    ASSERT_TRUE(shell_.wait_until(ended)) << shell_.screen_dump();
    shell_.type("echo status=$?\r");
    EXPECT_TRUE(shell_.wait_for_text("status=0")) << shell_.screen_dump();
  }

  ScratchDir dir_;
  PtySession shell_;
  pid_t tool_ = -1;
};

enum class Moment { prompt, key_wait };

struct StopCase {
  const char* name;
  int signal_number;
  Moment moment;
  friend void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }
};

class StopAndResume : public ShellJob<::testing::TestWithParam<StopCase>> {};

TEST_P(StopAndResume, GivesTheTerminalBackAndAfterFgGoesOnWhereItWas) {
  const StopCase& c = GetParam();
  PtySession& s = shell_;
  ASSERT_TRUE(start());
  ASSERT_TRUE(at_first_prompt(s));
  const pid_t tool = tool_;

  // What the screen shows when the tool is stopped, and where its cursor is.
  std::vector<std::string> rows;
  std::pair<int, int> cursor;
  if (c.moment == Moment::prompt) {
    s.type("1");
    cursor = {kChoiceRow, kAnswerColumn + 1};
    ASSERT_TRUE(shows(s, kChoiceRow, kChoice + "1", cursor.first, cursor.second));
  } else {
    s.type(keys::ctrl('c'));
    cursor = {kChoiceRow + 1, 32};
    ASSERT_TRUE(shows(s, kChoiceRow + 1, kHitAnyKey, cursor.first, cursor.second));
  }
  for (int r = 1; r <= s.screen_rows(); ++r) rows.push_back(s.row(r));

  ASSERT_EQ(kill(tool, c.signal_number), 0);
  ASSERT_TRUE(s.wait_for_text("Stopped")) << s.screen_dump();
  // The shell's prompt follows on the next row: then the shell waits and writes no more.
  ASSERT_TRUE(s.wait_until([](const PtySession& p) {
    for (int r = 1; r < p.screen_rows(); ++r) {
      if (p.row(r).find("Stopped") != std::string::npos && p.row(r + 1) == "$") return true;
    }
    return false;
  })) << s.screen_dump();
  ASSERT_TRUE(s.wait_until([&](const PtySession&) { return process_state(tool) == 'T'; }));
  if (c.signal_number != SIGSTOP) {
    // The shell has the terminal as the tool found it: cursor, wrapping, scrolling. This
    // writes over the tool's screen too, which the tool must then draw anew.
    EXPECT_TRUE(terminal_usable(s));
  }
  s.write_to_terminal("\x1b[2J\x1b[?25l\x1b[3;5r\x1b[?7l");  // whatever another program leaves

  s.type("fg\r");
  ASSERT_TRUE(s.wait_until([&](const PtySession& p) {
    for (int r = 1; r <= p.screen_rows(); ++r) {
      if (p.row(r) != rows[static_cast<std::size_t>(r - 1)]) return false;
    }
    return p.cursor() == cursor;
  })) << "the screen is not drawn anew; screen:\n"
      << s.screen_dump();
  EXPECT_TRUE(in_raw_mode());
  if (c.moment == Moment::prompt) {
    EXPECT_TRUE(s.cursor_visible());
    EXPECT_EQ(s.cursor_shape(), VTERM_PROP_CURSORSHAPE_UNDERLINE) << "the overwrite cursor";

    // The line typed before the stop is intact: Enter takes 1, which keeps the dates.
    s.type("\r");
    ASSERT_TRUE(at_days_prompt(s));
    s.type("\r");
    ASSERT_TRUE(s.wait_for_text(kPause)) << s.screen_dump();
    s.type("\r");
    EXPECT_EQ(file_text(dir_, "MORVIK/ABC.CSV").substr(0, 12), "20060101,1\r\n");
  } else {
    EXPECT_FALSE(s.cursor_visible());
    s.type(" ");  // the key the final wait waits for
  }
  expect_the_end_with_status_zero();
}

INSTANTIATE_TEST_SUITE_P(
    Signals, StopAndResume,
    ::testing::Values(StopCase{"TstpAtAPrompt", SIGTSTP, Moment::prompt},
                      StopCase{"TtinAtAPrompt", SIGTTIN, Moment::prompt},
                      StopCase{"TtouAtAPrompt", SIGTTOU, Moment::prompt},
                      StopCase{"StopAtAPrompt", SIGSTOP, Moment::prompt},
                      StopCase{"TstpInTheFinalKeyWait", SIGTSTP, Moment::key_wait},
                      StopCase{"StopInTheFinalKeyWait", SIGSTOP, Moment::key_wait}),
    [](const auto& info) { return std::string(info.param.name); });

// Continued in the background (bg), the tool does not take the terminal from the shell: it
// stops again at once, and fg then brings the dialogue back.
TEST_F(StopAndResume, ContinuedInTheBackgroundItStopsAgainUntilFg) {
  PtySession& s = shell_;
  ASSERT_TRUE(one_typed_at_the_first_prompt());
  const pid_t tool = tool_;
  ASSERT_EQ(kill(tool, SIGTSTP), 0);
  ASSERT_TRUE(s.wait_until([&](const PtySession&) { return process_state(tool) == 'T'; }));
  ASSERT_TRUE(s.wait_for_text("Stopped")) << s.screen_dump();

  s.type("bg\r");
  ASSERT_TRUE(s.wait_for_text(" &")) << s.screen_dump();
  // The shell tells of the new stop when asked: the job's last line says Stopped again.
  auto last_job_line = [](const PtySession& p) {
    std::string line;
    for (const std::string& row : p.rows()) {
      if (row.rfind("[1]+", 0) == 0) line = row;
    }
    return line;
  };
  bool stopped_again = false;
  for (int i = 0; i < 25 && !stopped_again; ++i) {
    s.type("jobs\r");
    s.wait_for_text("$ jobs", 200ms);
    stopped_again = s.wait_until(
        [&](const PtySession& p) {
          return last_job_line(p).find("Stopped") != std::string::npos &&
                 p.row(p.cursor().first) == "$";
        },
        200ms);
  }
  ASSERT_TRUE(stopped_again) << s.screen_dump();
  EXPECT_EQ(process_state(tool), 'T');
  // A repaint from the background would have blanked the shell's lines.
  EXPECT_NE(s.screen_dump().find("$ bg"), std::string::npos) << s.screen_dump();

  s.type("fg\r");
  ASSERT_TRUE(shows(s, kChoiceRow, kChoice + "1", kChoiceRow, kAnswerColumn + 1));
  ASSERT_TRUE(rows_are(s, 1, kBannerAndMenu));
  EXPECT_TRUE(in_raw_mode());
  ASSERT_TRUE(answer_every_prompt(s));
  expect_the_end_with_status_zero();
}

// Started in the background (tool &), the tool stops as soon as it would take the terminal;
// fg then gives it the terminal in raw mode with the whole dialogue drawn.
TEST_F(StopAndResume, StartedInTheBackgroundItWaitsForFg) {
  PtySession& s = shell_;
  ASSERT_TRUE(start(kToolCommand + " &"));
  const pid_t tool = tool_;
  ASSERT_TRUE(s.wait_until([&](const PtySession&) { return process_state(tool) == 'T'; }))
      << s.screen_dump();
  // The system stopped it in the very call that takes the terminal, so no fg can come between
  // a look at the foreground and the stop.
  EXPECT_EQ(stopped_in_call(tool), SYS_ioctl)
      << "not stopped by the system as it took the terminal";
  s.type("fg\r");
  ASSERT_TRUE(at_first_prompt(s));
  ASSERT_TRUE(rows_are(s, 1, kBannerAndMenu));
  EXPECT_TRUE(in_raw_mode());
  ASSERT_TRUE(answer_every_prompt(s, "1"));
  expect_the_end_with_status_zero();
  EXPECT_EQ(file_text(dir_, "MORVIK/ABC.CSV").substr(0, 12), "20060101,1\r\n");
}

// Stopped, continued in the background and brought to the foreground, again and again: each
// time bg continues it, the system stops it in the very call that takes the terminal (so no fg
// can come between a look at the foreground and a stop), and each fg brings the dialogue back
// with the tool running. The shell is told of each stop before fg is typed: typed together,
// bash's fg may find the job it still counts as running stopped and take the terminal back,
// a race of the shell's own that any job shows.
TEST_F(StopAndResume, BgAndFgAgainAndAgainLeaveItInTheForeground) {
  PtySession& s = shell_;
  ASSERT_TRUE(one_typed_at_the_first_prompt());
  const pid_t tool = tool_;
  auto shell_waits = [](const PtySession& p) { return p.row(p.cursor().first) == "$"; };
  for (int round = 1; round <= 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(kill(tool, SIGTSTP), 0);
    ASSERT_TRUE(s.wait_until([&](const PtySession&) { return process_state(tool) == 'T'; }))
        << "not stopped by SIGTSTP: " << threads_of(tool) << "\n"
        << s.screen_dump();
    ASSERT_TRUE(s.wait_until(shell_waits)) << s.screen_dump();
    std::size_t mark = s.raw_output().size();
    auto since_mark = [&](const PtySession& p) { return p.raw_output().substr(mark); };
    s.type("bg\r");
    // The shell writes the job's line before it continues the job, which is then still in the
    // stop that SIGTSTP made: the new stop is the one in the call that takes the terminal.
    ASSERT_TRUE(s.wait_until([&](const PtySession& p) {
      return since_mark(p).find(" &") != std::string::npos && process_state(tool) == 'T' &&
             stopped_in_call(tool) == SYS_ioctl;
    })) << "not stopped by the system as it took the terminal (state "
        << process_state(tool) << ", system call " << stopped_in_call(tool) << ")\n"
        << s.screen_dump();
    // jobs until the shell has taken note of the new stop.
    bool noted = false;
    for (int ask = 0; ask < 25 && !noted; ++ask) {
      mark = s.raw_output().size();
      s.type("jobs\r");
      noted = s.wait_until(
          [&](const PtySession& p) {
            return since_mark(p).find("Stopped") != std::string::npos && shell_waits(p);
          },
          200ms);
    }
    ASSERT_TRUE(noted) << s.screen_dump();
    s.type("fg\r");
    ASSERT_TRUE(shows(s, kChoiceRow, kChoice + "1", kChoiceRow, kAnswerColumn + 1));
    ASSERT_TRUE(rows_are(s, 1, kBannerAndMenu));
    EXPECT_NE(process_state(tool), 'T') << s.screen_dump();
  }
  ASSERT_TRUE(answer_every_prompt(s, ""));
  expect_the_end_with_status_zero();
  EXPECT_EQ(file_text(dir_, "MORVIK/ABC.CSV").substr(0, 12), "20060101,1\r\n");
}

// Ctrl+Z is a typed character like the others: it goes into the answer and stops nothing.
TEST_F(StopAndResume, CtrlZStaysATypedCharacter) {
  PtySession& s = shell_;
  ASSERT_TRUE(start());
  ASSERT_TRUE(at_first_prompt(s));
  s.type(keys::ctrl('z'));
  ASSERT_TRUE(shows(s, kChoiceRow, kChoice + "\u2192", kChoiceRow, kAnswerColumn + 1));
  EXPECT_EQ(s.row(kChoiceRow + 1), "");
  EXPECT_EQ(s.screen_dump().find("Stopped"), std::string::npos);
}

}  // namespace
}  // namespace morvik::testing
