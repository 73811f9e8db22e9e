// The ends of a run on a pseudo-terminal: the break key at a prompt, error reports with the
// final key wait, no wait when a standard stream is redirected, and the terminal given back
// after every kind of end, signals included.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "e2e/terminal_support.h"

namespace morvik::testing {
namespace {

using namespace terminal;
using namespace std::chrono_literals;

using ::testing::ContainsRegex;
using ::testing::MatchesRegex;

// The report line of an error, its place left open: a regular expression.
std::string report(const std::string& message) {
  return message + " in line No line number in module MORVIK11 at address [0-9A-F]{4}:[0-9A-F]{4}";
}

// The run is still waiting for its key: it does not end on its own.
::testing::AssertionResult still_waiting(PtySession& s) {
  if (s.wait_exit(300ms) == -1) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "ended with " << s.exit_status() << " without a key; screen:\n"
         << s.screen_dump();
}

struct BreakCase {
  const char* name;
  int prompts_before;  // prompts answered with Enter before the break
  int row;             // of the prompt where the break is typed
  std::string prompt;  // its text
  std::string typed;   // keys typed before Ctrl+C
  std::string shown;   // the answer on the screen
  friend void PrintTo(const BreakCase& c, std::ostream* os) { *os << c.name; }
};

class BreakKey : public ::testing::TestWithParam<BreakCase> {};

// Ctrl+C writes "*Break*" behind the whole answer, then "Hit any key to return to system" on
// the next row; one key ends the run with status 0.
TEST_P(BreakKey, AtAPromptEndsTheRunAfterOneKey) {
  const BreakCase& c = GetParam();
  ScratchDir dir;
  write_one_file(dir);
  PtySession s(dir.path(), tool());
  ASSERT_TRUE(at_first_prompt(s));
  const std::vector<std::pair<int, std::string>> next_prompts = {{13, kDays}, {19, kPause}};
  for (int i = 0; i < c.prompts_before; ++i) {
    const auto& [row, prompt] = next_prompts[static_cast<std::size_t>(i)];
    s.type("\r");
    ASSERT_TRUE(shows(s, row, prompt, row, static_cast<int>(prompt.size()) + 1));
  }
  const int column = static_cast<int>(c.prompt.size()) + 1;
  ASSERT_TRUE(shows(s, c.row, c.prompt, c.row, column));
  s.type(c.typed);
  if (under_wine()) {
    // Wine leaves the terminal's own signal keys on: Ctrl+C reaches the program as the
    // console's Ctrl+C event, beside the keys and not after them, and the terminal drops the
    // typed bytes it still holds. So there the keys typed before it are awaited on the screen.
    ASSERT_TRUE(s.wait_until([&](const PtySession& p) {
      return p.row(c.row) == trimmed(c.prompt + c.shown);
    })) << s.screen_dump();
  }
  s.type(keys::ctrl('c'));
  ASSERT_TRUE(shows(s, c.row + 1, kHitAnyKey, c.row + 1, 32));
  EXPECT_EQ(s.row(c.row), c.prompt + c.shown + "*Break*");
  EXPECT_TRUE(still_waiting(s));

  // A cursor key sends several bytes; all of them belong to the one key.
  ASSERT_EQ(press_until_exit(s, keys::right), 0) << s.screen_dump();
  EXPECT_EQ(s.cursor(), std::make_pair(c.row + 2, 1));
  EXPECT_EQ(s.row(c.row + 2), "");
  EXPECT_EQ(s.row(c.row), c.prompt + c.shown + "*Break*") << "the screen is kept";
  EXPECT_TRUE(s.cursor_visible());
  EXPECT_TRUE(modes_restored(s));
  EXPECT_EQ(dir.exists("MORVIK/ABC.CSV"), c.prompts_before == 2);
}

INSTANTIATE_TEST_SUITE_P(
    Prompts, BreakKey,
    ::testing::Values(BreakCase{"EmptyAnswer", 0, 11, kChoice, "", ""},
                      BreakCase{"AfterTheAnswer", 0, 11, kChoice, "1234", "1234"},
                      BreakCase{"CursorInsideTheAnswer", 0, 11, kChoice,
                                "1234" + keys::home + keys::right, "1234"},
                      BreakCase{"SecondPrompt", 1, 13, kDays, "77", "77"},
                      BreakCase{"ClosingPause", 2, 19, kPause, "done", "done"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ErrorCase {
  const char* name;
  bool list_file;
  std::string list;
  std::vector<std::string> answers;  // typed at the prompts, each awaited
  std::string message;
  int report_row;   // the report's first row; the row above it is empty
  int report_rows;  // rows the report line takes (it wraps at 80 columns)
  friend void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }
};

class ErrorOnTheTerminal : public ::testing::TestWithParam<ErrorCase> {};

// The report below an empty row, an empty row, "Hit any key to return to system", the wait
// for one key, a line end and status 255.
TEST_P(ErrorOnTheTerminal, IsReportedAndEndsWith255AfterOneKey) {
  const ErrorCase& c = GetParam();
  ScratchDir dir;
  if (c.list_file) dir.write("FLIST.DAT", c.list);
  PtySession s(dir.path(), tool());
  ASSERT_TRUE(at_first_prompt(s));
  const std::vector<std::string> prompts = {kChoice, kDays};
  for (std::size_t i = 0; i < c.answers.size(); ++i) {
    ASSERT_TRUE(s.wait_for_text(prompts[i])) << s.screen_dump();
    s.type(c.answers[i] + "\r");
  }
  const int hit_row = c.report_row + c.report_rows + 1;
  ASSERT_TRUE(shows(s, hit_row, kHitAnyKey, hit_row, 32));
  EXPECT_EQ(s.row(c.report_row - 1), "");
  std::string report_text;
  for (int r = c.report_row; r < c.report_row + c.report_rows; ++r) report_text += s.row(r);
  EXPECT_THAT(report_text, MatchesRegex(report(c.message))) << s.screen_dump();
  EXPECT_EQ(s.row(hit_row - 1), "");
  EXPECT_TRUE(still_waiting(s));

  ASSERT_EQ(press_until_exit(s, "q"), 255) << s.screen_dump();
  EXPECT_EQ(s.cursor(), std::make_pair(hit_row + 1, 1));
  EXPECT_EQ(s.row(hit_row + 1), "") << "the key is not echoed";
  EXPECT_TRUE(s.cursor_visible());
  EXPECT_TRUE(modes_restored(s));
}

INSTANTIATE_TEST_SUITE_P(
    Errors, ErrorOnTheTerminal,
    ::testing::Values(
        // Both prompts have run; the cursor is in column 1 of row 15.
        ErrorCase{"MissingListFile", false, "", {"", ""}, "File not found", 16, 1},
        ErrorCase{"EmptyListFileReportWraps", true, "", {"", ""}, "Input past end of file", 16, 2},
        ErrorCase{"OverflowAtTheFirstPrompt", true, "ABC\r\n", {"1E39"}, "Overflow", 13, 1},
        ErrorCase{"OverflowAtTheSecondPrompt", true, "ABC\r\n", {"", "1E39"}, "Overflow", 15, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TerminalEnd, WithStandardOutputRedirectedAnErrorEndsWithoutAKey) {
  ScratchDir dir;
  PtySession s(dir.path(), output_to_file());
  ASSERT_TRUE(file_gets(s, dir, kOutputFile, kChoice));
  s.type("\r");
  ASSERT_TRUE(file_gets(s, dir, kOutputFile, kDays));
  s.type("\r");
  ASSERT_EQ(s.wait_exit(), 255) << s.screen_dump();
  const std::string out = dir.read(kOutputFile);
  EXPECT_THAT(out,
              ContainsRegex("\\[ 600 \\] \\? \r\n\r\n\r\n" + report("File not found") + "\r\n$"));
  EXPECT_EQ(out.find(kHitAnyKey), std::string::npos);
  EXPECT_TRUE(s.wait_until([](const PtySession& p) {
    for (const std::string& row : p.rows()) {
      if (row.find(kHitAnyKey) != std::string::npos) return false;
    }
    return true;
  }));
  EXPECT_TRUE(modes_restored(s));
}

TEST(TerminalEnd, WithStandardOutputRedirectedTheBreakEndsWithoutAKey) {
  ScratchDir dir;
  write_one_file(dir);
  PtySession s(dir.path(), output_to_file());
  ASSERT_TRUE(file_gets(s, dir, kOutputFile, kChoice));
  s.type("12" + keys::ctrl('c'));
  ASSERT_EQ(s.wait_exit(), 0) << s.screen_dump();
  const std::string out = dir.read(kOutputFile);
  // The typed line reaches the copy only at Enter: after the prompt comes the break.
  EXPECT_TRUE(out.ends_with("\r\n" + kChoice + "*Break*")) << out;
  EXPECT_EQ(out.find(kHitAnyKey), std::string::npos) << out;
  EXPECT_TRUE(modes_restored(s));
}

TEST(TerminalEnd, WithStandardInputRedirectedAnErrorEndsWithoutAKey) {
  ScratchDir dir;
  dir.write("answers.txt", "\r\n\r\n\r\n");
  PtySession::Options options = tool();
  options.redirect_stdin_from_file = true;
  options.stdin_file = "answers.txt";
  PtySession s(dir.path(), options);
  ASSERT_EQ(s.wait_exit(), 255) << s.screen_dump();
  // The screen is the terminal of standard output: the report on it, and no key asked for.
  bool reported = false;
  for (const std::string& row : s.rows()) {
    if (::testing::Matches(MatchesRegex(report("File not found")))(row)) reported = true;
    EXPECT_EQ(row.find(kHitAnyKey), std::string::npos) << s.screen_dump();
  }
  EXPECT_TRUE(reported) << s.screen_dump();
  EXPECT_TRUE(modes_restored(s));
}

class TerminalGivenBack : public ::testing::TestWithParam<EndCase> {};

// After every kind of end the terminal has its modes, the cursor is shown and the screen
// keeps the dialogue.
TEST_P(TerminalGivenBack, AfterTheEnd) {
  const EndCase& c = GetParam();
  ScratchDir dir;
  if (c.list_file) write_one_file(dir);
  PtySession s(dir.path(), tool());
  ASSERT_TRUE(at_first_prompt(s));
  const termios raw = s.slave_modes();
  EXPECT_FALSE(raw.c_lflag & ECHO) << "the keyboard is read in raw mode";
  EXPECT_FALSE(raw.c_lflag & ICANON);
  c.end(s);
  ASSERT_EQ(s.wait_exit(), c.status) << s.screen_dump();
  EXPECT_TRUE(modes_restored(s));
  EXPECT_TRUE(s.cursor_visible());
  EXPECT_FALSE(s.alternate_screen());
  EXPECT_TRUE(rows_are(s, 1, kBannerAndMenu));
}

void answer_all(PtySession& s) { ASSERT_TRUE(answer_every_prompt(s)); }

INSTANTIATE_TEST_SUITE_P(
    Ends, TerminalGivenBack,
    ::testing::Values(EndCase{"NormalEnd", true, answer_all, 0},
                      EndCase{"ErrorReport", false, error_then_key, 255},
                      EndCase{"BreakKey", true, break_then_key, 0},
                      EndCase{"SigintIsTheBreak", true,
                              [](PtySession& s) {
                                s.send_signal(SIGINT);
                                ASSERT_TRUE(s.wait_for_text("*Break*")) << s.screen_dump();
                                ASSERT_TRUE(s.wait_for_text(kHitAnyKey));
                                press_until_exit(s, "\r");
                              },
                              0},
                      EndCase{"SigtermAtAPrompt", true,
                              [](PtySession& s) { s.send_signal(SIGTERM); }, 128 + SIGTERM},
                      EndCase{"SighupAtAPrompt", true, [](PtySession& s) { s.send_signal(SIGHUP); },
                              128 + SIGHUP},
                      EndCase{"SigtermWhileWaitingForTheKey", true,
                              [](PtySession& s) {
                                s.type(keys::ctrl('c'));
                                ASSERT_TRUE(s.wait_for_text(kHitAnyKey));
                                s.send_signal(SIGTERM);
                              },
                              128 + SIGTERM}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace morvik::testing
