// The window changes size while the tool runs (TIOCSWINSZ and SIGWINCH on the pseudo-terminal):
// at a prompt, while a wrapped answer is typed, and while the names are listed. The screen must
// show what the tool's screen holds at the new size, later output must wrap and scroll there,
// and the shell must get the whole screen back at the end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/terminal_support.h"

namespace morvik::testing {
namespace {

using namespace terminal;

// The first n characters of text.
std::string cut(const std::string& text, std::size_t n) { return text.substr(0, n); }

// Waits until rows first, first + 1, ... read as expected and the cursor stands at cursor.
::testing::AssertionResult screen_shows(
    PtySession& s, int first, const std::vector<std::string>& expected, std::pair<int, int> cursor,
    std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  if (s.wait_until(
          [&](const PtySession& p) {
            if (p.cursor() != cursor) return false;
            for (std::size_t i = 0; i < expected.size(); ++i) {
              if (p.row(first + static_cast<int>(i)) != trimmed(expected[i])) return false;
            }
            return true;
          },
          timeout)) {
    return ::testing::AssertionSuccess();
  }
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  failure << "expected the cursor at " << cursor.first << "," << cursor.second << " (it is at "
          << s.cursor().first << "," << s.cursor().second << ") and from row " << first << ":\n";
  for (const std::string& row : expected) failure << "  \"" << trimmed(row) << "\"\n";
  return failure << "screen:\n" << s.screen_dump();
}

// Changes the window's size and waits until the tool has drawn its screen anew (the terminal
// model cuts or pads its rows by itself, which could look the same).
::testing::AssertionResult resize_and_wait(PtySession& s, int rows, int columns) {
  const std::size_t mark = s.raw_output().size();
  s.resize(rows, columns);
  if (s.wait_until([&](const PtySession& p) {
        return p.raw_output().find("\x1b[H\x1b[2J", mark) != std::string::npos;
      })) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "the tool did not draw its screen again; screen:\n"
                                       << s.screen_dump();
}

// ---- At a prompt ----

struct PromptCase {
  const char* name;
  bool function_keys;
  int rows;
  int columns;
  // The screen right after the change, from row 1, and the cursor.
  std::vector<std::string> after;
  std::pair<int, int> cursor;
  // After the answer 1: rows from answer_row on, and the cursor at the days prompt.
  int answer_row;
  std::vector<std::string> answered;
  std::pair<int, int> days_cursor;
  friend void PrintTo(const PromptCase& c, std::ostream* os) { *os << c.name; }
};

class ResizeAtAPrompt : public ::testing::TestWithParam<PromptCase> {};

TEST_P(ResizeAtAPrompt, KeepsTheRowsNearTheCursorAndGoesOnAtTheNewSize) {
  const PromptCase& c = GetParam();
  ScratchDir dir;
  write_one_file(dir);
  PtySession s(dir.path(), {});
  ASSERT_TRUE(at_first_prompt(s));
  if (c.function_keys) {
    s.type(keys::ctrl('t'));
    ASSERT_TRUE(
        s.wait_until([](const PtySession& p) { return p.row(25) == function_key_row(10); }));
  }

  ASSERT_TRUE(resize_and_wait(s, c.rows, c.columns));
  std::vector<std::string> after = c.after;
  after.resize(static_cast<std::size_t>(c.rows - 1));
  after.push_back(c.function_keys ? function_key_row(std::min(10, (c.columns + 7) / 8)) : "");
  ASSERT_TRUE(screen_shows(s, 1, after, c.cursor));

  s.type("1\r");
  ASSERT_TRUE(screen_shows(s, c.answer_row, c.answered, c.days_cursor));
  EXPECT_EQ(s.row(c.rows), after.back()) << "the bottom row is left alone:\n" << s.screen_dump();
  s.type("\r");
  ASSERT_TRUE(s.wait_for_text("PRESS ENTER")) << s.screen_dump();
  s.type("\r");
  ASSERT_EQ(s.wait_exit(), 0) << s.screen_dump();
  EXPECT_TRUE(modes_restored(s));
  EXPECT_TRUE(s.cursor_visible());
}

const std::string kChoiceRowText = " ENTER CHOICE [ 2 ] ? ";

INSTANTIATE_TEST_SUITE_P(
    Sizes, ResizeAtAPrompt,
    ::testing::Values(
        PromptCase{"FewerRows",
                   false,
                   8,
                   80,
                   {kBannerAndMenu[4], "", "", kBannerAndMenu[7], kBannerAndMenu[8],
                    kBannerAndMenu[9], kChoiceRowText},
                   {7, 23},
                   5,
                   {kChoiceRowText + "1", "", kDays},
                   {7, 40}},
        PromptCase{"Narrower",
                   true,
                   25,
                   30,
                   {cut(kBannerAndMenu[0], 30), cut(kBannerAndMenu[1], 30), "",
                    cut(kBannerAndMenu[3], 30), cut(kBannerAndMenu[4], 30), "", "",
                    kBannerAndMenu[7], kBannerAndMenu[8], kBannerAndMenu[9], kChoiceRowText},
                   {11, 23},
                   11,
                   {kChoiceRowText + "1", "", " MAXIMUM DAYS IN OUTPUT FILE [", " 600 ] ? "},
                   {14, 10}},
        PromptCase{
            "NarrowerThanThePrompt",
            false,
            25,
            20,
            {cut(kBannerAndMenu[0], 20), cut(kBannerAndMenu[1], 20), "", cut(kBannerAndMenu[3], 20),
             cut(kBannerAndMenu[4], 20), "", "", cut(kBannerAndMenu[7], 20),
             cut(kBannerAndMenu[8], 20), cut(kBannerAndMenu[9], 20), cut(kChoiceRowText, 20)},
            {11, 20},
            11,
            {cut(kChoiceRowText, 20), "1", "", " MAXIMUM DAYS IN OUT", "PUT FILE [ 600 ] ? "},
            {15, 20}},
        PromptCase{"Larger",
                   true,
                   40,
                   100,
                   {kBannerAndMenu[0],
                    kBannerAndMenu[1],
                    kBannerAndMenu[2],
                    kBannerAndMenu[3],
                    kBannerAndMenu[4],
                    kBannerAndMenu[5],
                    kBannerAndMenu[6],
                    kBannerAndMenu[7],
                    kBannerAndMenu[8],
                    kBannerAndMenu[9],
                    kChoiceRowText,
                    "",
                    "",
                    "",
                    "",
                    "",
                    "",
                    "",
                    "",
                    "",
                    "",
                    "",
                    "",
                    "",
                    ""},
                   {11, 23},
                   11,
                   {kChoiceRowText + "1", "", kDays},
                   {13, 40}},
        PromptCase{"SmallerBoth",
                   true,
                   10,
                   40,
                   {"", cut(kBannerAndMenu[3], 40), cut(kBannerAndMenu[4], 40), "", "",
                    kBannerAndMenu[7], kBannerAndMenu[8], kBannerAndMenu[9], kChoiceRowText},
                   {9, 23},
                   7,
                   {kChoiceRowText + "1", "", kDays},
                   {9, 40}}),
    [](const ::testing::TestParamInfo<PromptCase>& info) { return std::string(info.param.name); });

// ---- While a wrapped answer is typed ----

struct TypingCase {
  const char* name;
  int rows;
  int columns;
  // Where the answer's first character stands after the change (row, column), and the cursor.
  std::pair<int, int> start;
  std::pair<int, int> cursor;
  // The row the days prompt is on after Enter.
  int days_row;
  friend void PrintTo(const TypingCase& c, std::ostream* os) { *os << c.name; }
};

class ResizeWhileTyping : public ::testing::TestWithParam<TypingCase> {};

// The rows an answer starting at start takes on a screen of the given width: the first row's
// prefix is what stands before the answer.
std::vector<std::string> laid_out(const std::string& prefix, const std::string& answer,
                                  int start_column, int columns) {
  std::vector<std::string> rows;
  std::string row = prefix;
  std::size_t at = 0;
  std::size_t room = static_cast<std::size_t>(columns - start_column + 1);
  while (at < answer.size() || rows.empty()) {
    row += answer.substr(at, room);
    at += room;
    rows.push_back(row);
    row.clear();
    room = static_cast<std::size_t>(columns);
  }
  return rows;
}

TEST_P(ResizeWhileTyping, TheAnswerIsLaidOutAtTheNewWidthAndItsKeysStillWork) {
  const TypingCase& c = GetParam();
  ScratchDir dir;
  write_one_file(dir);
  PtySession s(dir.path(), {});
  ASSERT_TRUE(at_first_prompt(s));
  std::string answer;
  for (int i = 0; i < 10; ++i) answer += "0123456789";
  s.type(answer);
  ASSERT_TRUE(shows(s, 12, answer.substr(58), 12, 43));

  ASSERT_TRUE(resize_and_wait(s, c.rows, c.columns));
  const std::string prefix = cut(kChoiceRowText, static_cast<std::size_t>(c.start.second - 1));
  std::vector<std::string> rows = laid_out(prefix, answer, c.start.second, c.columns);
  ASSERT_TRUE(screen_shows(s, c.start.first, rows, c.cursor));
  EXPECT_EQ(s.row(c.rows), "") << s.screen_dump();

  // Home, three to the right, overwrite one; End and Backspace: the cursor lands on the cells
  // of the new layout.
  s.type(keys::home + keys::right + keys::right + keys::right + "X");
  answer[3] = 'X';
  rows = laid_out(prefix, answer, c.start.second, c.columns);
  ASSERT_TRUE(screen_shows(s, c.start.first, rows, {c.start.first, c.start.second + 4}));
  s.type(keys::end + keys::backspace);
  answer.pop_back();
  rows = laid_out(prefix, answer, c.start.second, c.columns);
  std::pair<int, int> end_cursor = c.cursor;
  if (end_cursor.second > 1) {
    --end_cursor.second;
  } else {
    end_cursor = {end_cursor.first - 1, c.columns};
  }
  ASSERT_TRUE(screen_shows(s, c.start.first, rows, end_cursor));

  s.type("\r");
  ASSERT_TRUE(s.wait_until([&](const PtySession& p) {
    return p.row(c.days_row) == trimmed(kDays);
  })) << s.screen_dump();
  s.type("\r");
  ASSERT_TRUE(s.wait_for_text(kPause)) << s.screen_dump();
  s.type("\r");
  ASSERT_EQ(s.wait_exit(), 0) << s.screen_dump();
  EXPECT_TRUE(modes_restored(s));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ResizeWhileTyping,
    ::testing::Values(
        // 100 characters from column 23: 28 + 50 + 22 on 50 columns.
        TypingCase{"Narrower", 25, 50, {11, 23}, {13, 23}, 15},
        // 98 + 2 on 120 columns.
        TypingCase{"Wider", 25, 120, {11, 23}, {12, 3}, 14},
        // Five rows dropped at the top; the answer keeps its two rows.
        TypingCase{"FewerRows", 8, 80, {6, 23}, {7, 43}, 7},
        // 18 + 40 + 40 + 2 on 40 columns: the text area of 5 rows scrolls twice for it.
        TypingCase{"SmallerBoth", 6, 40, {2, 23}, {5, 3}, 5}),
    [](const ::testing::TestParamInfo<TypingCase>& info) { return std::string(info.param.name); });

// ---- While the names are listed ----

// The writing end of the FIFO at path once the tool has opened it for reading, the tool's
// output read meanwhile; -1 when it does not within the time.
int fifo_writer_once_read(PtySession& s, const std::filesystem::path& path) {
  int fd = -1;
  s.wait_until(
      [&](const PtySession&) {
        fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // ENXIO: no reader yet
        return fd >= 0;
      },
      std::chrono::seconds(20));
  if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

void write_whole(int fd, const std::string& bytes) {
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

struct ListCase {
  const char* name;
  int rows;
  int columns;
  friend void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }
};

class ResizeDuringTheList : public ::testing::TestWithParam<ListCase> {};

// The run is held in the middle of the list: the data file of one name is a FIFO that the
// test writes into only after the window has changed its size.
TEST_P(ResizeDuringTheList, LaterNamesScrollTheNewTextAreaUnderTheFunctionKeyRow) {
  const ListCase& c = GetParam();
  constexpr int names = 2000;
  constexpr int held = 1000;
  ScratchDir dir;
  std::string list;
  for (int i = 1; i <= names; ++i) {
    const std::string name = "N" + std::to_string(i);
    list += name + "\r\n";
    if (i != held) dir.write("MORVIK/" + name + ".TXT", dated_lines(1));
  }
  dir.write("FLIST.DAT", list);
  const std::filesystem::path fifo = dir.path() / ("MORVIK/N" + std::to_string(held) + ".TXT");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  PtySession s(dir.path(), {});
  ASSERT_TRUE(answer_first_prompt(s));
  s.type(keys::ctrl('t'));
  s.type("\r");
  int fd = fifo_writer_once_read(s, fifo);  // the tool has opened the held file: the list waits
  ASSERT_GE(fd, 0) << s.screen_dump();
  ASSERT_TRUE(s.wait_for_text(" N" + std::to_string(held))) << s.screen_dump();
  ASSERT_TRUE(resize_and_wait(s, c.rows, c.columns));
  EXPECT_FALSE(s.wait_for_text(" FINISHED", std::chrono::milliseconds(0)))
      << "the change came while the names were listed";

  // The first pass reads this pipe to its end; the second opens a new one put in its place.
  const std::filesystem::path next = dir.path() / "MORVIK/NEXT";
  ASSERT_EQ(mkfifo(next.c_str(), 0600), 0);
  std::filesystem::rename(next, fifo);
  write_whole(fd, dated_lines(1));
  ::close(fd);
  fd = fifo_writer_once_read(s, fifo);
  ASSERT_GE(fd, 0) << s.screen_dump();
  write_whole(fd, dated_lines(1));
  ::close(fd);

  // The end of the list, the finish and the pause fill the new text area from its bottom row.
  std::vector<std::string> bottom = {"", " FINISHED", "", kPause};
  const int text_rows = c.rows - 1;
  std::vector<std::string> expected;
  for (int i = names - (text_rows - static_cast<int>(bottom.size())) + 1; i <= names; ++i) {
    expected.push_back(" N" + std::to_string(i));
  }
  expected.insert(expected.end(), bottom.begin(), bottom.end());
  expected.push_back(function_key_row(std::min(10, (c.columns + 7) / 8)));
  ASSERT_TRUE(screen_shows(s, 1, expected, {text_rows, static_cast<int>(kPause.size()) + 1},
                           std::chrono::seconds(20)));
  s.type("\r");
  ASSERT_EQ(s.wait_exit(), 0) << s.screen_dump();
  EXPECT_TRUE(modes_restored(s));
}

INSTANTIATE_TEST_SUITE_P(Sizes, ResizeDuringTheList,
                         ::testing::Values(ListCase{"Smaller", 12, 40},
                                           ListCase{"Larger", 40, 100}),
                         [](const ::testing::TestParamInfo<ListCase>& info) {
                           return std::string(info.param.name);
                         });

// ---- The end ----

// After the tool the shell writes more lines than the screen holds: they must scroll the whole
// screen as it is then, not the text area of the size the tool started with. The window grows
// at the closing pause, or in the key wait after a break.
class ScreenGivenBack : public ::testing::TestWithParam<bool> {};

TEST_P(ScreenGivenBack, ScrollsWholeAfterTheToolWhenTheWindowGrew) {
  const bool after_break = GetParam();
  ScratchDir dir;
  write_one_file(dir);
  PtySession::Options options;
  options.program = "/bin/sh";
  options.arguments = {"-c",
                       "\"$0\"; i=0; while [ $i -lt 60 ]; do echo \"after $i\"; i=$((i+1)); done",
                       MORVIK_BINARY};
  PtySession s(dir.path(), options);
  ASSERT_TRUE(at_first_prompt(s));
  if (after_break) {
    s.type(keys::ctrl('c'));
    ASSERT_TRUE(s.wait_for_text(kHitAnyKey)) << s.screen_dump();
  } else {
    s.type("\r");
    ASSERT_TRUE(at_days_prompt(s));
    s.type("\r");
    ASSERT_TRUE(s.wait_for_text(kPause)) << s.screen_dump();
  }
  const std::vector<std::string> before = s.rows();
  const std::pair<int, int> cursor = s.cursor();
  ASSERT_TRUE(resize_and_wait(s, 40, 100));
  // The tool draws its screen again at the new size: the same rows, the cursor in its place.
  std::vector<std::string> expected = before;
  expected.resize(40);
  ASSERT_TRUE(screen_shows(s, 1, expected, cursor));
  if (after_break) {
    EXPECT_EQ(press_until_exit(s, " "), 0) << s.screen_dump();
  } else {
    s.type("\r");
    ASSERT_EQ(s.wait_exit(), 0) << s.screen_dump();
  }
  EXPECT_EQ(s.row(39), "after 59") << s.screen_dump();
  EXPECT_EQ(s.row(1), "after 21") << s.screen_dump();
  EXPECT_EQ(s.cursor(), std::make_pair(40, 1));
  EXPECT_TRUE(modes_restored(s));
}

INSTANTIATE_TEST_SUITE_P(Ends, ScreenGivenBack, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "KeyWaitAfterABreak" : "ClosingPause");
                         });

}  // namespace
}  // namespace morvik::testing
