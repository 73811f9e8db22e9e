/*
 * Runs the line editor against a model of the screen and scripted keys, and compares the delivered
 * line with the cells, cursor and bell count left on the screen. Keys scripted with typed() reach
 * the editor one by one, so each character goes into the line alone. Those in one typed_ahead()
 * call wait together, so their characters are grouped. A callback given with a batch runs while
 * the editor waits, before the batch's first key is handled, which lets a test resize the screen,
 * mark a cell or request a break in the middle of an entry. The closing tests feed raw bytes
 * instead of keystrokes, or edit with no screen.
 */
#include "console/line_editor.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "console/screen_model.h"
#include "runtime/run_end.h"
#include "support/console_fakes.h"
#include "support/run_error_matchers.h"

namespace morvik {
namespace {

using testing::ScriptedKeys;
using testing::TextBytes;
using testing::trimmed;

// Keys by name.
constexpr Keystroke key(std::uint8_t scan_code) { return Keystroke{0, scan_code}; }
// The control code is the letter's distance from '@' (64): 'A' gives 1, 'H' gives 8, 'Z' gives 26.
// Only capital letters give the intended codes.
constexpr Keystroke ctrl(char letter) {
  return Keystroke{static_cast<std::uint8_t>(letter - '@'), 0};
}
constexpr Keystroke enter{13, 0}, esc{27, 0}, backspace{8, 0}, tab{9, 0};
constexpr Keystroke home = key(scan::home), end_key = key(scan::end), left = key(scan::left),
                    right = key(scan::right), del = key(scan::del), ins = key(scan::insert),
                    ctrl_left = key(scan::ctrl_left), ctrl_right = key(scan::ctrl_right),
                    ctrl_end = key(scan::ctrl_end);

// One step of a script: a keystroke, or every character of a text as its own keystroke.
using Step = std::variant<Keystroke, std::string>;

// Pads with blanks to the width, and would also cut a longer text, so the result can be compared
// with a whole row.
std::string padded_row(std::string text, int width) {
  text.resize(static_cast<std::size_t>(width), ' ');
  return text;
}

// Flattens the steps in order. The scan code of a text character is 0, so a text cannot stand for
// a cursor key; those are given as Keystroke steps.
std::vector<Keystroke> keys_of(std::initializer_list<Step> steps) {
  std::vector<Keystroke> out;
  for (const Step& step : steps) {
    if (const auto* k = std::get_if<Keystroke>(&step)) {
      out.push_back(*k);
    } else {
      for (char c : std::get<std::string>(step)) {
        // The cast keeps a character above 127 as a code from 128 to 255 where char is signed.
        out.push_back(Keystroke{static_cast<std::uint8_t>(c), 0});
      }
    }
  }
  return out;
}

// The objects are wired together by pointer and reference, so the order of the members matters:
// each is built after the ones it uses. The editor, declared last, is destroyed first and can
// still take its resize listener off the living screen.
class LineEditorTest : public ::testing::Test {
 protected:
  // The editor starts after "? " written at the given row.
  void prompt_at(int row) {
    // After the two characters the cursor is in column 3, which edit() takes as the start of the
    // line. Position p of a line that stays on this row is therefore in column 3 + p.
    screen.move_cursor(row, 1);
    screen.write("? ");
  }
  std::string edit() { return editor.edit(input); }
  std::string row(int r) const { return screen.row_text(r); }
  // A row's text without its trailing blanks.
  std::string shown(int r) const { return trimmed(screen.row_text(r)); }

