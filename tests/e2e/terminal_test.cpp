// The dialogue of the built tool on a pseudo-terminal: the rows of a whole run, refused
// answers, the items taken from typed lines, the function-key row and the scrolling text area.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/terminal_support.h"

namespace morvik::testing {
namespace {

using namespace terminal;

TEST(TerminalDialogue, WholeRunShowsItsRowsAndLeavesThemOnTheScreen) {
  ScratchDir dir;
  dir.write("FLIST.DAT", "ABC\r\nXYZ\r\n");
  dir.write("MORVIK/ABC.TXT", dated_lines(3));
  dir.write("MORVIK/XYZ.TXT", dated_lines(700));
  PtySession s(dir.path(), tool());

  ASSERT_TRUE(at_first_prompt(s));
  EXPECT_TRUE(rows_are(s, 1, kBannerAndMenu));
  EXPECT_TRUE(s.wait_until([](const PtySession& p) { return p.cursor_visible(); }));
  EXPECT_FALSE(s.alternate_screen()) << "the dialogue is drawn on the normal screen";
  s.type("2\r");
  ASSERT_TRUE(at_days_prompt(s));
  s.type("600\r");
  ASSERT_TRUE(shows(s, 20, kPause, 20, 26));

  std::vector<std::string> expected = kBannerAndMenu;
  expected.insert(expected.end(), {kChoice + "2", "", kDays + "600", "", " ABC", " XYZ", "",
                                   " FINISHED", "", kPause});
  EXPECT_TRUE(rows_are(s, 1, expected));
  EXPECT_TRUE(rows_are(s, 21, {"", "", "", "", ""}));

  s.type("OK\r");
  ASSERT_EQ(s.wait_exit(), 0) << s.screen_dump();
  expected.back() += "OK";
  EXPECT_TRUE(rows_are(s, 1, expected)) << "the screen keeps its contents at the end";
  EXPECT_EQ(s.row(21), "") << "no key wait after the normal end";
  EXPECT_EQ(s.cursor(), std::make_pair(21, 1));
  EXPECT_TRUE(s.cursor_visible());
  EXPECT_FALSE(s.alternate_screen());
  EXPECT_TRUE(modes_restored(s));
  EXPECT_EQ(line_count(dir.read("MORVIK/ABC.CSV")), 3);
  EXPECT_EQ(line_count(dir.read("MORVIK/XYZ.CSV")), 600);
}

TEST(TerminalDialogue, LineWithACommaIsAskedForAgainBelowRedoFromStart) {
  ScratchDir dir;
  write_one_file(dir);
  PtySession s(dir.path(), tool());
  ASSERT_TRUE(at_first_prompt(s));

  s.type("1,5\r");
  // An empty row, the message at column 1 on its own row, then only "? " again.
  ASSERT_TRUE(shows(s, 14, "? ", 14, 3));
  EXPECT_TRUE(rows_are(s, 11, {kChoice + "1,5", "", "Redo from start", "? "}));
  s.type("600,\r");
  ASSERT_TRUE(shows(s, 17, "? ", 17, 3));
  EXPECT_TRUE(rows_are(s, 14, {"? 600,", "", "Redo from start", "? "}));
  s.type("1\r");
  // The line end after the answer and the driver's empty line.
  ASSERT_TRUE(shows(s, 19, kDays, 19, 40));
  EXPECT_EQ(s.row(18), "");

  s.type("\r");
  // The closing pause on the last row of the text area; each line end from here scrolls.
  ASSERT_TRUE(shows(s, 24, kPause, 24, 26));
  EXPECT_TRUE(rows_are(s, 20, {" ABC", "", " FINISHED", ""}));
  s.type("a,b\r");
  // The rows and the cursor together: a console that draws them one after the other (Wine's)
  // shows the rows a moment before the cursor moves behind "? ".
  ASSERT_TRUE(s.wait_until([](const PtySession& p) {
    return p.row(24) == trimmed(kPause) && p.row(23) == "Redo from start" &&
           p.cursor() == std::make_pair(24, 26);
  })) << s.screen_dump();
  EXPECT_EQ(s.row(21), kPause + "a,b");
  EXPECT_EQ(s.row(22), "");
  EXPECT_EQ(s.row(25), "") << "the text area scrolled, the bottom row stayed blank";
  s.type("word\r");
  EXPECT_EQ(s.wait_exit(), 0) << s.screen_dump();
  // The first answer that formed one item was taken: dates kept.
  EXPECT_EQ(dir.read("MORVIK/ABC.CSV").substr(0, 10), "20060101,1");
}

struct AnswerCase {
  const char* name;
  std::string typed;  // at the maximum-days prompt
  int result_lines;   // of a data file with 20 lines
  friend void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }
};

class TypedAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(TypedAnswers, GiveTheItemOfTheLine) {
  const AnswerCase& c = GetParam();
  ScratchDir dir;
  write_one_file(dir, 20);
  PtySession s(dir.path(), tool());
  ASSERT_TRUE(answer_first_prompt(s));
  s.type(c.typed + "\r");
  ASSERT_TRUE(s.wait_for_text(kPause)) << s.screen_dump();
  s.type("\r");
  ASSERT_EQ(s.wait_exit(), 0) << s.screen_dump();
  EXPECT_EQ(line_count(dir.read("MORVIK/ABC.CSV")), c.result_lines);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TypedAnswers,
    ::testing::Values(
        AnswerCase{"EnterAloneKeeps600", "", 20}, AnswerCase{"BlanksAroundAreRemoved", "  3  ", 3},
        AnswerCase{"BlanksOnly", "    ", 20}, AnswerCase{"TabsTypeBlanks", "\t\t", 20},
        AnswerCase{"TwoQuotesAreEmpty", "\"\"", 20},
        AnswerCase{"QuotedKeepsCommaAndLeadingBlanks", "\"  4,9\"", 4},
        AnswerCase{"QuotedWithBlanksAfterIt", "\"7\"   ", 7},
        AnswerCase{"MissingClosingQuote", "\"5", 5}, AnswerCase{"BlanksInsideTheNumber", "1 2", 12},
        AnswerCase{"FractionKeepsTheWholePart", "2.5", 2}, AnswerCase{"NoNumberIsZero", "ABC", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TerminalDialogue, EnterWithTheCursorInsideTheLineDeliversAllOfIt) {
  ScratchDir dir;
  write_one_file(dir, 20);
  PtySession s(dir.path(), tool());
  ASSERT_TRUE(answer_first_prompt(s));
  s.type("13");
  ASSERT_TRUE(shows(s, 13, kDays + "13", 13, 42));
  s.type(keys::home);
  ASSERT_TRUE(shows(s, 13, kDays + "13", 13, 40));
  s.type(keys::enter);
  ASSERT_TRUE(s.wait_for_text(" ABC")) << s.screen_dump();
  EXPECT_TRUE(rows_are(s, 13, {kDays + "13", "", " ABC"}));
  ASSERT_TRUE(s.wait_for_text(kPause));
  s.type("\r");
  ASSERT_EQ(s.wait_exit(), 0);
  EXPECT_EQ(line_count(dir.read("MORVIK/ABC.CSV")), 13);
}

// An answer of 58 characters fills row 11 to its last cell: the line end after it moves to
// row 12 without leaving an empty row, and the driver's empty line is row 12.
TEST(TerminalDialogue, AnswerThatFillsItsRowExactlyTakesOneRow) {
  ScratchDir dir;
  write_one_file(dir);
  PtySession s(dir.path(), tool());
  ASSERT_TRUE(at_first_prompt(s));
  s.type(std::string(57, ' ') + "1");
  ASSERT_TRUE(s.wait_until([&](const PtySession& p) {
    return p.row(kChoiceRow) == kChoice + std::string(57, ' ') + "1";
  })) << s.screen_dump();
  s.type("\r");
  ASSERT_TRUE(at_days_prompt(s));
  EXPECT_EQ(s.row(12), "");
  s.type("\r");
  ASSERT_TRUE(s.wait_for_text(kPause));
  s.type("\r");
  ASSERT_EQ(s.wait_exit(), 0);
  // The answer was 1 after its leading blanks: dates kept.
  EXPECT_EQ(dir.read("MORVIK/ABC.CSV").substr(0, 10), "20060101,1");
}

struct FunctionKeyCase {
  const char* name;
  int columns;
  int rows;
  int keys_shown;
  friend void PrintTo(const FunctionKeyCase& c, std::ostream* os) { *os << c.name; }
};

class FunctionKeyRow : public ::testing::TestWithParam<FunctionKeyCase> {};

TEST_P(FunctionKeyRow, CtrlTShowsAndHidesTheKeyNumbersOnTheBottomRow) {
  const FunctionKeyCase& c = GetParam();
  ScratchDir dir;
  write_one_file(dir);
  PtySession::Options options = tool();
  options.columns = c.columns;
  options.rows = c.rows;
  PtySession s(dir.path(), options);
  ASSERT_TRUE(s.wait_for_text("? ")) << s.screen_dump();
  s.type("12");
  // The cursor right behind the typed digits. Rows and cursor are awaited together: a console
  // that draws them one after the other (Wine's) may show the row before the cursor is back.
  ASSERT_TRUE(s.wait_until([](const PtySession& p) {
    const auto [row, column] = p.cursor();
    const std::string text = p.row(row);
    return column > 4 && text.size() + 1 >= static_cast<std::size_t>(column) &&
           text.substr(static_cast<std::size_t>(column) - 5, 4) == "? 12";
  })) << s.screen_dump();
  const auto cursor = s.cursor();
  const std::vector<std::string> before = s.rows();

  s.type(keys::ctrl('t'));
  ASSERT_TRUE(s.wait_until([&](const PtySession& p) {
    return p.row(c.rows) == function_key_row(c.keys_shown) && p.cursor() == cursor;
  })) << "the key row, the cursor staying in the line; cursor at "
      << s.cursor().first << "," << s.cursor().second << "\n"
      << s.screen_dump();
  for (int row = 1; row < c.rows; ++row) EXPECT_EQ(s.row(row), before[row - 1]) << row;

  s.type(keys::ctrl('t'));
  ASSERT_TRUE(s.wait_until([&](const PtySession& p) {
    return p.row(c.rows).empty() && p.cursor() == cursor;
  })) << "the key row blank, the cursor staying in the line; cursor at "
      << s.cursor().first << "," << s.cursor().second << "\n"
      << s.screen_dump();
  // The line is still the one being edited.
  s.type("3");
  ASSERT_TRUE(s.wait_for_text("? 123")) << s.screen_dump();
}

INSTANTIATE_TEST_SUITE_P(Widths, FunctionKeyRow,
                         ::testing::Values(FunctionKeyCase{"EightyColumns", 80, 25, 10},
                                           FunctionKeyCase{"FortyColumns", 40, 25, 5},
                                           FunctionKeyCase{"ThirtyRows", 80, 30, 10}),
                         [](const auto& info) { return std::string(info.param.name); });

// On a screen of 32 columns the banner lines wrap where they are, and the display form of 600
// no longer fits behind " [": a line end comes first and the number starts the next row.
TEST(TerminalDialogue, NarrowScreenWrapsLongTextsAndMovesANumberThatDoesNotFit) {
  ScratchDir dir;
  write_one_file(dir);
  PtySession::Options options = tool();
  options.columns = 32;
  PtySession s(dir.path(), options);
  ASSERT_TRUE(shows(s, 13, kChoice, 13, 23));
  EXPECT_TRUE(rows_are(s, 1,
                       {"  CONVERT MORVIK v1.1", "  1 January 2007", "",
                        "  CONVERTS .TXT FILES FROM HTTP:", "//WWW.EXAMPLE.COM/MORVIK/",
                        "  INTO .CSV FILES WITH ONLY THE ", "600 MOST RECENT DAYS", "", "",
                        " DATE FORMAT OF OUTPUT FILE:", "  1-  YYYYMMDD    (20060612)",
                        "  2-  MM/DD/YYYY  (06/12/2006)"}));
  s.type("\r");
  ASSERT_TRUE(shows(s, 16, " 600 ] ? ", 16, 10));
  EXPECT_EQ(s.row(15), " MAXIMUM DAYS IN OUTPUT FILE [");
  s.type("\r");
  ASSERT_TRUE(s.wait_for_text(kPause)) << s.screen_dump();
  s.type("\r");
  EXPECT_EQ(s.wait_exit(), 0);
}

class LongList : public ::testing::TestWithParam<bool> {};

// Thirty base names push the dialogue off the top of the text area; the bottom row holds the
// function-key row (when switched on at the first prompt) or stays blank, and a long answer at
// the closing pause wraps onto a new row, scrolling once more.
TEST_P(LongList, ScrollsTheTextAreaAndKeepsTheBottomRow) {
  const bool key_row = GetParam();
  const std::string bottom = key_row ? function_key_row(10) : "";
  ScratchDir dir;
  std::string list;
  for (int i = 1; i <= 30; ++i) {
    const std::string name = (i < 10 ? "N0" : "N") + std::to_string(i);
    list += name + "\r\n";
    dir.write(std::string("MORVIK/") + name + ".TXT", dated_lines(1));
  }
  dir.write("FLIST.DAT", list);
  PtySession s(dir.path(), tool());
  ASSERT_TRUE(at_first_prompt(s));
  if (key_row) {
    s.type(keys::ctrl('t'));
    ASSERT_TRUE(s.wait_until([&](const PtySession& p) { return p.row(25) == bottom; }));
  }
  s.type("\r");
  ASSERT_TRUE(at_days_prompt(s));
  s.type("\r");
  ASSERT_TRUE(shows(s, 24, kPause, 24, 26));

  // 48 lines were written; the text area shows the last 24 of them.
  std::vector<std::string> expected;
  for (int i = 11; i <= 30; ++i) expected.push_back(" N" + std::to_string(i));
  expected.insert(expected.end(), {"", " FINISHED", "", kPause});
  EXPECT_TRUE(rows_are(s, 1, expected));
  EXPECT_EQ(s.row(25), bottom);

  const std::string answer(100, 'w');
  s.type(answer);
  ASSERT_TRUE(shows(s, 24, std::string(45, 'w'), 24, 46));
  EXPECT_EQ(s.row(23), kPause + std::string(55, 'w'));
  EXPECT_EQ(s.row(1), " N12");
  EXPECT_EQ(s.row(25), bottom);
  // The cursor crosses back to the row above.
  s.type(keys::home);
  ASSERT_TRUE(shows(s, 23, kPause + std::string(55, 'w'), 23, 26));

  // Enter there: the line end goes to the row below the cursor's row, which is the answer's
  // second row, so nothing scrolls.
  s.type(keys::enter);
  ASSERT_EQ(s.wait_exit(), 0) << s.screen_dump();
  EXPECT_EQ(s.row(23), kPause + std::string(55, 'w'));
  EXPECT_EQ(s.row(24), std::string(45, 'w'));
  EXPECT_EQ(s.cursor(), std::make_pair(24, 1));
  EXPECT_EQ(s.row(25), bottom);
}

INSTANTIATE_TEST_SUITE_P(BottomRow, LongList, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "FunctionKeys" : "Blank"; });

}  // namespace
}  // namespace morvik::testing
