// The terminal as its terminfo entry and the system describe it: a terminal whose size the
// system does not know (a serial line, stty rows 0 cols 0), and a VT52, whose entry has none of
// the ANSI sequences.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "e2e/terminal_support.h"

namespace morvik::testing {
namespace {

using namespace terminal;
using namespace std::chrono_literals;

// A folder whose list names N01 to Ncount, one data line each.
void write_names(const ScratchDir& dir, int count) {
  std::string list;
  for (int i = 1; i <= count; ++i) {
    const std::string name = (i < 10 ? "N0" : "N") + std::to_string(i);
    list += name + "\r\n";
    dir.write(std::string("MORVIK/") + name + ".TXT", dated_lines(1));
  }
  dir.write("FLIST.DAT", list);
}

// ---- A terminal that reports its size as 0 by 0.

// A 100 by 40 window whose size the system gives as 0 by 0, set by stty just before the tool
// starts.
PtySession::Options unsized_window(std::vector<std::string> environment) {
  PtySession::Options options;
  options.rows = 40;
  options.columns = 100;
  options.program = "/bin/sh";
  options.arguments = {"-c", "stty rows 0 cols 0 && exec \"$0\"", MORVIK_BINARY};
  options.extra_environment = std::move(environment);
  return options;
}

struct UnsizedCase {
  const char* name;
  std::vector<std::string> environment;
  int rows;  // the screen the tool then draws on
  int columns;
  friend void PrintTo(const UnsizedCase& c, std::ostream* os) { *os << c.name; }
};

class UnsizedTerminal : public ::testing::TestWithParam<UnsizedCase> {};

// In a window that reports 0 by 0 the tool draws on LINES by COLUMNS when they are set, else on
// the size the terminal gives as the cursor's place far down and right: the function-key row
// goes on its last row and holds as many keys as its width takes. After the end the terminal
// scrolls all 40 rows.
TEST_P(UnsizedTerminal, DrawsOnTheSizeItLearnsAndGivesBackTheWholeScreen) {
  const UnsizedCase& c = GetParam();
  ScratchDir dir;
  write_names(dir, 3);
  PtySession s(dir.path(), unsized_window(c.environment));
  ASSERT_TRUE(at_first_prompt(s));
  EXPECT_TRUE(rows_are(s, 1, kBannerAndMenu));

  s.type(keys::ctrl('t'));
  const std::string key_row = function_key_row(std::min(10, (c.columns + 7) / 8));
  ASSERT_TRUE(s.wait_until([&](const PtySession& p) { return p.row(c.rows) == key_row; }))
      << s.screen_dump();
  for (int row = c.rows + 1; row <= 40; ++row) EXPECT_EQ(s.row(row), "") << "row " << row;
  s.type(keys::ctrl('t'));
  ASSERT_TRUE(s.wait_until([&](const PtySession& p) { return p.row(c.rows).empty(); }))
      << s.screen_dump();

  // A long answer wraps at the width the tool takes.
  const std::string answer(static_cast<std::size_t>(c.columns), '1');
  s.type(answer);
  const int first_part = c.columns - (kAnswerColumn - 1);
  ASSERT_TRUE(shows(s, kChoiceRow + 1, answer.substr(0, answer.size() - first_part), kChoiceRow + 1,
                    c.columns - first_part + 1));
  EXPECT_EQ(s.row(kChoiceRow), kChoice + answer.substr(0, static_cast<std::size_t>(first_part)));
  s.type(keys::esc);
  ASSERT_TRUE(shows(s, kChoiceRow, kChoice, kChoiceRow, kAnswerColumn));

  ASSERT_TRUE(answer_every_prompt(s));
  ASSERT_EQ(s.wait_exit(), 0) << s.screen_dump();
  EXPECT_TRUE(modes_restored(s));
  EXPECT_EQ(dir.read("MORVIK/N03.CSV"), "01/01/2006, 1\r\n");
  // A line feed on row 40 scrolls row 1 away: the scroll region is the whole real screen.
  EXPECT_TRUE(terminal_usable(s));
}

INSTANTIATE_TEST_SUITE_P(
    Size, UnsizedTerminal,
    ::testing::Values(UnsizedCase{"FromLinesAndColumns", {"LINES=30", "COLUMNS=60"}, 30, 60},
                      UnsizedCase{"FromLinesAndTheCursorReport", {"LINES=35"}, 35, 100},
                      UnsizedCase{"FromTheCursorReport", {}, 40, 100}),
    [](const auto& info) { return std::string(info.param.name); });

class UnsizedTerminalEnds : public ::testing::TestWithParam<EndCase> {};

// Whatever the end, the scroll region given back covers all 40 rows, though the tool drew on
// the 30 that LINES named.
TEST_P(UnsizedTerminalEnds, GiveTheWholeScreenBack) {
  const EndCase& c = GetParam();
  ScratchDir dir;
  if (c.list_file) write_names(dir, 1);
  PtySession s(dir.path(), unsized_window({"LINES=30"}));
  ASSERT_TRUE(at_first_prompt(s));
  c.end(s);
  ASSERT_EQ(s.wait_exit(), c.status) << s.screen_dump();
  EXPECT_TRUE(modes_restored(s));
  EXPECT_TRUE(terminal_usable(s));
}

INSTANTIATE_TEST_SUITE_P(Ends, UnsizedTerminalEnds,
                         ::testing::Values(EndCase{"ErrorReport", false, error_then_key, 255},
                                           EndCase{"BreakKey", true, break_then_key, 0},
                                           EndCase{"Sigterm", true,
                                                   [](PtySession& s) { s.send_signal(SIGTERM); },
                                                   128 + SIGTERM}),
                         [](const auto& info) { return std::string(info.param.name); });

// Keys typed while the tool asks the terminal for its size are not lost: a Ctrl+C that waits
// in the terminal when the tool starts, read with the terminal's answer, is still the break
// (at the first break test, which may come before or at the first prompt).
TEST(UnsizedTerminalKeys, TypedWhileTheSizeIsAskedStillCount) {
  ScratchDir dir;
  write_names(dir, 1);
  PtySession::Options options;
  options.rows = 40;
  options.columns = 100;
  options.program = "/bin/sh";
  // The shell starts the tool once a first byte has been typed, so the Ctrl+C typed with it is
  // waiting by then (a byte, not a signal, in these modes).
  options.arguments = {"-c",
                       "stty rows 0 cols 0 -icanon -isig -ixon min 1 && "
                       "dd bs=1 count=1 of=/dev/null 2>/dev/null && exec \"$0\"",
                       MORVIK_BINARY};
  PtySession s(dir.path(), options);
  ASSERT_TRUE(s.wait_until([](const PtySession& p) {
    return (p.slave_modes().c_lflag & ISIG) == 0;
  })) << "stty did not run";
  s.type("x" + keys::ctrl('c'));
  ASSERT_TRUE(s.wait_for_text(kHitAnyKey)) << s.screen_dump();
  EXPECT_EQ(press_until_exit(s, "\r"), 0) << s.screen_dump();
  EXPECT_FALSE(dir.exists("MORVIK/N01.CSV"));
}

// An answer to the size question that comes only after the tool stopped waiting for it, during
// the first prompt, is no key: it types nothing and rings no bell, and neither does any later
// cursor position report.
TEST(UnsizedTerminalKeys, ALateAnswerToTheSizeQuestionTypesNothing) {
  ScratchDir dir;
  write_names(dir, 1);
  PtySession::Options options = unsized_window({});
  options.answers = PtySession::Options::Answers::held;
  PtySession s(dir.path(), options);
  ASSERT_TRUE(at_first_prompt(s));
  ASSERT_TRUE(s.answer_held()) << "the tool asked where the cursor went";
  s.type("1");
  ASSERT_TRUE(shows(s, kChoiceRow, kChoice + "1", kChoiceRow, kAnswerColumn + 1));
  s.release_answers();
  s.type("\x1b[30;100R");  // another report, as a second answer would be
  s.type("2");
  EXPECT_TRUE(shows(s, kChoiceRow, kChoice + "12", kChoiceRow, kAnswerColumn + 2));
  EXPECT_EQ(s.bell_count(), 0);
  ASSERT_TRUE(answer_every_prompt(s));
  ASSERT_EQ(s.wait_exit(), 0) << s.screen_dump();
  EXPECT_EQ(dir.read("MORVIK/N01.CSV"), "01/01/2006, 1\r\n") << "the answer 12 rewrites dates";
}

// ---- TERM=vt52.

// The screen of a VT52 as far as the tool drives it: ESC Y row column (each plus 32), ESC H
// home, ESC J erase to the end of the screen, ESC K erase to the end of the row, ESC A B C D
// cursor moves, ESC = and ESC > the keypad modes; CR, LF (the whole screen scrolls on the last
// row), BS, BEL; no automatic margin. Cells hold the UTF-8 of their character.
class Vt52Screen {
 public:
  Vt52Screen(int rows, int columns)
      : rows_(rows), columns_(columns), cells_(static_cast<std::size_t>(rows * columns), " ") {}