  RunControl control;
  ScreenModel screen{80, 25};
  ScriptedKeys keys{&screen};
  KeyboardInput input{keys, control};
  LineEditor editor{&screen};
};

// Each case: the keys typed by hand before Enter, the line delivered, and the editing cursor's
// column on the screen when Enter was pressed (the line starts in column 3, after "? ").
struct EditCase {
  // Also becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  std::vector<Keystroke> keys;
  std::string line;
  int cursor_column;
  // GoogleTest finds this when it prints a parameter, and so shows the case's name instead of the
  // bytes of the struct.
  friend void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }
};

class EditingCommands : public LineEditorTest, public ::testing::WithParamInterface<EditCase> {};

// Enter writes the rest of the line and then puts the cursor back at the editing position, so
// cursor_column is checked against that position and not against the end of the line.
TEST_P(EditingCommands, DeliverTheLineAndShowIt) {
  const EditCase& c = GetParam();
  prompt_at(1);
  keys.typed(c.keys);
  keys.typed({enter});
  EXPECT_EQ(edit(), c.line);
  // The whole row is compared, so a character that a deletion should have blanked makes the case
  // fail. This needs lines that fit in the 78 cells after the prompt.
  std::string expected_row = "? " + c.line;
  expected_row.resize(80, ' ');
  EXPECT_EQ(row(1), expected_row);
  EXPECT_EQ(screen.cursor_row(), 1);
  EXPECT_EQ(screen.cursor_column(), c.cursor_column);
}

// The expected column is 3 plus the final position. In word_left_twice the cursor goes from 9 to 7
// (the 'e') and then to 4 (the 'c'); X replaces the 'c' and leaves position 5, column 8. A Tab at
// position 3 types 8 - 3 % 8 = 5 blanks, at 0 or 8 it types 8. The final "x" in many cases shows
// the mode: it replaces a character after Left, Home or Ctrl+J, but is inserted after Backspace or
// Del when Ins was pressed before.
INSTANTIATE_TEST_SUITE_P(
    Keys, EditingCommands,
    ::testing::Values(
        EditCase{"Enter_alone", {}, "", 3},
        EditCase{"overwrite_is_the_start_mode", keys_of({"12345", left, left, left, "ab"}), "12ab5",
                 7},
        EditCase{"insert_after_Ins", keys_of({"12345", home, ins, "ab"}), "ab12345", 5},
        EditCase{"Ctrl_R_switches_like_Ins", keys_of({"12345", home, ctrl('R'), "ab"}), "ab12345",
                 5},
        EditCase{"Ins_twice_is_overwrite", keys_of({"12345", home, ins, ins, "ab"}), "ab345", 5},
        EditCase{"Left_sets_overwrite", keys_of({"12345", ins, left, "x"}), "1234x", 8},
        EditCase{"Home_sets_overwrite", keys_of({"12345", ins, home, "x"}), "x2345", 4},
        EditCase{"Ctrl_J_does_nothing_but_sets_overwrite",
                 keys_of({"abc", home, ins, ctrl('J'), "x"}), "xbc", 4},
        EditCase{"Enter_in_the_middle_delivers_the_whole_line", keys_of({"abc def", home, right}),
                 "abc def", 4},
        EditCase{"Backspace_deletes_before_the_cursor", keys_of({"600", backspace}), "60", 5},
        EditCase{"Backspace_at_0_deletes_under_the_cursor", keys_of({"600", home, backspace}), "00",
                 3},
        EditCase{"Backspace_on_the_empty_line", keys_of({backspace}), "", 3},
        EditCase{"Backspace_keeps_insert_mode", keys_of({"abc", left, ins, backspace, "x"}), "axc",
                 5},
        EditCase{"Ctrl_H_is_Backspace", keys_of({"abc", ctrl('H')}), "ab", 5},
        EditCase{"Right_at_the_end_types_a_blank", keys_of({"6", right}), "6 ", 5},
        EditCase{"Right_inside_moves", keys_of({"123", home, right, "x"}), "1x3", 5},
        EditCase{"Ctrl_backslash_is_Right", keys_of({"6", Keystroke{28, 0}}), "6 ", 5},
        EditCase{"Ctrl_bracket_is_Left", keys_of({"12", Keystroke{29, 0}, "x"}), "1x", 5},
        EditCase{"Left_at_0_stays", keys_of({"1", home, left, "x"}), "x", 4},
        EditCase{"End_and_Ctrl_N", keys_of({"abc", home, end_key, "d", home, ctrl('N'), "e"}),
                 "abcde", 8},
        EditCase{"Ctrl_K_is_Home", keys_of({"abc", ctrl('K'), "x"}), "xbc", 4},
        EditCase{"Tab_at_3_types_5_blanks", keys_of({"abc", tab, "x"}), "abc     x", 12},
        EditCase{"Tab_at_0_types_8_blanks", keys_of({tab, "x"}), "        x", 12},
        EditCase{"Tab_at_8_types_8_blanks", keys_of({"12345678", ctrl('I'), "x"}),
                 "12345678        x", 20},
        EditCase{"Tab_keeps_insert_mode", keys_of({"ab", home, ins, tab}), "        ab", 11},
        EditCase{"Esc_erases_the_line", keys_of({"hello", esc, "x"}), "x", 4},
        EditCase{"Ctrl_U_erases_the_line", keys_of({"hello", home, right, ctrl('U')}), "", 3},
        EditCase{"Ctrl_End_erases_to_the_end", keys_of({"hello", home, right, ctrl_end}), "h", 4},
        EditCase{"Ctrl_E_erases_to_the_end", keys_of({"hello", left, left, ctrl('E')}), "hel", 6},
        EditCase{"Del_deletes_under_the_cursor", keys_of({"12345", home, del, del}), "345", 3},
        EditCase{"Del_at_the_end_does_nothing", keys_of({"12", del}), "12", 5},
        EditCase{"Del_keeps_insert_mode", keys_of({"123", home, ins, del, "x"}), "x23", 4},
        EditCase{"word_left_twice", keys_of({"ab, cd-ef", ctrl_left, ctrl_left, "X"}), "ab, Xd-ef",
                 8},
        EditCase{"word_left_to_0", keys_of({"ab, cd", ctrl('B'), ctrl('B'), ctrl('B'), "X"}),
                 "Xb, cd", 4},
        EditCase{"word_right_twice", keys_of({"ab, cd-ef", home, ctrl_right, ctrl_right, "X"}),
                 "ab, cd-Xf", 11},
        EditCase{"word_right_to_the_end", keys_of({"ab, cd", home, ctrl('F'), ctrl('F'), "X"}),
                 "ab, cdX", 10},
        EditCase{"enhanced_cursor_keys", keys_of({"123", Keystroke{224, scan::left}, "x"}), "12x",
                 6},
        EditCase{"code_224_without_scan_is_a_character", keys_of({Keystroke{224, 0}}), "\xE0", 4},
        EditCase{"control_codes_typed_as_characters",
                 keys_of({ctrl('A'), ctrl('D'), ctrl('O'), ctrl('P'), ctrl('Q'), ctrl('S'),
                          ctrl('V'), ctrl('W'), ctrl('X'), ctrl('Y'), ctrl('Z')}),
                 "\x01\x04\x0F\x10\x11\x13\x16\x17\x18\x19\x1A", 14}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

TEST_F(LineEditorTest, KeysWithoutAnActionRingTheBellAndChangeNothing) {
  prompt_at(1);
  // After Ins each bell key must leave insert mode as it is: the final x is inserted.
  keys.typed(keys_of({"ab", home, ins}));
  // Both lookups are covered: the first seven keys have only a scan code, the last four only a
  // character code. The bell command is not among those that set overwrite mode, so the x still
  // goes in before "ab".
  const std::vector<Keystroke> bell_keys = {
      key(scan::up),      key(scan::down),      key(scan::ctrl_home), key(scan::ctrl_page_down),
      key(scan::page_up), key(scan::page_down), key(45) /* Alt+X */,  ctrl('G'),
      ctrl('L'),          Keystroke{30, 0},     Keystroke{31, 0}};
  keys.typed(bell_keys);
  keys.typed(keys_of({"x", enter}));
  EXPECT_EQ(edit(), "xab");
  EXPECT_EQ(screen.bell_count(), static_cast<long>(bell_keys.size()));
}

TEST_F(LineEditorTest, FunctionKeysAreIgnoredSilently) {
  prompt_at(1);
  keys.typed(keys_of({"ab", home, ins}));
  // F1 to F10 have consecutive scan codes and can be looped over; F11 and F12 lie outside that
  // range and are added by name.
  for (std::uint8_t f = scan::f1; f <= scan::f10; ++f) keys.typed({key(f)});
  keys.typed(keys_of({key(scan::f11), key(scan::f12), "x", enter}));
  EXPECT_EQ(edit(), "xab");
  EXPECT_EQ(screen.bell_count(), 0);
}

TEST_F(LineEditorTest, ControlCodesShowAsGlyphsInTheirCells) {
  prompt_at(1);
  keys.typed(keys_of({ctrl('A'), ctrl('Z'), enter}));
  edit();
  // The line's first character is in column 3. The cell holds the code itself, 1 for Ctrl+A,
  // because the editor writes with put_glyph(), which does not act on control codes.
  EXPECT_EQ(screen.cell(1, 3), 1);
  EXPECT_EQ(screen.cell(1, 4), 26);
}

// The length limit applies to a whole type-ahead group, so how keys arrive decides what goes in.
TEST_F(LineEditorTest, CharactersTypedByHandFillTheLineTo255) {
  // The waiting 250 go in as 15 groups of 16 and one of 10. By hand each further character is a
  // group of its own: b to f fill positions 250 to 254, then g, h and i are each refused with a
  // bell.
  prompt_at(1);
  keys.typed_ahead(std::vector<Keystroke>(250, Keystroke{'a', 0}));
  keys.typed(keys_of({"bcdefghi"}));
  keys.typed({enter});
  EXPECT_EQ(edit(), std::string(250, 'a') + "bcdef");
  EXPECT_EQ(screen.bell_count(), 3);
}

// The same 258 characters as in the test before, but the last eight now form one group. 250 + 8
// passes 255, so none of them goes in and the bell rings once, not three times.
TEST_F(LineEditorTest, TypedAheadGroupThatDoesNotFitIsDroppedWhole) {
  prompt_at(1);
  keys.typed_ahead(std::vector<Keystroke>(250, Keystroke{'a', 0}));
  keys.typed_ahead(keys_of({"bcdefghi"}));
  keys.typed({enter});
  EXPECT_EQ(edit(), std::string(250, 'a'));
  EXPECT_EQ(screen.bell_count(), 1);
}

// The full group is tried when the first 'c' comes: 240 + 16 = 256 is one too many. A refused
// group leaves line and cursor as they were, so the four 'c' go in at position 240.
TEST_F(LineEditorTest, TypeAheadGroupsHoldSixteenCharacters) {
  prompt_at(1);
  // 240 fit; of the next 20 the first 16 make one group that does not fit, the last 4 do.
  keys.typed_ahead(std::vector<Keystroke>(240, Keystroke{'a', 0}));
  keys.typed_ahead(keys_of({std::string(16, 'b') + "cccc"}));
  keys.typed({enter});
  EXPECT_EQ(edit(), std::string(240, 'a') + "cccc");
  EXPECT_EQ(screen.bell_count(), 1);
}

// Backspace shortens the line to 254, so the second z fits. After it the line is full again; Tab
// at position 255 would type only 8 - 255 % 8 = 1 blank, and even that one is refused.
TEST_F(LineEditorTest, The256thCharacterRingsAndBackspaceMakesRoom) {
  prompt_at(1);
  keys.typed_ahead(std::vector<Keystroke>(255, Keystroke{'a', 0}));
  keys.typed(keys_of({"z", backspace, "z", "y", right, tab, enter}));
  std::string line = edit();
  EXPECT_EQ(line, std::string(254, 'a') + "z");
  // z, then y, Right at the end and Tab each ring once.
  EXPECT_EQ(screen.bell_count(), 4);
}

// Tab hands its blanks over in one call, so they share a group: 250 % 8 is 2, which makes 6
// blanks, and the five that would still fit are not typed either.
TEST_F(LineEditorTest, TabBlanksThatDoNotFitAreDroppedTogether) {
  prompt_at(1);
  keys.typed_ahead(std::vector<Keystroke>(250, Keystroke{'a', 0}));
  keys.typed({tab, enter});  // 6 blanks would make 256
  EXPECT_EQ(edit(), std::string(250, 'a'));
  EXPECT_EQ(screen.bell_count(), 1);
}

// In overwrite mode the length checked is the larger of the present length and the end of the new
// text. Here that stays at 255, so a full line can still be changed.
TEST_F(LineEditorTest, OverwriteAtTheEndOfAFullLineStillFits) {
  prompt_at(1);
  keys.typed_ahead(std::vector<Keystroke>(255, Keystroke{'a', 0}));
  keys.typed(keys_of({home, "xy", enter}));
  EXPECT_EQ(edit(), "xy" + std::string(253, 'a'));
  EXPECT_EQ(screen.bell_count(), 0);
}

// While Home is waiting, "abc" is still in the group and not in the line. carry_out() puts the
// group in before it runs the command; otherwise Home would act on an empty line and x could not
// replace the 'a'.
TEST_F(LineEditorTest, TypedAheadCharactersGoInBeforeACommand) {
  prompt_at(1);
  keys.typed_ahead(keys_of({"abc", home, "x", enter}));
  EXPECT_EQ(edit(), "xbc");
}

// Row 1 has room for 78 characters after the prompt. The end position 100 lies 102 cells from the
// start of row 1: 102 / 80 = 1 row down and 102 % 80 + 1 = column 23.
TEST_F(LineEditorTest, TheLineWrapsOntoTheNextRowAndTheCursorFollows) {
  prompt_at(1);
  std::string text(78, 'a');
  text += std::string(22, 'b');
  keys.typed_ahead(keys_of({text}));
  keys.typed({enter});
  EXPECT_EQ(edit(), text);
  EXPECT_EQ(row(1), "? " + std::string(78, 'a'));
  EXPECT_EQ(shown(2), std::string(22, 'b'));
  EXPECT_EQ(screen.cursor_row(), 2);
  EXPECT_EQ(screen.cursor_column(), 23);
}

// Position 77 is the last cell of row 1 and position 78 the first of row 2. After Y the cursor is
// at 78 with characters still following, so it stands on the cell in row 2 and not behind column
// 80 of row 1.
TEST_F(LineEditorTest, CursorMovesCrossRows) {
  prompt_at(1);
  keys.typed_ahead(keys_of({std::string(100, 'a')}));
  std::vector<Keystroke> moves = {home};
  for (int i = 0; i < 78; ++i) moves.push_back(right);
  keys.typed_ahead(moves);
  keys.typed({Keystroke{'X', 0}});  // position 78: column 1 of row 2
  keys.typed({left, left, Keystroke{'Y', 0}, enter});
  std::string line = edit();
  EXPECT_EQ(line[78], 'X');
  EXPECT_EQ(line[77], 'Y');
  EXPECT_EQ(screen.cell(2, 1), 'X');
  EXPECT_EQ(screen.cell(1, 80), 'Y');
  EXPECT_EQ(screen.cursor_row(), 2);
  EXPECT_EQ(screen.cursor_column(), 1);
}

// Position 78 would be column 1 of row 2, but at the end of the line the cursor is kept at column
// 81 of row 1. The wrap comes only with the next character written, so no row is used or scrolled
// too early.
TEST_F(LineEditorTest, ALineThatFillsItsRowLeavesTheCursorAfterTheLastCell) {
  prompt_at(1);
  keys.typed_ahead(keys_of({std::string(78, 'a')}));
  keys.typed({enter});
  edit();
  EXPECT_EQ(screen.cursor_row(), 1);
  EXPECT_EQ(screen.cursor_column(), 81);
  EXPECT_EQ(shown(2), "");
  EXPECT_EQ(screen.scroll_count(), 0);
}

// Row 24 is the last text row, as row 25 is kept for the function-key line. The wrap scrolls once,
// and cell_of() subtracts that scroll from the start row: 24 - 1 = 23. Without this, X and the
// blanks of Esc would land one row too low.
TEST_F(LineEditorTest, WrappingOnTheLastTextRowScrollsAndTheLineIsFollowed) {
  screen.move_cursor(1, 1);
  screen.write("top");
  prompt_at(24);
  keys.typed_ahead(keys_of({std::string(100, 'a')}));
  keys.typed({home, Keystroke{'X', 0}});
  // Erasing the line blanks both of its rows, which have moved up by one.
  keys.typed({end_key, esc, Keystroke{'Y', 0}, enter});
  EXPECT_EQ(edit(), "Y");
  EXPECT_EQ(screen.scroll_count(), 1);
  EXPECT_EQ(shown(1), "");  // "top" scrolled away
  EXPECT_EQ(shown(23), "? Y");
  EXPECT_EQ(shown(24), "");
  EXPECT_EQ(shown(25), "");
  EXPECT_EQ(screen.cursor_row(), 23);
  EXPECT_EQ(screen.cursor_column(), 4);
}

// X belongs at position 0, now in row 23. The row keeps the prompt, X and 77 of the old
// characters, which together fill its 80 cells.
TEST_F(LineEditorTest, ScrolledLineKeepsItsCellsWhileEdited) {
  prompt_at(24);
  keys.typed_ahead(keys_of({std::string(100, 'a')}));
  keys.typed({home, Keystroke{'X', 0}, enter});
  edit();
  EXPECT_EQ(row(23), "? X" + std::string(77, 'a'));
  EXPECT_EQ(shown(24), std::string(22, 'a'));
  EXPECT_EQ(screen.cursor_row(), 23);
  EXPECT_EQ(screen.cursor_column(), 4);
}

// The window changes size while a wrapped line is typed: the editor lays the line out at the
// new width and its keys go on working there.
TEST_F(LineEditorTest, NarrowerWindowRewrapsTheLineAndEditingGoesOn) {
  // At 40 columns the 100 characters take 38, 40 and 22 cells in rows 11 to 13. The resize comes
  // before Home is handled, so the editing cursor is still at position 100: 102 / 40 = 2 rows
  // down, column 102 % 40 + 1 = 23.
  prompt_at(11);
  keys.typed_ahead(keys_of({std::string(100, 'a')}));
  std::vector<std::string> at_resize;
  std::pair<int, int> cursor_at_resize;
  keys.typed_ahead(keys_of({home, right, right, right}), [&] {
    screen.resize(40, 25);
    for (int r = 11; r <= 14; ++r) at_resize.push_back(shown(r));
    cursor_at_resize = {screen.cursor_row(), screen.cursor_column()};
  });
  // The batch has moved the cursor to position 3, so X lands there, and Z at position 100 makes
  // 101 characters, 23 of them in row 13. This shows that moves and redraws use the new width.
  keys.typed({Keystroke{'X', 0}, end_key, Keystroke{'Z', 0}, enter});
  const std::string line = edit();
  EXPECT_EQ(at_resize, (std::vector<std::string>{"? " + std::string(38, 'a'), std::string(40, 'a'),
                                                 std::string(22, 'a'), ""}));
  EXPECT_EQ(cursor_at_resize, std::make_pair(13, 23)) << "the cursor after the line's end";
  EXPECT_EQ(line, "aaaX" + std::string(96, 'a') + "Z");
  EXPECT_EQ(row(11), "? " + line.substr(0, 38));
  EXPECT_EQ(row(12), line.substr(38, 40));
  EXPECT_EQ(shown(13), line.substr(78));
  EXPECT_EQ(shown(14), "");
  EXPECT_EQ(screen.cursor_row(), 13);
  EXPECT_EQ(screen.cursor_column(), 24);
}

TEST_F(LineEditorTest, WiderWindowJoinsTheRowsAndBlanksTheOldOnes) {
  // At 120 columns the whole line fits in row 11. Its last 22 characters were in row 12 at the old
  // width, so the editor must blank the cells worked out with the old column count before it
  // writes the line anew.
  prompt_at(11);
  keys.typed_ahead(keys_of({std::string(100, 'a')}));
  keys.typed_ahead(keys_of({backspace}), [&] { screen.resize(120, 25); });
  keys.typed({enter});
  EXPECT_EQ(edit(), std::string(99, 'a'));
  EXPECT_EQ(screen.row_text(11), padded_row("? " + std::string(99, 'a'), 120));
  EXPECT_EQ(shown(12), "") << "the line's second row at the old width is blank";
  EXPECT_EQ(screen.cursor_row(), 11);
  EXPECT_EQ(screen.cursor_column(), 102);
}

TEST_F(LineEditorTest, SmallerWindowAtTheBottomKeepsTheLineInViewAndScrollsForIt) {
  // Numbered rows show how far the text has moved. Typing the 100 characters scrolls once, which
  // drops R1 and moves the line's start to row 23.
  for (int r = 1; r <= 23; ++r) {
    screen.move_cursor(r, 1);
    screen.write("R" + std::to_string(r));
  }
  prompt_at(24);
  keys.typed_ahead(keys_of({std::string(100, 'a')}));
  std::vector<std::string> at_resize;
  keys.typed_ahead(keys_of({Keystroke{'b', 0}}), [&] {
    // Dropping 15 rows puts the line's start in row 8. Its third row would then be row 10, below
    // the text area, so writing it scrolls once more and the start ends in row 7. The editor finds
    // it by the scroll count: 24 - (1 + 15 + 1) = 7.
    screen.resize(40, 10);
    for (int r = 6; r <= 10; ++r) at_resize.push_back(shown(r));
  });
  keys.typed({home, del, enter});
  EXPECT_EQ(edit(), std::string(99, 'a') + "b");
  EXPECT_EQ(at_resize, (std::vector<std::string>{"R23", "? " + std::string(38, 'a'),
                                                 std::string(40, 'a'), std::string(22, 'a'), ""}));
  // 15 rows dropped at the top, then one scroll for the line's third row at the new width.
  EXPECT_EQ(shown(1), "R18");
  EXPECT_EQ(shown(6), "R23");
  EXPECT_EQ(row(7), "? " + std::string(38, 'a'));
  EXPECT_EQ(row(8), std::string(40, 'a'));
  EXPECT_EQ(shown(9), std::string(21, 'a') + "b");
  EXPECT_EQ(shown(10), "");
  EXPECT_EQ(screen.cursor_row(), 7);
  EXPECT_EQ(screen.cursor_column(), 3);
}

// After edit() has returned, the editing flag is off and the resize listener leaves at once.
// Writing the old line again here could overwrite later output.
TEST_F(LineEditorTest, ResizeOutsideAnEntryLeavesTheScreenToTheModel) {
  prompt_at(11);
  keys.typed_ahead(keys_of({std::string(100, 'a')}));
  keys.typed({enter});
  edit();
  screen.resize(40, 25);
  EXPECT_EQ(row(11), "? " + std::string(38, 'a')) << "rows cut, nothing re-wrapped";
  EXPECT_EQ(row(12), std::string(22, 'a') + std::string(18, ' '));
}

// 78 of the 85 characters are in row 1 and 7 in row 2. The line is empty after Ctrl+End, so only
// the count of characters last drawn tells the redraw how far to write blanks.
TEST_F(LineEditorTest, DeletingBlanksCharactersThatNoLongerExist) {
  prompt_at(1);
  keys.typed_ahead(keys_of({std::string(85, 'a')}));
  keys.typed({home, ctrl_end, Keystroke{'z', 0}, enter});
  EXPECT_EQ(edit(), "z");
  EXPECT_EQ(shown(1), "? z");
  EXPECT_EQ(shown(2), "");
}

TEST_F(LineEditorTest, RedrawStartsAtTheFirstChangedPosition) {
  prompt_at(1);
  keys.typed(keys_of({"abcdef"}));
  // Mark the cell of "a" behind the editor's back; a redraw from the start would restore it.
  keys.typed_ahead({backspace}, [this] {
    screen.move_cursor(1, 3);
    screen.put_glyph('#');
    // Back to where the editor had left it: position 6, column 9.
    screen.move_cursor(1, 9);
  });
  // Backspace redraws from position 5 and X from position 3, so the mark at position 0 stays. Left
  // only moves the cursor and writes nothing.
  keys.typed({left, left, Keystroke{'X', 0}, enter});
  EXPECT_EQ(edit(), "abcXe");
  EXPECT_EQ(shown(1), "? #bcXe");
}

TEST_F(LineEditorTest, EnterShowsTheRestOfTheLineAgainAndLeavesTheCursor) {
  prompt_at(1);
  // Two steps right of Home is position 2, column 5. Of the two marks made next, column 3 is
  // before the cursor and stays, while column 7 is after it and is overwritten with the 'e' when
  // Enter is handled.
  keys.typed(keys_of({"abcdef", home, right, right}));
  keys.typed_ahead({enter}, [this] {
    screen.move_cursor(1, 3);
    screen.put_glyph('#');
    screen.move_cursor(1, 7);
    screen.put_glyph('#');
    screen.move_cursor(1, 5);
  });
  EXPECT_EQ(edit(), "abcdef");
  EXPECT_EQ(shown(1), "? #bcdef");  // from the cursor on the line is whole again
  EXPECT_EQ(screen.cursor_column(), 5);
}

TEST_F(LineEditorTest, CursorIsShownOnlyWhileWaitingWithTheShapeOfTheMode) {
  prompt_at(1);
  std::vector<CursorShape> shapes;
  keys.typed({Keystroke{'a', 0}});
  // Each callback sees the shape set for the wait it runs in: overwrite before Ins is handled,
  // insert before Enter is.
  keys.typed_ahead({ins}, [&] { shapes.push_back(screen.cursor_shape()); });
  keys.typed_ahead({enter}, [&] { shapes.push_back(screen.cursor_shape()); });
  edit();
  // One entry for each of the three keystrokes a, Ins and Enter: the cursor was visible whenever a
  // key was fetched.
  EXPECT_EQ(keys.cursor_seen_visible(), std::vector<bool>(3, true));
  EXPECT_EQ(shapes, (std::vector<CursorShape>{CursorShape::overwrite, CursorShape::insert}));
  EXPECT_FALSE(screen.cursor_visible());
}

TEST_F(LineEditorTest, CtrlTShowsAndHidesTheFunctionKeyLine) {
  prompt_at(1);
  keys.typed(keys_of({"ab", ctrl('T')}));
  std::string with_line;
  // Copies the row before the second Ctrl+T is handled, while the function-key line is still
  // shown.
  keys.typed_ahead({ctrl('T')}, [&] { with_line = row(25); });
  keys.typed({Keystroke{'c', 0}, enter});
  EXPECT_EQ(edit(), "abc");
  // Must stop the test on failure, as substr() below throws when its start lies past the end of
  // the string.
  ASSERT_EQ(with_line.size(), 80u);
  // Ten fields of 8 cells fill the 80 columns. Each holds the key's number and blanks, since the
  // keys' texts are empty.
  for (int k = 1; k <= 10; ++k) {
    std::string number = std::to_string(k);
    EXPECT_EQ(with_line.substr((k - 1) * 8, 8), number + std::string(8 - number.size(), ' '));
  }
  EXPECT_EQ(shown(25), "");
  EXPECT_EQ(shown(1), "? abc");
  EXPECT_FALSE(editor.function_key_line());
}

// edit() clears the line, position, mode and group at each start but not this flag, so the second
// entry leaves the function-key line on.
TEST_F(LineEditorTest, FunctionKeyLineFlagIsKeptBetweenEntries) {
  prompt_at(1);
  keys.typed({ctrl('T'), enter});
  edit();
  EXPECT_TRUE(editor.function_key_line());
  prompt_at(2);
  keys.typed({enter});
  edit();
  EXPECT_TRUE(editor.function_key_line());
  EXPECT_EQ(shown(25).substr(0, 1), "1");
}

// A screen of its own is needed, because the fixture's prompt would count as use. Ctrl+T then
// changes the flag and returns before it draws.
TEST_F(LineEditorTest, CtrlTBeforeTheScreenIsUsedOnlySwitchesTheFlag) {
  ScreenModel fresh(80, 25);
  ScriptedKeys fresh_keys;
  KeyboardInput fresh_input(fresh_keys, control);
  LineEditor fresh_editor(&fresh);
  fresh_keys.typed({ctrl('T'), enter});
  fresh_editor.edit(fresh_input);
  EXPECT_TRUE(fresh_editor.function_key_line());
  EXPECT_EQ(fresh.row_text(25), std::string(80, ' '));
}

TEST_F(LineEditorTest, CtrlCShowsTheRestOfTheLineThenBreaks) {
  // The two keystrokes reach the break by different lookups, Ctrl+C by its character code and the
  // other by scan code 0. New objects for each pass keep the count of discards at 1.
  for (Keystroke stop : {ctrl('C'), Keystroke{0, 0}}) {
    ScreenModel s(80, 25);
    ScriptedKeys k;
    KeyboardInput in(k, control);
    LineEditor e(&s);
    s.write("? ");
    k.typed(keys_of({"abcdef", home, right}));
    // X is still in the group when the stop key comes. It has to be put into the line first, or
    // the row would show "abcdef" without it.
    k.typed_ahead(keys_of({"X", stop}));
    try {
      e.edit(in);
      // Reached only if edit() returns normally, which would otherwise let the test pass without a
      // break.
      ADD_FAILURE() << "no break";
    } catch (const RunEnd& end) {
      EXPECT_EQ(end.kind, RunEnd::Kind::break_key);
    }
    EXPECT_EQ(s.row_text(1).substr(0, 9), "? aXcdef ");
    EXPECT_EQ(s.cursor_column(), 9);  // "*Break*" follows the line
    EXPECT_FALSE(s.cursor_visible());
    EXPECT_EQ(k.discards(), 1);
  }
}

TEST_F(LineEditorTest, QueuedCtrlCIsHandledBeforeTheBreakRequest) {
  prompt_at(1);
  keys.typed(keys_of({"abcdef", home}));
  // The request is made while Ctrl+C is already waiting. Column 9 shows that the keystroke was
  // handled first, since the request alone leaves the cursor where it was, as the next test shows.
  keys.typed_ahead({ctrl('C')}, [this] { control.events().request_break(); });
  EXPECT_THROW(edit(), RunEnd);
  EXPECT_EQ(screen.cursor_column(), 9);  // Ctrl+C showed the rest of the line
}

TEST_F(LineEditorTest, BreakWhileWaitingEndsTheRunAtTheCursor) {
  prompt_at(1);
  keys.typed(keys_of({"abcdef", home}));
  // A batch without keys only runs the callback, so the break comes out of the wait itself. No
  // command is carried out, the rest of the line is not written again and the cursor stays at
  // position 0.
  keys.typed_ahead({}, [this] { control.events().request_break(); });
  try {
    edit();
    ADD_FAILURE() << "no break";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.kind, RunEnd::Kind::break_key);
  }
  EXPECT_EQ(screen.cursor_column(), 3);
  // The exception skips the hide_cursor() call that follows a keystroke, so the guard object in
  // edit() has to hide the cursor.
  EXPECT_FALSE(screen.cursor_visible());
}

TEST_F(LineEditorTest, KeysWaitingAreTakenWithoutWaiting) {
  prompt_at(1);
  keys.typed_ahead(keys_of({"abc", enter}));
  EXPECT_EQ(edit(), "abc");
  // Only the first of the four keys had to be waited for.
  EXPECT_EQ(keys.waits(), 1);
}

TEST(LineEditorWithoutScreen, EditsTheLine) {
  RunControl control;
  ScriptedKeys keys;
  KeyboardInput input(keys, control);
  LineEditor editor(nullptr);
  // Backspace at position 2 leaves "ac" with the cursor at 1, and Tab then types 7 blanks over the
  // 'c' and beyond. Ctrl+T and the bell of the Up key must also work with a null screen.
  keys.typed(keys_of({"abc", left, backspace, tab, ctrl('T'), key(scan::up), enter}));
  EXPECT_EQ(editor.edit(input), "a       ");
}

TEST(ByteInputTest, LineEndsAndCommands) {
  struct Case {
    std::string input;
    std::vector<std::string> lines;
  };
  // The editor itself ignores a line feed, so ByteInput has to turn line ends into Enter. The
  // literal is split after \x1b because 'd' and 'e' are hex digits and would join the escape. The
  // last input needs its length, 6, as it holds a zero byte; after Left the 3 replaces the 2.
  const std::vector<Case> cases = {
      // clang-format off
      {"1\n5000\n\n", {"1", "5000", ""}},
      {"1\r\n5000\r\n\r\n", {"1", "5000", ""}},
      {"1\r\r\n", {"1", ""}},  // only the LF right after an ending CR is skipped
      {"\n\n", {"", ""}},
      {"abc\x1b" "de\r", {"de"}},           // Esc erases
      {"ab\bc\tx\r", {"ac      x"}},         // Backspace and Tab
      {std::string("12\0K3\r", 6), {"13"}},  // 0 and a scan code: Left
      // clang-format on
  };
  RunControl control;
  for (const Case& c : cases) {
    TextBytes bytes(c.input);
    // One input serves every line of a case, since the skipping of an LF after a CR must carry
    // over from one edit() to the next.
    ByteInput input(bytes, control);
    LineEditor editor(nullptr);
    for (const std::string& line : c.lines) {
      EXPECT_EQ(editor.edit(input), line) << "input " << ::testing::PrintToString(c.input);
    }
  }
}

TEST(ByteInputTest, CharactersGoInGroupsOfSixteen) {
  // 255 bytes fit; with 256 the 16th group of 16 would pass the limit and is dropped whole.
  RunControl control;
  // 255 is 15 full groups and one of 15, which ends exactly at the limit. With 256 the last group
  // is full too, and dropping it leaves 15 * 16 = 240.
  for (std::size_t n : {255u, 256u}) {
    TextBytes bytes(std::string(n, 'x') + "\n");
    ByteInput input(bytes, control);
    ScreenModel screen(80, 25);
    LineEditor editor(&screen);
    EXPECT_EQ(editor.edit(input).size(), n == 255 ? 255u : 240u);
    EXPECT_EQ(screen.bell_count(), n == 255 ? 0 : 1);
  }
}

TEST(ByteInputTest, EndOfInputIsInputPastEndOfFile) {
  RunControl control;
  TextBytes bytes("abc");
  ByteInput input(bytes, control);
  LineEditor editor(nullptr);
  // No line end follows "abc", so the editor asks for another byte and the error passes out
  // through edit(); the characters already read are not delivered as a line.
  EXPECT_EQ(testing::error_of([&] { editor.edit(input); }), ErrorNumber::input_past_end_of_file);
}

}  // namespace
}  // namespace morvik
