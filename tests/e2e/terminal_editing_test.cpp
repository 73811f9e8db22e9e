// The line editor of the built tool on a pseudo-terminal: every editing command of the key
// table as an xterm sends it, the two cursor shapes, the bell, the full line of 255
// characters wrapping over four rows, and characters of the code page typed as UTF-8.
#include <gtest/gtest.h>
#include <vterm.h>

#include <string>
#include <vector>

#include "e2e/terminal_support.h"

namespace morvik::testing {
namespace {

using namespace terminal;

// The tool's cursor shapes: an underline while overwriting, a block while inserting.
constexpr int kOverwriteShape = VTERM_PROP_CURSORSHAPE_UNDERLINE;
constexpr int kInsertShape = VTERM_PROP_CURSORSHAPE_BLOCK;

// Keys typed, then the line and the cursor position in it (0 before the first character)
// that the screen shows, and whether insert mode is on.
struct Step {
  std::string keys;
  std::string line;
  int position;
  bool insert = false;
};

struct EditCase {
  const char* name;
  std::vector<Step> steps;
  friend void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }
};

class EditingCommands : public ::testing::TestWithParam<EditCase> {};

// Each step is typed at the first prompt and its result awaited on row 11, with the cursor
// and its shape; steps run in order on the same line. Wine's console sends the terminal no
// cursor shape (the cursor size a Windows program sets stays inside the console), so under
// Wine the mode is not seen and only the line and the cursor's place are checked.
TEST_P(EditingCommands, ChangeTheLineAndTheCursor) {
  const bool shape_shown = !under_wine();
  ScratchDir dir;
  write_one_file(dir);
  PtySession s(dir.path(), tool());
  ASSERT_TRUE(at_first_prompt(s));
  ASSERT_TRUE(s.wait_until([&](const PtySession& p) {
    return !shape_shown || p.cursor_shape() == kOverwriteShape;
  })) << "every entry starts in overwrite mode";
  int step_number = 0;
  for (const Step& step : GetParam().steps) {
    ++step_number;
    s.type(step.keys);
    const int shape = step.insert ? kInsertShape : kOverwriteShape;
    const std::string row = trimmed(kChoice + step.line);
    const auto cursor = std::make_pair(kChoiceRow, kAnswerColumn + step.position);
    ASSERT_TRUE(s.wait_until([&](const PtySession& p) {
      return p.row(kChoiceRow) == row && p.cursor() == cursor &&
             (!shape_shown || p.cursor_shape() == shape) && p.cursor_visible();
    })) << "step "
        << step_number << ": expected \"" << step.line << "\" at " << step.position
        << (step.insert ? " inserting" : " overwriting") << "; cursor at " << s.cursor().second
        << ", shape " << s.cursor_shape() << "\n"
        << s.screen_dump();
  }
  EXPECT_EQ(s.bell_count(), 0);
}

using namespace keys;

INSTANTIATE_TEST_SUITE_P(
    Keys, EditingCommands,
    ::testing::Values(
        EditCase{"OverwriteReplacesAndLengthens",
                 {{"12345", "12345", 5},
                  {home + right + right, "12345", 2},
                  {"ab", "12ab5", 4},
                  {"xyz", "12abxyz", 7}}},
        EditCase{"InsAndCtrlRSwitchInsertMode",
                 {{"12345", "12345", 5},
                  {home + right + right, "12345", 2},
                  {ins, "12345", 2, true},
                  {"ab", "12ab345", 4, true},
                  {ins, "12ab345", 4},
                  {"X", "12abX45", 5},
                  {ctrl('r'), "12abX45", 5, true},
                  {"Y", "12abXY45", 6, true},
                  {ctrl('r') + "Z", "12abXYZ5", 7}}},
        EditCase{"CursorMovesSetOverwrite",
                 {{"12345", "12345", 5},
                  {ins + left, "12345", 4},
                  {"x", "1234x", 5},
                  {ins + home, "1234x", 0},
                  {"a", "a234x", 1},
                  {ins + end, "a234x", 5},
                  {ins + ctrl_left, "a234x", 0},
                  {ins + ctrl_right, "a234x", 5},
                  {ins + ctrl_end, "a234x", 5},
                  {ins + ctrl('u'), "", 0}}},
        // Ctrl+\, Ctrl+J and Ctrl+Z have cases of their own, which a terminal under Wine
        // cannot send (tests/e2e/CMakeLists.txt says why).
        EditCase{"HomeEndLeftRightAndTheirCtrlKeys",
                 {{"123", "123", 3},
                  {ctrl('k'), "123", 0},
                  {left, "123", 0},
                  {right, "123", 1},
                  {ctrl('n'), "123", 3},
                  {std::string(1, '\x1d'), "123", 2},
                  {home, "123", 0},
                  {end, "123", 3}}},
        EditCase{"CtrlBackslashIsRight",
                 {{"123", "123", 3},
                  {home + right, "123", 1},
                  {std::string(1, '\x1c'), "123", 2},
                  {std::string(1, '\x1c'), "123", 3},
                  {std::string(1, '\x1c'), "123 ", 4},
                  {"4", "123 4", 5},
                  {ins + std::string(1, '\x1c'), "123 4 ", 6}}},
        EditCase{"RightAtTheEndTypesABlank",
                 {{"6", "6", 1},
                  {right, "6 ", 2},
                  {"7", "6 7", 3},
                  {home + right + right, "6 7", 2},
                  {ins + right + right, "6 7 ", 4},
                  {"8", "6 7 8", 5}}},
        EditCase{"BackspaceDeletesBeforeTheCursor",
                 {{"600", "600", 3},
                  {backspace, "60", 2},
                  {home, "60", 0},
                  {backspace, "0", 0},
                  {ctrl('h'), "", 0},
                  {backspace, "", 0},
                  {"125", "125", 3},
                  {left + ins, "125", 2, true},
                  {backspace, "15", 1, true},
                  {"34", "1345", 3, true}}},
        EditCase{"DelDeletesUnderTheCursor",
                 {{"12345", "12345", 5},
                  {del, "12345", 5},
                  {home + del, "2345", 0},
                  {end + left + del, "234", 3},
                  {home + ins + del, "34", 0, true},
                  {"x", "x34", 1, true}}},
        EditCase{"TabTypesBlanksToTheNextStop",
                 {{"abc", "abc", 3},
                  {tab, "abc     ", 8},
                  {"x", "abc     x", 9},
                  {tab, "abc     x       ", 16},
                  {home + tab, "        x       ", 8},
                  {home + ins + tab, "                x       ", 8, true}}},
        EditCase{"WordMovesStopOnTheFirstCharacterOfAWord",
                 {{"ab cd,ef", "ab cd,ef", 8},
                  {ctrl_left, "ab cd,ef", 6},
                  {ctrl_left, "ab cd,ef", 3},
                  {ctrl_left, "ab cd,ef", 0},
                  {ctrl_left, "ab cd,ef", 0},
                  {ctrl_right, "ab cd,ef", 3},
                  {ctrl_right, "ab cd,ef", 6},
                  {ctrl_right, "ab cd,ef", 8},
                  {ctrl_right, "ab cd,ef", 8}}},
        EditCase{"CtrlBAndCtrlFWithSeparatorRuns",
                 {{"x1  --yZ9 .", "x1  --yZ9 .", 11},
                  {ctrl('b'), "x1  --yZ9 .", 6},
                  {right, "x1  --yZ9 .", 7},
                  {ctrl('b'), "x1  --yZ9 .", 6},
                  {ctrl('b'), "x1  --yZ9 .", 0},
                  {right, "x1  --yZ9 .", 1},
                  {ctrl('f'), "x1  --yZ9 .", 6},
                  {ctrl('f'), "x1  --yZ9 .", 11}}},
        EditCase{"CtrlEndAndCtrlEEraseToTheEnd",
                 {{"12345", "12345", 5},
                  {home + right + right + ctrl_end, "12", 2},
                  {"abc", "12abc", 5},
                  {left + left + ctrl('e'), "12a", 3}}},
        EditCase{"EscAndCtrlUEraseTheWholeLine",
                 {{"123", "123", 3},
                  {left + esc, "", 0},
                  {"45", "45", 2},
                  {left + ctrl('u'), "", 0},
                  {ins + "9", "9", 1, true},
                  {esc, "", 0},
                  {"7", "7", 1}}},
        EditCase{"CtrlJDoesNothingButSetOverwrite",
                 {{"12", "12", 2},
                  {ctrl('j'), "12", 2},
                  {"3", "123", 3},
                  {left + left + ins + ctrl('j'), "123", 1},
                  {"x", "1x3", 2}}},
        EditCase{"FunctionKeysTypeNothingAndRingNoBell",
                 {{"12", "12", 2}, {f1 + f5 + f12, "12", 2}, {"3", "123", 3}}},
        EditCase{"ControlCharactersShowTheirGlyphs",
                 {{"\x01\x04\x0f\x11\x16\x17\x18\x19",
                   "\u263a\u2666\u263c\u25c4\u25ac\u21a8\u2191\u2193", 8}}},
        EditCase{"CtrlZShowsItsGlyph", {{"\x1a", "\u2192", 1}, {"\x1a", "\u2192\u2192", 2}}},
        // Each letter is one character of the line: X typed over the first replaces the é.
        EditCase{"CodePageLettersTypedAsUtf8",
                 {{"\u00e9t\u00e9 \u00c7a \u00fc\u00f1 \u00a3",
                   "\u00e9t\u00e9 \u00c7a \u00fc\u00f1 \u00a3", 11},
                  {home + "X", "Xt\u00e9 \u00c7a \u00fc\u00f1 \u00a3", 1},
                  {end + left + backspace, "Xt\u00e9 \u00c7a \u00fc\u00f1\u00a3", 9}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Keys that the table answers with the bell ring it once each and leave the line alone; keys
// without a sound are told by the character typed after them. Wine's console does not pass on
// to the terminal a bell written to it, so under Wine only the line left alone is seen.
TEST(TerminalEditing, KeysWithoutACommandRingTheBell) {
  const bool bells_heard = !under_wine();
  ScratchDir dir;
  write_one_file(dir);
  PtySession s(dir.path(), tool());
  ASSERT_TRUE(at_first_prompt(s));
  s.type("12");
  ASSERT_TRUE(shows(s, kChoiceRow, kChoice + "12", kChoiceRow, kAnswerColumn + 2));
  const std::vector<std::pair<const char*, std::string>> bell_keys = {
      {"Up", up},
      {"Down", down},
      {"Ctrl+Home", ctrl_home},
      {"Ctrl+PgDn", ctrl_page_down},
      {"PgUp", page_up},
      {"Alt+X", alt_x},
      {"Ctrl+G", ctrl('g')},
      {"Ctrl+L", ctrl('l')},
      {"Ctrl+6", std::string(1, '\x1e')},
      {"Ctrl+minus", std::string(1, '\x1f')},
      {"CJK character", "\u4e2d"},
      {"Euro sign", "\u20ac"},
  };
  int bells = 0;
  for (const auto& [name, bytes] : bell_keys) {
    s.type(bytes);
    if (!bells_heard) continue;
    ++bells;
    EXPECT_TRUE(s.wait_until([&](const PtySession& p) { return p.bell_count() == bells; }))
        << name << ": " << s.bell_count() << " bells";
    bells = s.bell_count();
  }
  s.type("3");
  ASSERT_TRUE(shows(s, kChoiceRow, kChoice + "123", kChoiceRow, kAnswerColumn + 3));
  EXPECT_EQ(s.bell_count(), bells);
}

// 255 characters fill rows 11 to 14 behind the prompt; the 256th rings the bell and is
// dropped; Backspace makes room for one more; the cursor moves across the rows. Under Wine,
// whose console keeps the bell to itself, the refused characters are seen in the rows alone.
TEST(TerminalEditing, FullLineOf255CharactersWrapsAndRefusesMore) {
  const bool bells_heard = !under_wine();
  ScratchDir dir;
  write_one_file(dir);
  PtySession s(dir.path(), tool());
  ASSERT_TRUE(at_first_prompt(s));
  std::string line;
  for (int i = 0; i < 255; ++i) line += static_cast<char>('a' + i % 26);
  // Rows of 58, 80, 80 and 37 characters.
  auto rows_of = [](const std::string& text) {
    return std::vector<std::string>{kChoice + text.substr(0, 58), text.substr(58, 80),
                                    text.substr(138, 80), text.substr(218)};
  };

  s.type(line);
  ASSERT_TRUE(shows(s, 14, line.substr(218), 14, 38));
  EXPECT_TRUE(rows_are(s, 11, rows_of(line)));
  EXPECT_EQ(s.bell_count(), 0);

  s.type("X");
  ASSERT_TRUE(!bells_heard || s.wait_until([](const PtySession& p) { return p.bell_count() == 1; }))
      << s.screen_dump();
  // In insert mode at the start, too, nothing goes in.
  s.type(home + ins + "Y");
  ASSERT_TRUE(!bells_heard || s.wait_until([](const PtySession& p) { return p.bell_count() == 2; }))
      << s.screen_dump();
  ASSERT_TRUE(shows(s, 11, rows_of(line)[0], 11, kAnswerColumn));
  EXPECT_TRUE(rows_are(s, 11, rows_of(line)));

  // Backspace at the end; then one more character fits.
  s.type(end + backspace);
  ASSERT_TRUE(shows(s, 14, line.substr(218, 36), 14, 37));
  s.type("Z");
  line.back() = 'Z';
  ASSERT_TRUE(shows(s, 14, line.substr(218), 14, 38));
  EXPECT_TRUE(rows_are(s, 11, rows_of(line)));
  EXPECT_EQ(s.bell_count(), bells_heard ? 2 : 0);

  // Right and Left cross the row boundaries.
  std::string rights;
  for (int i = 0; i < 58; ++i) rights += right;
  s.type(home + rights);
  ASSERT_TRUE(shows(s, 12, line.substr(58, 80), 12, 1));
  s.type(left);
  ASSERT_TRUE(shows(s, 11, rows_of(line)[0], 11, 80));

  // Del at the start moves every row's text one cell left, the last cell blanked.
  s.type(home + del);
  const std::string shorter = line.substr(1);
  ASSERT_TRUE(shows(s, 14, shorter.substr(218), 11, kAnswerColumn));
  EXPECT_TRUE(rows_are(s, 11, rows_of(shorter)));

  // Enter at the end: the line end goes below the answer's last row.
  s.type(end + enter);
  ASSERT_TRUE(shows(s, 16, kDays, 16, 40));
  EXPECT_TRUE(rows_are(s, 11, rows_of(shorter)));
  EXPECT_EQ(s.row(15), "");
}

// é is code 130 of the code page: shown as é on the screen and written as that one byte
// to redirected standard output, which receives the answer's line at Enter.
TEST(TerminalEditing, TypedAccentedLetterIsItsCodePageCode) {
  ScratchDir dir;
  write_one_file(dir);
  PtySession s(dir.path(), output_to_file());
  // With standard output redirected the screen shows only the typed lines.
  ASSERT_TRUE(file_gets(s, dir, kOutputFile, kChoice));
  ASSERT_TRUE(s.wait_until([](const PtySession& p) { return p.cursor_visible(); }));
  const auto start = s.cursor();
  s.type("\u00e9");
  ASSERT_TRUE(s.wait_until([&](const PtySession& p) {
    return p.cursor() == std::make_pair(start.first, start.second + 1);
  })) << s.screen_dump();
  EXPECT_EQ(s.row(start.first), "\u00e9") << s.screen_dump();
  s.type("\r");
  // The screen, which showed the typed line, moves on to the next row too.
  ASSERT_TRUE(s.wait_until([&](const PtySession& p) {
    return p.cursor() == std::make_pair(start.first + 1, 1);
  })) << s.screen_dump();
  ASSERT_TRUE(file_gets(s, dir, kOutputFile, kDays));
  s.type("\r");
  ASSERT_TRUE(file_gets(s, dir, kOutputFile, kPause));
  // And £, code 156.
  s.type("\u00a3\r");
  ASSERT_EQ(s.wait_exit(), 0) << s.screen_dump();
  const std::string out = read_file(dir / kOutputFile);
  EXPECT_NE(out.find(" ENTER CHOICE [ 2 ] ? \x82\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("PRESS ENTER TO CONTINUE? \x9c\r\n"), std::string::npos) << out;
}

}  // namespace
}  // namespace morvik::testing