  // Reads bytes; false at a sequence the VT52 does not have.
  bool feed(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const auto byte = static_cast<unsigned char>(bytes[i]);
      if (byte == 0x1b) {
        if (i + 1 >= bytes.size()) return false;
        const char what = bytes[++i];
        switch (what) {
          case 'Y':
            if (i + 2 >= bytes.size()) return false;
            row_ = std::clamp(static_cast<unsigned char>(bytes[i + 1]) - 32, 0, rows_ - 1);
            column_ = std::clamp(static_cast<unsigned char>(bytes[i + 2]) - 32, 0, columns_ - 1);
            i += 2;
            break;
          case 'H': row_ = column_ = 0; break;
          case 'J':
            for (int c = column_; c < columns_; ++c) at(row_, c) = " ";
            for (int r = row_ + 1; r < rows_; ++r) blank(r);
            break;
          case 'K':
            for (int c = column_; c < columns_; ++c) at(row_, c) = " ";
            break;
          case 'A': row_ = std::max(0, row_ - 1); break;
          case 'B': row_ = std::min(rows_ - 1, row_ + 1); break;
          case 'C': column_ = std::min(columns_ - 1, column_ + 1); break;
          case 'D': column_ = std::max(0, column_ - 1); break;
          case '=':
          case '>': break;
          default: return false;
        }
      } else if (byte == '\r') {
        column_ = 0;
      } else if (byte == '\n') {
        if (row_ == rows_ - 1) {
          cells_.erase(cells_.begin(), cells_.begin() + columns_);
          cells_.insert(cells_.end(), static_cast<std::size_t>(columns_), " ");
        } else {
          ++row_;
        }
      } else if (byte == '\b') {
        column_ = std::max(0, column_ - 1);
      } else if (byte == '\a') {
        ++bells;
      } else if (byte >= 0x20 && byte != 0x7f) {
        std::size_t length = 1;
        if (byte >= 0xf0) length = 4;
        else if (byte >= 0xe0) length = 3;
        else if (byte >= 0xc0) length = 2;
        at(row_, column_) = bytes.substr(i, length);
        i += length - 1;
        if (column_ < columns_ - 1) ++column_;
      } else {
        return false;
      }
    }
    return true;
  }

