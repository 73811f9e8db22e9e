#include "console/line_entry.h"

#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <string>
#include <vector>

#include "console/screen_model.h"
#include "runtime/run_end.h"
#include "support/console_fakes.h"
#include "support/run_error_matchers.h"

namespace morvik {

void PrintTo(const WaitingKey& key, std::ostream* out) {
  const char* kinds[] = {"none", "character", "extended"};
  *out << kinds[static_cast<int>(key.kind)] << ' ' << static_cast<int>(key.code);
}

namespace {

using testing::RecordingSink;
using testing::ScriptedKeys;
using testing::TextBytes;
using testing::trimmed;

constexpr Keystroke home{0, scan::home}, left{0, scan::left}, right{0, scan::right};

class LineEntryTest : public ::testing::Test {
 protected:
  std::string shown(int row) const { return trimmed(screen.row_text(row)); }

  RunControl control;
  ScreenModel screen{80, 25};
  ScriptedKeys keys;
};

// ---- Read waiting key and the flush, on the terminal ----

TEST_F(LineEntryTest, ReadWaitingKeyGivesOneKeyAtATimeAndNeverWaits) {
  Console console(&screen, nullptr);
  LineEntry entry(console, control, &keys, nullptr);
  keys.waiting("a");
  keys.waiting(right);
  keys.waiting(Keystroke{224, scan::left});
  keys.waiting(Keystroke{0, scan::f1});
  keys.typed("z");  // not yet typed
  EXPECT_EQ(entry.read_waiting_key(), WaitingKey::character('a'));
  EXPECT_EQ(entry.read_waiting_key(), WaitingKey::extended(scan::right));
  EXPECT_EQ(entry.read_waiting_key(), WaitingKey::extended(scan::left));
  EXPECT_EQ(entry.read_waiting_key(), WaitingKey::extended(scan::f1));
  EXPECT_EQ(entry.read_waiting_key(), WaitingKey());
}

TEST_F(LineEntryTest, FlushDropsTheWaitingKeysOnly) {
  Console console(&screen, nullptr);
  LineEntry entry(console, control, &keys, nullptr);
  keys.waiting("12");
  keys.waiting(right);
  keys.waiting("\r");
  entry.pending_key_flush();
  keys.typed("7\r");
  EXPECT_EQ(entry.keyboard_line_entry(""), "7");
}

// ---- The prompt, the item and "Redo from start" ----

TEST_F(LineEntryTest, PromptIsFollowedByTheQuestionMark) {
  Console console(&screen, nullptr);
  LineEntry entry(console, control, &keys, nullptr);
  console.write(" ENTER CHOICE");
  keys.typed("1\r");
  EXPECT_EQ(entry.keyboard_line_entry(""), "1");
  keys.typed("\r");
  EXPECT_EQ(entry.keyboard_line_entry("PRESS ENTER TO CONTINUE"), "");
  EXPECT_EQ(shown(1), " ENTER CHOICE? 1");
  EXPECT_EQ(shown(2), "PRESS ENTER TO CONTINUE?");
  EXPECT_EQ(screen.cursor_row(), 3);
  EXPECT_EQ(screen.cursor_column(), 1);
}

TEST_F(LineEntryTest, TheItemIsTakenFromTheLine) {
  struct Case {
    std::string typed;
    std::string item;
  };
  const std::vector<Case> cases = {
      // clang-format off
      {"  600  ", "600"},          {"600\t", "600"} /* Tab types blanks */, {"   ", ""},
      {"\t\t", ""},                {"\"\"", ""},           {"\"a, b\"", "a, b"},
      {"\" x\"  ", " x"},          {"\"open, end", "open, end"},
      // clang-format on
  };
  for (const Case& c : cases) {
    ScreenModel s(80, 25);
    Console console(&s, nullptr);
    ScriptedKeys k;
    LineEntry entry(console, control, &k, nullptr);
    k.typed(c.typed);
    k.typed("\r");
    EXPECT_EQ(entry.keyboard_line_entry(""), c.item) << "typed " << c.typed;
  }
}

TEST_F(LineEntryTest, ALineOfMoreThanOneItemIsAskedForAgain) {
  Console console(&screen, nullptr);
  LineEntry entry(console, control, &keys, nullptr);
  console.write("X [ 2 ] ");
  keys.typed("1,5\r");
  keys.typed("\"a\" b\r");
  keys.typed("600,\r");
  keys.typed("7\r");
  EXPECT_EQ(entry.keyboard_line_entry(""), "7");
  const std::vector<std::string> rows = {
      "X [ 2 ] ? 1,5", "", "Redo from start", "? \"a\" b", "", "Redo from start",
      "? 600,",        "", "Redo from start", "? 7"};
  for (std::size_t r = 0; r < rows.size(); ++r) {
    EXPECT_EQ(shown(static_cast<int>(r + 1)), rows[r]) << "row " << r + 1;
  }
}

TEST_F(LineEntryTest, TheClosingPausePromptIsRepeatedAfterRedo) {
  Console console(&screen, nullptr);
  LineEntry entry(console, control, &keys, nullptr);
  keys.typed("a,b\rdone\r");
  EXPECT_EQ(entry.keyboard_line_entry("PRESS ENTER TO CONTINUE"), "done");
  EXPECT_EQ(shown(1), "PRESS ENTER TO CONTINUE? a,b");
  EXPECT_EQ(shown(3), "Redo from start");
  EXPECT_EQ(shown(4), "PRESS ENTER TO CONTINUE? done");
}

// An item rule that fails as the storage for texts would.
class FailingOnce : public LineEntry {
 public:
  using LineEntry::LineEntry;
  bool bad_alloc = false;

