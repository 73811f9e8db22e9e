// Checks of the pseudo-terminal harness itself, with small shell programs in place of the tool.
#include <gtest/gtest.h>
#include <signal.h>
#include <vterm.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>

#include "support/linux/pty_session.h"
#include "support/scratch_dir.h"

namespace morvik::testing {
namespace {

using namespace std::chrono_literals;

PtySession::Options shell(const std::string& script) {
  PtySession::Options options;
  options.program = "/bin/sh";
  options.arguments = {"-c", script};
  return options;
}

TEST(PtyHarness, ReadsRowsAndCursorAfterPositioning) {
  ScratchDir dir;
  // Run several times: output written just before the program ends must never be lost.
  for (int run = 0; run < 5; ++run) {
    PtySession s(dir.path(), shell("printf '\\033[2J\\033[3;5Hhello  \\033[10;1Hworld'"));
    ASSERT_EQ(s.wait_exit(), 0);
    EXPECT_EQ(s.row(3), "    hello") << s.screen_dump();
    EXPECT_EQ(s.row(10), "world") << s.screen_dump();
    EXPECT_EQ(s.row(1), "");
    EXPECT_EQ(s.cursor(), std::make_pair(10, 6));
    EXPECT_NE(s.raw_output().find("\x1b[3;5Hhello"), std::string::npos);
  }
}

TEST(PtyHarness, LineEndsAndWrappingFollowTheTerminal) {
  ScratchDir dir;
  PtySession s(dir.path(), shell("printf 'one\\ntwo\\n'; printf '%085d' 0"));
  ASSERT_EQ(s.wait_exit(), 0);
  // The pty turns LF into CR LF, so each line starts in column 1.
  EXPECT_EQ(s.row(1), "one");
  EXPECT_EQ(s.row(2), "two");
  EXPECT_EQ(s.row(3), std::string(80, '0'));
  EXPECT_EQ(s.row(4), std::string(5, '0'));
  EXPECT_EQ(s.cursor(), std::make_pair(4, 6));
  EXPECT_EQ(s.rows().size(), 25u);
}

// A message after a long path wraps wherever the path ends; it is still found whole, on one row,
// across the end of a row, or filling a row exactly.
TEST(PtyHarness, TextIsReadAcrossTheRowsTheTerminalWrapped) {
  ScratchDir dir;
  const std::string message = "error while loading shared libraries";
  for (const int path_length : {10, 42, 60, 70, 79, 80, 150}) {
    SCOPED_TRACE("path of " + std::to_string(path_length));
    const std::string line = "/" + std::string(path_length - 1, 'p') + ": " + message;
    PtySession s(dir.path(), shell("printf '%s\\nnext' '" + line + "'"));
    ASSERT_EQ(s.wait_exit(), 0);
    EXPECT_TRUE(s.wait_for_text(message, 0ms)) << s.screen_dump();
    EXPECT_NE(s.text().find(line), std::string::npos) << s.screen_dump();
    // The rows side by side at full width: the line, then the next one at a row's start.
    const auto rows_of_line = static_cast<std::size_t>((line.size() + 79) / 80);
    EXPECT_EQ(s.text().size(), 25u * 80u);
    EXPECT_EQ(s.text().substr(rows_of_line * 80, 4), "next") << s.screen_dump();
  }
}

TEST(PtyHarness, ConvertsCellsToUtf8) {
  ScratchDir dir;
  // A wide character fills two cells; the row still reads as the characters written.
  PtySession s(dir.path(), shell("printf 'caf\\303\\251 \\342\\202\\254 \\344\\270\\255x'"));
  ASSERT_EQ(s.wait_exit(), 0);
  EXPECT_EQ(s.row(1), "caf\u00e9 \u20ac \u4e2dx");
  EXPECT_EQ(s.cursor(), std::make_pair(1, 11));
}

TEST(PtyHarness, SeesReverseVideoBoldAndBells) {
  ScratchDir dir;
  PtySession s(dir.path(), shell("printf 'a\\033[7mRV\\033[0mb\\a\\033[1mB\\033[m\\a\\a'"));
  ASSERT_EQ(s.wait_exit(), 0);
  EXPECT_EQ(s.row(1), "aRVbB");
  EXPECT_FALSE(s.reverse_at(1, 1));
  EXPECT_TRUE(s.reverse_at(1, 2));
  EXPECT_TRUE(s.reverse_at(1, 3));
  EXPECT_FALSE(s.reverse_at(1, 4));
  EXPECT_TRUE(s.bold_at(1, 5));
  EXPECT_FALSE(s.bold_at(1, 4));
  EXPECT_EQ(s.bell_count(), 3);
  EXPECT_THROW(s.reverse_at(0, 1), std::out_of_range);
  EXPECT_THROW(s.row(26), std::out_of_range);
}

TEST(PtyHarness, TypedLineReachesTheProgramAndIsEchoed) {
  ScratchDir dir;
  PtySession s(dir.path(),
               shell("printf 'name? '; read line; printf 'got [%s]\\n' \"$line\"; exit 3"));
  ASSERT_TRUE(s.wait_for_text("name? ")) << s.screen_dump();
  EXPECT_EQ(s.cursor(), std::make_pair(1, 7));
  s.type("abc\r");
  ASSERT_TRUE(s.wait_for_text("got [abc]")) << s.screen_dump();
  EXPECT_EQ(s.row(1), "name? abc");
  EXPECT_EQ(s.row(2), "got [abc]");
  EXPECT_EQ(s.wait_exit(), 3);
  EXPECT_TRUE(s.exited());
  EXPECT_EQ(s.exit_status(), 3);
}

TEST(PtyHarness, TypingMoreThanThePtyHoldsWaitsForTheProgram) {
  ScratchDir dir;
  PtySession s(dir.path(), shell("stty raw -echo; printf go; "
                                 "n=$(dd bs=1 count=20000 2>/dev/null | wc -c); "
                                 "stty sane; echo \" count=$n\""));
  ASSERT_TRUE(s.wait_for_text("go"));
  s.type(std::string(20000, 'k'));
  ASSERT_TRUE(s.wait_for_text("count=20000", 10s)) << s.screen_dump();
  EXPECT_EQ(s.wait_exit(), 0);
}

TEST(PtyHarness, PressedKeysFollowTheCursorKeyMode) {
  ScratchDir dir;
  // Each key's bytes are shown with ESC as E (od shows the control character in hex).
  PtySession s(dir.path(),
               shell("stty raw -echo; key() { dd bs=1 count=$1 2>/dev/null | tr '\\033' E; }; "
                     "printf '\\033[?1h<'; a=$(key 3); printf '\\033[?1l<'; b=$(key 3); "
                     "c=$(dd bs=1 count=1 2>/dev/null | od -An -tx1); stty sane; "
                     "echo \"[$a|$b|$c]\""));
  ASSERT_TRUE(s.wait_for_text("<"));
  s.press(VTERM_KEY_LEFT);
  ASSERT_TRUE(s.wait_for_text("<<"));
  s.press(VTERM_KEY_LEFT);
  s.press_char('c', VTERM_MOD_CTRL);
  ASSERT_TRUE(s.wait_for_text("]")) << s.screen_dump();
  EXPECT_EQ(s.row(1), "<<[EOD|E[D| 03]") << s.screen_dump();
  EXPECT_EQ(s.wait_exit(), 0);
}

TEST(PtyHarness, ProgramSeesTheWindowSizeAndItsChange) {
  ScratchDir dir;
  PtySession::Options options = shell("stty size; read x; stty size");
  options.rows = 30;
  options.columns = 100;
  PtySession s(dir.path(), options);
  ASSERT_TRUE(s.wait_for_text("30 100")) << s.screen_dump();
  EXPECT_EQ(s.screen_rows(), 30);
  EXPECT_EQ(s.screen_columns(), 100);
  s.resize(20, 60);
  s.type("\r");
  ASSERT_TRUE(s.wait_for_text("20 60")) << s.screen_dump();
  EXPECT_EQ(s.rows().size(), 20u);
  EXPECT_EQ(s.wait_exit(), 0);
}

TEST(PtyHarness, EnvironmentHasTermAndExtrasButNoInheritedSize) {
  ScratchDir dir;
  const char* old_columns = std::getenv("COLUMNS");
  std::string saved = old_columns ? old_columns : "";
  ASSERT_EQ(setenv("COLUMNS", "99", 1), 0);
  PtySession::Options options =
      shell("echo \"[$TERM|$MORVIK_EXTRA|${COLUMNS-none}|${HOME:+home}]\"");
  options.term = "vt100";
  options.extra_environment = {"MORVIK_EXTRA=yes"};
  PtySession s(dir.path(), options);
  if (old_columns) {
    setenv("COLUMNS", saved.c_str(), 1);
  } else {
    unsetenv("COLUMNS");
  }
  ASSERT_EQ(s.wait_exit(), 0);
  EXPECT_EQ(s.row(1), "[vt100|yes|none|home]");
}

TEST(PtyHarness, RemovedVariablesAreNotInherited) {
  ScratchDir dir;
  ASSERT_EQ(setenv("MORVIK_GONE", "inherited", 1), 0);
  ASSERT_EQ(setenv("MORVIK_KEPT", "inherited", 1), 0);
  PtySession::Options options = shell("echo \"[${MORVIK_GONE-unset}|${MORVIK_KEPT-unset}]\"");
  options.removed_environment = {"MORVIK_GONE"};
  PtySession s(dir.path(), options);
  unsetenv("MORVIK_GONE");
  unsetenv("MORVIK_KEPT");
  ASSERT_EQ(s.wait_exit(), 0);
  EXPECT_EQ(s.row(1), "[unset|inherited]");
}

TEST(PtyHarness, RunsInTheFolderWithRedirections) {
  ScratchDir dir;
  dir.write("input.txt", "from file\n");
  PtySession::Options options = shell(
      "read a; [ -t 0 ] || echo \"in:$a\" >&2; [ -t 1 ] || echo to-file; "
      "[ -t 2 ] && echo \"err-tty:$(cat here.txt)\" >&2");
  dir.write("here.txt", "local");
  options.redirect_stdin_from_file = true;
  options.stdin_file = "input.txt";
  options.redirect_stdout_to_file = true;
  options.stdout_file = "out.txt";
  PtySession s(dir.path(), options);
  ASSERT_EQ(s.wait_exit(), 0);
  EXPECT_EQ(s.row(1), "in:from file");
  EXPECT_EQ(s.row(2), "err-tty:local");
  EXPECT_EQ(dir.read("out.txt"), "to-file\n");
}

// A start that ends in failure having written nothing to the terminal (as Wine's loader
// sometimes does before the program runs) is made once more, when asked; any other end is the
// run's own. Each start appends a line to starts.txt; the script's later starts read it.
struct StartOnceMoreCase {
  const char* name;
  const char* script;  // run by each start
  bool asked;          // start_once_more_when_silent
  bool redirected;     // standard output to a file
  int status;          // the end the test sees
  const char* starts;  // the starts made
};

class PtyHarnessStartOnceMore : public ::testing::TestWithParam<StartOnceMoreCase> {};

TEST_P(PtyHarnessStartOnceMore, OnlyASilentFailureIsStartedAgain) {
  const StartOnceMoreCase& c = GetParam();
  ScratchDir dir;
  PtySession::Options options = shell(std::string("echo start >> starts.txt; ") + c.script);
  options.start_once_more_when_silent = c.asked;
  if (c.redirected) {
    options.redirect_stdout_to_file = true;
    options.stdout_file = "out.txt";
  }
  PtySession s(dir.path(), options);
  EXPECT_EQ(s.wait_exit(), c.status) << s.screen_dump();
  EXPECT_EQ(dir.read("starts.txt"), c.starts);
}

// The script fails silently at its first start only (starts.txt has one line then).
constexpr const char* first_fails = "[ \"$(wc -l < starts.txt)\" -gt 1 ] || exit 255; echo ran";

INSTANTIATE_TEST_SUITE_P(
    Cases, PtyHarnessStartOnceMore,
    ::testing::Values(
        StartOnceMoreCase{"SilentFailureStartsOnceMore", first_fails, true, false, 0,
                          "start\nstart\n"},
        StartOnceMoreCase{"NotAskedEndsAtTheFirst", first_fails, false, false, 255, "start\n"},
        StartOnceMoreCase{"AlwaysSilentIsStartedOnceMoreOnly", "exit 255", true, false, 255,
                          "start\nstart\n"},
        StartOnceMoreCase{"AFailureThatWroteIsTheRunsOwn", "echo report; exit 255", true, false,
                          255, "start\n"},
        StartOnceMoreCase{"ASuccessIsNeverStartedAgain", "exit 0", true, false, 0, "start\n"},
        StartOnceMoreCase{"RedirectedOutputSaysNothing", "exit 255", true, true, 255, "start\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PtyHarness, CursorVisibilityAndShape) {
  ScratchDir dir;
  PtySession s(dir.path(),
               shell("printf '\\033[?25l\\033[4 q'; read x; printf '\\033[?25h\\033[6 q'; read x"));
  EXPECT_TRUE(s.cursor_visible());
  EXPECT_EQ(s.cursor_shape(), VTERM_PROP_CURSORSHAPE_BLOCK);
  ASSERT_TRUE(s.wait_until([](const PtySession& p) { return !p.cursor_visible(); }));
  EXPECT_EQ(s.cursor_shape(), VTERM_PROP_CURSORSHAPE_UNDERLINE);
  s.type("\r");
  ASSERT_TRUE(s.wait_until([](const PtySession& p) { return p.cursor_visible(); }));
  EXPECT_EQ(s.cursor_shape(), VTERM_PROP_CURSORSHAPE_BAR_LEFT);
  s.type("\r");
  EXPECT_EQ(s.wait_exit(), 0);
}

TEST(PtyHarness, AlternateScreenIsLeftOnExit) {
  ScratchDir dir;
  PtySession s(dir.path(), shell("printf main; printf '\\033[?1049h\\033[Halt'; read x; "
                                 "printf '\\033[?1049l'"));
  ASSERT_TRUE(s.wait_until([](const PtySession& p) { return p.alternate_screen(); }));
  ASSERT_TRUE(s.wait_for_text("alt"));
  EXPECT_EQ(s.row(1), "alt");
  s.type("\r");
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_FALSE(s.alternate_screen());
  EXPECT_EQ(s.row(1), "main");
}

TEST(PtyHarness, AnswersTheProgramsCursorQuery) {
  ScratchDir dir;
  // The program asks where the cursor is and prints the answer with ESC shown as E.
  PtySession s(dir.path(), shell("stty raw -echo; printf '\\033[5;7H\\033[6n'; "
                                 "r=$(dd bs=1 count=6 2>/dev/null | tr '\\033' E); "
                                 "stty sane; echo \"$r\""));
  ASSERT_TRUE(s.wait_for_text("E[5;7R")) << s.screen_dump();
  EXPECT_EQ(s.wait_exit(), 0);
}

TEST(PtyHarness, TerminalModesAreVisibleDuringAndAfterTheRun) {
  ScratchDir dir;
  PtySession s(dir.path(), shell("stty -echo; printf changed; read x; stty echo; "
                                 "printf ' restored'; read x; stty -icanon"));
  ASSERT_TRUE(s.initial_modes().c_lflag & ECHO);
  ASSERT_TRUE(s.initial_modes().c_lflag & ICANON);
  ASSERT_TRUE(s.wait_for_text("changed"));
  EXPECT_FALSE(s.slave_modes().c_lflag & ECHO);
  s.type("secret\r");
  ASSERT_TRUE(s.wait_for_text("restored"));
  EXPECT_EQ(s.row(1), "changed restored") << "typed while echo was off must not show";
  EXPECT_TRUE(s.slave_modes().c_lflag & ECHO);
  s.type("\r");
  ASSERT_EQ(s.wait_exit(), 0);
  // A mode the program left changed is still seen after it has ended.
  EXPECT_FALSE(s.slave_modes().c_lflag & ICANON);
  EXPECT_TRUE(s.slave_modes().c_lflag & ECHO);
}

TEST(PtyHarness, SignalsAndTimeouts) {
  ScratchDir dir;
  PtySession s(dir.path(), shell("printf ready; read x"));
  ASSERT_TRUE(s.wait_for_text("ready"));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(s.wait_exit(200ms), -1);
  EXPECT_FALSE(s.wait_for_text("never shown", 200ms));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_FALSE(s.exited());
  EXPECT_EQ(s.exit_status(), -1);
  s.send_signal(SIGTERM);
  EXPECT_EQ(s.wait_exit(), 128 + SIGTERM);
}

// A factor of 3 makes a wait of 200 ms last 600 ms, and the time given to typed input longer;
// waits still end early when what they wait for comes.
TEST(PtyHarness, TimeoutFactorLengthensEveryWait) {
  ScratchDir dir;
  PtySession::Options options = shell("printf ready; read x; sleep 1; printf late");
  options.timeout_factor = 3;
  PtySession s(dir.path(), options);
  ASSERT_TRUE(s.wait_for_text("ready"));
  EXPECT_EQ(s.scaled(200ms), 600ms);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(s.wait_for_text("never shown", 200ms));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, 600ms);
  EXPECT_LT(waited, 3s);
  s.type("\r");
  // "late" comes after a second: within 3 x 600 ms, not within 600 ms.
  EXPECT_TRUE(s.wait_for_text("late", 600ms)) << s.screen_dump();
  EXPECT_EQ(s.wait_exit(), 0);
}

// The program turns the echo off only after a while: typed at once, the line is echoed by the
// terminal; with type_when_echo_off it waits for the echo to go, and only the program shows it.
TEST(PtyHarness, TypingCanWaitUntilTheEchoIsOff) {
  ScratchDir dir;
  const std::string script = "sleep 0.5; stty -echo; read x; printf '[%s]' \"$x\"";
  for (const bool wait_for_echo_off : {false, true}) {
    PtySession::Options options = shell(script);
    options.type_when_echo_off = wait_for_echo_off;
    PtySession s(dir.path(), options);
    s.type("hi\r");
    ASSERT_EQ(s.wait_exit(), 0) << s.screen_dump();
    EXPECT_EQ(s.row(1), wait_for_echo_off ? "[hi]" : "hi") << s.screen_dump();
  }
}

TEST(PtyHarness, WaitEndsSoonAfterTheProgramEnds) {
  ScratchDir dir;
  PtySession s(dir.path(), shell("printf done"));
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(s.wait_for_text("never shown", 10s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_EQ(s.row(1), "done");
  EXPECT_TRUE(s.wait_until([](const PtySession& p) { return p.exited(); }));
}

TEST(PtyHarness, DestructorEndsARunningProgram) {
  ScratchDir dir;
  pid_t pid;
  {
    PtySession s(dir.path(), shell("read x"));
    pid = s.pid();
    ASSERT_GT(pid, 0);
    EXPECT_EQ(kill(pid, 0), 0);
  }
  // Killed and reaped: the process no longer exists.
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST(PtyHarness, ProgramThatCannotRunExitsWith127) {
  ScratchDir dir;
  PtySession::Options options;
  options.program = dir.path() / "no-such-program";
  PtySession s(dir.path(), options);
  EXPECT_EQ(s.wait_exit(), 127);
  EXPECT_NE(s.row(1).find("cannot run"), std::string::npos) << s.screen_dump();
}

}  // namespace
}  // namespace morvik::testing