  // Row 1 is the top; trailing blanks removed.
  std::string row(int row) const {
    std::string text;
    for (int c = 0; c < columns_; ++c) {
      text += cells_[static_cast<std::size_t>((row - 1) * columns_ + c)];
    }
    return trimmed(text);
  }
  std::string dump() const {
    std::string out;
    for (int r = 1; r <= rows_; ++r) out += std::to_string(r) + "|" + row(r) + "\n";
    return out;
  }
  int bells = 0;

 private:
  std::string& at(int row, int column) {
    return cells_[static_cast<std::size_t>(row * columns_ + column)];
  }
  void blank(int row) {
    for (int c = 0; c < columns_; ++c) at(row, c) = " ";
  }
  int rows_;
  int columns_;
  int row_ = 0;
  int column_ = 0;
  std::vector<std::string> cells_;
};

Vt52Screen vt52_screen(const PtySession& s) {
  Vt52Screen screen(s.screen_rows(), s.screen_columns());
  screen.feed(s.raw_output());
  return screen;
}

// Waits until the VT52's row reads text.
::testing::AssertionResult vt52_shows(PtySession& s, int row, const std::string& text) {
  if (s.wait_until([&](const PtySession& p) { return vt52_screen(p).row(row) == trimmed(text); })) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "row " << row << " never read \"" << text << "\"; screen:\n"
         << vt52_screen(s).dump();
}

// The dialogue on a VT52 of 24 rows: every byte the tool writes is one the VT52 knows (not one
// ANSI sequence), the function-key row stays on row 24 while twenty names push the dialogue off
// the top of the text area (drawn anew, the VT52 having no scroll region), a wrong answer is
// asked again and the run ends with its result written.
TEST(Vt52, GetsOnlyItsOwnSequencesAndTheDialogueWorks) {
  ScratchDir dir;
  write_names(dir, 20);
  PtySession::Options options;
  options.term = "vt52";
  options.rows = 24;
  options.columns = 80;
  PtySession s(dir.path(), options);
  ASSERT_TRUE(vt52_shows(s, kChoiceRow, kChoice));
  for (std::size_t i = 0; i < kBannerAndMenu.size(); ++i) {
    EXPECT_EQ(vt52_screen(s).row(static_cast<int>(i) + 1), trimmed(kBannerAndMenu[i]));
  }
  s.type(keys::ctrl('t'));
  ASSERT_TRUE(vt52_shows(s, 24, function_key_row(10)));
  s.type("\"1\" x\r");
  ASSERT_TRUE(vt52_shows(s, kChoiceRow + 2, "Redo from start"));
  s.type("1\r");
  ASSERT_TRUE(s.wait_until([&](const PtySession& p) {
    return vt52_screen(p).dump().find(trimmed(kDays)) != std::string::npos;
  })) << vt52_screen(s).dump();
  s.type("\r");
  ASSERT_TRUE(vt52_shows(s, 23, kPause));
  // The dialogue and the names went on past the text area's 23 rows: it shows the last of
  // them, and the bottom row is kept.
  std::vector<std::string> expected;
  for (int i = 4; i <= 20; ++i) {
    expected.push_back(" N" + std::string(i < 10 ? "0" : "") + std::to_string(i));
  }
  expected.insert(expected.end(), {"", " FINISHED", "", kPause});
  const Vt52Screen screen = vt52_screen(s);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const int row = 23 - static_cast<int>(expected.size()) + 1 + static_cast<int>(i);
    EXPECT_EQ(screen.row(row), trimmed(expected[i])) << screen.dump();
  }
  EXPECT_EQ(screen.row(24), function_key_row(10));
  s.type("\r");
  ASSERT_EQ(s.wait_exit(), 0) << vt52_screen(s).dump();
  EXPECT_TRUE(modes_restored(s));
  EXPECT_EQ(dir.read("MORVIK/N20.CSV"), "20060101,1\r\n");

  const std::string& written = s.raw_output();
  EXPECT_EQ(written.find("\x1b["), std::string::npos);
  Vt52Screen all(24, 80);
  EXPECT_TRUE(all.feed(written)) << "a sequence the VT52 does not have";
}

}  // namespace
}  // namespace morvik::testing