 protected:
  ItemText take_item(std::string_view line) override {
    if (failures_++ == 0) {
      if (bad_alloc) throw std::bad_alloc();
      raise_error(ErrorNumber::string_formula_too_complex);
    }
    return LineEntry::take_item(line);
  }

 private:
  int failures_ = 0;
};

TEST_F(LineEntryTest, AnErrorWhileTheItemIsTakenIsReportedAndAskedAgain) {
  for (bool bad_alloc : {false, true}) {
    ScreenModel s(80, 25);
    Console console(&s, nullptr);
    ScriptedKeys k;
    FailingOnce entry(console, control, &k, nullptr);
    entry.bad_alloc = bad_alloc;
    k.typed("abc\rdef\r");
    EXPECT_EQ(entry.keyboard_line_entry(""), "def");
    const std::vector<std::string> rows = {"? abc", "",
                                           bad_alloc ? "Out of string space"
                                                     : "String formula too complex",
                                           "Redo from start", "? def"};
    for (std::size_t r = 0; r < rows.size(); ++r) {
      EXPECT_EQ(trimmed(s.row_text(static_cast<int>(r + 1))), rows[r]) << "row " << r + 1;
    }
  }
}

// ---- Copies of console output on Enter ----

TEST_F(LineEntryTest, RedirectedOutputReceivesTheWholeLineButNoEditing) {
  RecordingSink out;
  Console console(&screen, &out);
  LineEntry entry(console, control, &keys, nullptr);
  console.write_line(" ENTER CHOICE");
  keys.typed("5000");
  keys.typed(home);
  keys.typed("6");
  keys.typed(right);
  keys.typed(
      "\x08"
      "0\r");  // Backspace
  EXPECT_EQ(entry.keyboard_line_entry(""), "600");
  EXPECT_EQ(out.text, " ENTER CHOICE\r\n? 600\r\n");
  // The screen showed the typed line (the prompt went to standard output) and moved on too.
  EXPECT_EQ(shown(1), "600");
  EXPECT_EQ(screen.cursor_row(), 2);
  EXPECT_EQ(screen.cursor_column(), 1);
}

TEST_F(LineEntryTest, PrinterEchoReceivesTheWholeLine) {
  std::string printed;
  Console console(&screen, nullptr);
  console.set_printer_factory(
      [&printed] { return std::unique_ptr<ByteSink>(std::make_unique<RecordingSink>(&printed)); });
  console.switch_printer_echo();
  LineEntry entry(console, control, &keys, nullptr);
  keys.typed("abc");
  keys.typed(left);
  keys.typed(left);
  keys.typed("\r");
  EXPECT_EQ(entry.keyboard_line_entry("Q"), "abc");
  EXPECT_EQ(printed, "Q? abc\r\n");
  EXPECT_EQ(shown(1), "Q? abc");
  EXPECT_EQ(screen.cursor_row(), 2);
}

TEST_F(LineEntryTest, EnterInTheMiddleEndsTheLineBelowTheCursorRow) {
  Console console(&screen, nullptr);
  LineEntry entry(console, control, &keys, nullptr);
  keys.typed(std::string(100, 'a'));
  keys.typed(home);
  keys.typed("\r");
  EXPECT_EQ(entry.keyboard_line_entry(""), std::string(100, 'a'));
  // The cursor stood on row 1, so the line end goes to row 2, where the line's rest is shown.
  EXPECT_EQ(screen.cursor_row(), 2);
  EXPECT_EQ(screen.cursor_column(), 1);
  EXPECT_EQ(shown(2), std::string(22, 'a'));
}

TEST_F(LineEntryTest, AnswerThatFillsTheRowMakesOneRow) {
  Console console(&screen, nullptr);
  LineEntry entry(console, control, &keys, nullptr);
  keys.typed(std::string(78, 'a') + "\r");
  entry.keyboard_line_entry("");
  EXPECT_EQ(screen.cursor_row(), 2);
  EXPECT_EQ(screen.cursor_column(), 1);
}

// ---- Redirected standard input ----

TEST_F(LineEntryTest, RedirectedInputAnswersEachEntryByLine) {
  const std::vector<std::string> inputs = {"1\n5000\n\n", "1\r\n5000\r\n\r\n", "1\r5000\n\r\n"};
  for (const std::string& input : inputs) {
    ScreenModel s(80, 25);
    Console console(&s, nullptr);
    TextBytes bytes(input);
    LineEntry entry(console, control, nullptr, &bytes);
    entry.pending_key_flush();
    EXPECT_EQ(bytes.consumed(), 0u);
    EXPECT_EQ(entry.keyboard_line_entry(""), "1");
    entry.pending_key_flush();
    EXPECT_EQ(entry.keyboard_line_entry(""), "5000");
    entry.pending_key_flush();
    EXPECT_EQ(entry.keyboard_line_entry("PRESS ENTER TO CONTINUE"), "");
    EXPECT_EQ(trimmed(s.row_text(1)), "? 1");
    EXPECT_EQ(trimmed(s.row_text(2)), "? 5000");
    EXPECT_EQ(trimmed(s.row_text(3)), "PRESS ENTER TO CONTINUE?");
    EXPECT_EQ(trimmed(s.row_text(4)), "");
    EXPECT_EQ(s.cursor_row(), 4);
  }
}

TEST_F(LineEntryTest, EndOfRedirectedInputWhileAnAnswerIsAwaitedIsError62) {
  for (const std::string input : {"", "12", "1\n"}) {
    RecordingSink out;
    Console console(nullptr, &out);
    TextBytes bytes(input);
    LineEntry entry(console, control, nullptr, &bytes);
    if (input == "1\n") {
      EXPECT_EQ(entry.keyboard_line_entry(""), "1");
    }
    EXPECT_EQ(testing::error_of([&] { entry.keyboard_line_entry(""); }),
              ErrorNumber::input_past_end_of_file)
        << ::testing::PrintToString(input);
  }
}

TEST_F(LineEntryTest, BothRedirectedWritesPromptAndAnswerToStandardOutput) {
  RecordingSink out;
  Console console(nullptr, &out);
  TextBytes bytes(
      "ab\x08"
      "c,d\r\nxy\r\n");
  LineEntry entry(console, control, nullptr, &bytes);
  EXPECT_EQ(entry.keyboard_line_entry(""), "xy");
  EXPECT_EQ(out.text, "? ac,d\r\n\r\nRedo from start\r\n? xy\r\n");
}

// A cooked terminal that cannot be drawn on: it has shown each typed line and its Enter itself.
TEST_F(LineEntryTest, AnswersShownByTheTerminalAreNotWrittenAgain) {
  RecordingSink out;
  std::string printed;
  Console console(nullptr, &out);
  console.set_answers_shown_by_terminal(true);
  console.set_printer_factory(
      [&printed] { return std::unique_ptr<ByteSink>(std::make_unique<RecordingSink>(&printed)); });
  TextBytes bytes(
      "ab\x08"
      "c,d\nxy\n"
      "600\n");
  LineEntry entry(console, control, nullptr, &bytes);
  EXPECT_EQ(entry.keyboard_line_entry(""), "xy");
  EXPECT_EQ(out.text, "? \r\nRedo from start\r\n? ");
  EXPECT_EQ(console.column(), 1) << "the terminal's Enter left the cursor in column 1";
  // The line-fit rule counts from there: a long item gets no line end in front of it.
  console.write(std::string(70, 'x'));
  EXPECT_EQ(out.text.substr(out.text.size() - 72), "? " + std::string(70, 'x'));
  console.write_line("");

  console.switch_printer_echo();
  out.text.clear();
  EXPECT_EQ(entry.keyboard_line_entry("PRESS ENTER TO CONTINUE"), "600");
  EXPECT_EQ(out.text, "PRESS ENTER TO CONTINUE? ");
  EXPECT_EQ(printed, "PRESS ENTER TO CONTINUE? 600\r\n") << "the printer gets the answer";
}

TEST_F(LineEntryTest, WithBothRedirectedTheScreenGetsNoLineEnd) {
  // The line end goes to the screen as well only when the keyboard typed the line.
  RecordingSink out;
  Console console(&screen, &out);
  TextBytes bytes("1\n5\n");
  LineEntry entry(console, control, nullptr, &bytes);
  EXPECT_EQ(entry.keyboard_line_entry(""), "1");
  EXPECT_EQ(entry.keyboard_line_entry(""), "5");
  EXPECT_EQ(out.text, "? 1\r\n? 5\r\n");
  EXPECT_EQ(shown(1), "15");
  EXPECT_EQ(screen.cursor_row(), 1);
}

TEST_F(LineEntryTest, ReadWaitingKeyOnRedirectedInputReadsAByteAndEndsAtTheEnd) {
  Console console(nullptr, nullptr);
  TextBytes bytes(std::string("a\0", 2));
  LineEntry entry(console, control, nullptr, &bytes);
  EXPECT_EQ(entry.read_waiting_key(), WaitingKey::character('a'));
  // A NUL byte is a character of its own, not the start of a key without one.
  EXPECT_EQ(entry.read_waiting_key(), WaitingKey::character(0));
  try {
    entry.read_waiting_key();
    ADD_FAILURE() << "no end";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.kind, RunEnd::Kind::normal);
  }
}

// ---- Waiting on the terminal ----

TEST_F(LineEntryTest, ABreakWhileWaitingEndsTheRun) {
  Console console(&screen, nullptr);
  LineEntry entry(console, control, &keys, nullptr);
  keys.typed("12");
  keys.typed(Keystroke{3, 0});
  EXPECT_THROW(entry.keyboard_line_entry(""), RunEnd);
  EXPECT_EQ(shown(1), "? 12");
  EXPECT_EQ(screen.cursor_column(), 5);
}

}  // namespace
}  // namespace morvik
