#include "console/screen_model.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "support/counting_allocator.h"

namespace morvik {
namespace {

std::string padded(std::string text, int width = 80) {
  text.resize(static_cast<std::size_t>(width), ' ');
  return text;
}

TEST(ScreenModel, StartsBlankWithTheCursorHome) {
  ScreenModel s(80, 25);
  EXPECT_EQ(s.columns(), 80);
  EXPECT_EQ(s.rows(), 25);
  EXPECT_EQ(s.cursor_row(), 1);
  EXPECT_EQ(s.cursor_column(), 1);
  EXPECT_EQ(s.row_text(1), padded(""));
  EXPECT_FALSE(s.used());
}

TEST(ScreenModel, WrapsOnlyWhenTheNextCharacterComes) {
  ScreenModel s(80, 25);
  s.write(std::string(80, 'A'));
  EXPECT_EQ(s.cursor_row(), 1);
  EXPECT_EQ(s.cursor_column(), 81);
  s.write("B");
  EXPECT_EQ(s.row_text(1), std::string(80, 'A'));
  EXPECT_EQ(s.row_text(2), padded("B"));
  EXPECT_EQ(s.cursor_row(), 2);
  EXPECT_EQ(s.cursor_column(), 2);
  EXPECT_TRUE(s.used());
}

TEST(ScreenModel, FullRowThenLineEndMakesOneRow) {
  ScreenModel s(80, 25);
  s.write(std::string(80, 'X'));
  s.line_end();
  EXPECT_EQ(s.cursor_row(), 2);
  EXPECT_EQ(s.cursor_column(), 1);
  s.write("Y");
  EXPECT_EQ(s.row_text(2), padded("Y"));
}

TEST(ScreenModel, ScrollingMovesTheTextAreaAndKeepsTheLastRow) {
  ScreenModel s(80, 25);
  s.show_function_key_line({});
  const std::string last = s.row_text(25);
  for (int r = 1; r <= 24; ++r) {
    s.write("ROW" + std::to_string(r));
    if (r < 24) s.line_end();
  }
  EXPECT_EQ(s.scroll_count(), 0);
  s.line_end();  // on row 24: scrolls
  EXPECT_EQ(s.scroll_count(), 1);
  EXPECT_EQ(s.cursor_row(), 24);
  EXPECT_EQ(s.cursor_column(), 1);
  EXPECT_EQ(s.row_text(1), padded("ROW2"));
  EXPECT_EQ(s.row_text(23), padded("ROW24"));
  EXPECT_EQ(s.row_text(24), padded(""));
  EXPECT_EQ(s.row_text(25), last);
  // Wrapping on the last text row scrolls too.
  s.write(std::string(81, 'W'));
  EXPECT_EQ(s.scroll_count(), 2);
  EXPECT_EQ(s.row_text(23), std::string(80, 'W'));
  EXPECT_EQ(s.row_text(24), padded("W"));
  EXPECT_EQ(s.row_text(25), last);
}

TEST(ScreenModel, ControlCodes) {
  struct Case {
    std::string text;
    int row, column;
    std::string row1;
  };
  const std::vector<Case> cases = {
      // clang-format off
      {"AB\tC", 1, 10, "AB      C"},     // tab to column 9
      {"ABCDEFGH\tC", 1, 18, "ABCDEFGH        C"},  // from column 9: at least one blank, to 17
      {"\t", 1, 9, ""},
      {"AB\nC", 2, 2, "AB"},
      {"AB\rC", 2, 2, "AB"},
      {"\n\nAB\x0b" "C", 1, 2, "C"},    // 11: home
      {"AB\x0c" "C", 1, 2, "C"},        // 12: clear
      {"AB\x1d\x1d" "C", 1, 2, "CB"},   // 29: left
      {"A\x1c" "C", 1, 4, "A C"},       // 28: right
      {"\n\nA\x1e\x1e" "C", 1, 3, " C"},  // 30: up
      {"A\x1f" "C", 2, 3, "A"},         // 31: down
      {std::string("\x01\x02\x08\x1b\x00\x0e", 6), 1, 7,
       std::string("\x01\x02\x08\x1b\x00\x0e", 6)},  // shown as glyphs
      // clang-format on
  };
  for (const Case& c : cases) {
    ScreenModel s(80, 25);
    s.write(c.text);
    EXPECT_EQ(s.cursor_row(), c.row) << c.text;
    EXPECT_EQ(s.cursor_column(), c.column) << c.text;
    EXPECT_EQ(s.row_text(1), padded(c.row1)) << c.text;
  }
}

TEST(ScreenModel, BellAndCursorMovesAtTheEdges) {
  ScreenModel s(80, 25);
  s.write(
      "\x07"
      "A\x07");
  EXPECT_EQ(s.bell_count(), 2);
  EXPECT_EQ(s.row_text(1), padded("A"));
  s.write("\x1d\x1d\x1e");  // left at column 1 of row 1 and up on row 1 stay
  EXPECT_EQ(s.cursor_row(), 1);
  EXPECT_EQ(s.cursor_column(), 1);
  s.move_cursor(2, 1);
  s.write("\x1d");  // left from column 1 goes to the end of the row above
  EXPECT_EQ(s.cursor_row(), 1);
  EXPECT_EQ(s.cursor_column(), 80);
  s.write("\x1c");  // right from the last column goes to the next row
  EXPECT_EQ(s.cursor_row(), 2);
  EXPECT_EQ(s.cursor_column(), 1);
  s.move_cursor(24, 5);
  s.write("\x1f");  // down stays inside the text area, no scroll
  EXPECT_EQ(s.cursor_row(), 24);
  EXPECT_EQ(s.scroll_count(), 0);
}

TEST(ScreenModel, TabWrapsAtTheRowEnd) {
  ScreenModel s(80, 25);
  s.write(std::string(79, 'A') + "\t");
  EXPECT_EQ(s.cursor_row(), 1);
  EXPECT_EQ(s.cursor_column(), 81);  // one blank fills column 80; column 81 is a tab stop
  s.write("\t");
  EXPECT_EQ(s.cursor_row(), 2);
  EXPECT_EQ(s.cursor_column(), 9);
}

TEST(ScreenModel, PutGlyphShowsControlCodes) {
  ScreenModel s(80, 25);
  for (int code : {7, 9, 10, 12, 13, 27, 31}) s.put_glyph(static_cast<std::uint8_t>(code));
  EXPECT_EQ(s.row_text(1), padded("\x07\t\n\x0c\r\x1b\x1f"));
  EXPECT_EQ(s.cursor_column(), 8);
  EXPECT_EQ(s.bell_count(), 0);
}

TEST(ScreenModel, ClearBlanksEveryRowAndHomesTheCursor) {
  ScreenModel s(80, 25);
  s.write("HELLO");
  s.show_function_key_line({});
  s.clear();
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(s.row_text(r), padded("")) << r;
  EXPECT_EQ(s.cursor_row(), 1);
  EXPECT_EQ(s.cursor_column(), 1);
}

TEST(ScreenModel, FunctionKeyLine) {
  ScreenModel s(80, 25);
  s.write("AB");
  s.show_function_key_line({});
  EXPECT_EQ(s.row_text(25),
            "1       2       3       4       5       6       7       8       9       10      ");
  EXPECT_EQ(s.cursor_row(), 1);
  EXPECT_EQ(s.cursor_column(), 3);
  EXPECT_FALSE(s.reversed(25, 2));

  std::array<std::string, 12> texts{};
  texts[0] = "LIST";
  texts[1] = "RUN-PROGRAM";  // cut to 6
  texts[9] = "SCREEN";       // cut to 5 after "10"
  s.show_function_key_line(texts);
  EXPECT_EQ(s.row_text(25),
            "1LIST   2RUN-PR 3       4       5       6       7       8       9       10SCREE ");
  EXPECT_FALSE(s.reversed(25, 1));
  for (int c = 2; c <= 7; ++c) EXPECT_TRUE(s.reversed(25, c)) << c;  // text padded to 6
  EXPECT_FALSE(s.reversed(25, 8));
  EXPECT_FALSE(s.reversed(25, 18));  // empty text: not reversed
  EXPECT_TRUE(s.reversed(25, 75));
  EXPECT_FALSE(s.reversed(25, 80));

  s.hide_function_key_line();
  EXPECT_EQ(s.row_text(25), padded(""));
  EXPECT_FALSE(s.reversed(25, 2));

  ScreenModel narrow(40, 25);
  narrow.show_function_key_line({});
  EXPECT_EQ(narrow.row_text(25), "1       2       3       4       5       ");
}

TEST(ScreenModel, MoveCursorIsClamped) {
  ScreenModel s(80, 25);
  s.move_cursor(30, 90);
  EXPECT_EQ(s.cursor_row(), 25);
  EXPECT_EQ(s.cursor_column(), 81);
  s.move_cursor(0, 0);
  EXPECT_EQ(s.cursor_row(), 1);
  EXPECT_EQ(s.cursor_column(), 1);
}

// ---- Resizing ----

// The text of data line i: its label, then dots up to 70 columns, so that cutting shows.
std::string data_line(int i) {
  std::string text = "L" + std::to_string(i) + ":";
  text.resize(70, '.');
  return text;
}

enum class Start {
  prompt,    // lines 1 to 10, then "PROMPT? " on row 11 with the cursor after it
  middle,    // the same, then the cursor moved up to row 5, column 3
  scrolled,  // lines 1 to 30 and the prompt: the text area has scrolled 7 times
};

struct ResizeCase {
  const char* name;
  Start start;
  bool function_keys;
  int columns;
  int rows;
  int dropped;  // rows lost at the top
  int cursor_row;
  int cursor_column;
};

// The screen of an 80 by 25 start; returns its text rows as they were.
std::vector<std::string> set_up(ScreenModel& s, Start start, bool function_keys) {
  const int lines = start == Start::scrolled ? 30 : 10;
  for (int i = 1; i <= lines; ++i) {
    s.write(data_line(i));
    s.line_end();
  }
  s.write("PROMPT? ");
  if (start == Start::middle) s.move_cursor(5, 3);
  if (function_keys) s.show_function_key_line({});
  std::vector<std::string> rows;
  for (int r = 1; r <= 24; ++r) rows.push_back(s.row_text(r));
  return rows;
}

class ScreenModelResize : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(ScreenModelResize, KeepsTheRowsNearTheCursorAndWorksAtTheNewSize) {
  const ResizeCase& c = GetParam();
  ScreenModel s(80, 25);
  const std::vector<std::string> old_rows = set_up(s, c.start, c.function_keys);
  const long scrolls = s.scroll_count();
  int listened = 0;
  s.set_resize_listener([&](int old_columns, int old_rows_count) {
    ++listened;
    EXPECT_EQ(old_columns, 80);
    EXPECT_EQ(old_rows_count, 25);
    EXPECT_EQ(s.columns(), c.columns) << "the listener sees the new size";
  });

  s.resize(c.columns, c.rows);
  EXPECT_EQ(listened, 1);
  ASSERT_EQ(s.columns(), c.columns);
  ASSERT_EQ(s.rows(), c.rows);
  EXPECT_EQ(s.cursor_row(), c.cursor_row);
  EXPECT_EQ(s.cursor_column(), c.cursor_column);
  EXPECT_EQ(s.scroll_count() - scrolls, c.dropped);
  for (int r = 1; r < c.rows; ++r) {
    const std::size_t old_index = static_cast<std::size_t>(r - 1 + c.dropped);
    std::string want = old_index < old_rows.size() ? old_rows[old_index] : std::string();
    EXPECT_EQ(s.row_text(r),
              padded(want.substr(0, std::min<std::size_t>(want.size(), c.columns)), c.columns))
        << "row " << r;
  }
  const std::string last = s.row_text(c.rows);
  if (c.function_keys) {
    std::string keys;
    for (int k = 1; k <= 10 && (k - 1) * 8 < c.columns; ++k) {
      keys.resize(static_cast<std::size_t>((k - 1) * 8), ' ');
      keys += std::to_string(k);
    }
    EXPECT_EQ(last,
              padded(keys.substr(0, std::min<std::size_t>(keys.size(), c.columns)), c.columns));
  } else {
    EXPECT_EQ(last, padded("", c.columns));
  }

  // Output goes on at the new size: a row of exactly the new width wraps nothing, one more
  // character wraps, and line ends scroll the new text area without touching the last row.
  s.move_cursor(c.rows - 1, 1);
  s.write(std::string(static_cast<std::size_t>(c.columns), 'W'));
  EXPECT_EQ(s.cursor_column(), c.columns + 1);
  s.write("V");
  EXPECT_EQ(s.cursor_row(), c.rows - 1);
  EXPECT_EQ(s.cursor_column(), 2);
  if (c.rows > 2) {
    EXPECT_EQ(s.row_text(c.rows - 2), std::string(static_cast<std::size_t>(c.columns), 'W'));
  }
  EXPECT_EQ(s.row_text(c.rows), last);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ScreenModelResize,
    ::testing::Values(
        ResizeCase{"PromptFewerRowsAllFit", Start::prompt, false, 80, 12, 0, 11, 9},
        ResizeCase{"PromptFewerRows", Start::prompt, true, 80, 8, 4, 7, 9},
        ResizeCase{"PromptNarrower", Start::prompt, true, 40, 25, 0, 11, 9},
        ResizeCase{"PromptNarrowerThanTheCursor", Start::prompt, false, 5, 25, 0, 11, 6},
        ResizeCase{"PromptLarger", Start::prompt, true, 100, 40, 0, 11, 9},
        ResizeCase{"PromptSmallerBoth", Start::prompt, true, 30, 6, 6, 5, 9},
        ResizeCase{"MiddleTextBelowKept", Start::middle, false, 80, 8, 4, 1, 3},
        ResizeCase{"MiddleCursorStaysInView", Start::middle, true, 80, 4, 4, 1, 3},
        ResizeCase{"MiddleLarger", Start::middle, false, 120, 30, 0, 5, 3},
        ResizeCase{"ScrolledFewerRows", Start::scrolled, true, 80, 10, 15, 9, 9},
        ResizeCase{"ScrolledFewerRowsNoKeys", Start::scrolled, false, 80, 10, 15, 9, 9},
        ResizeCase{"ScrolledNarrower", Start::scrolled, false, 40, 25, 0, 24, 9},
        ResizeCase{"ScrolledLarger", Start::scrolled, true, 132, 50, 0, 24, 9},
        ResizeCase{"ScrolledTwoRows", Start::scrolled, true, 20, 2, 23, 1, 9}),
    [](const ::testing::TestParamInfo<ResizeCase>& info) { return std::string(info.param.name); });

TEST(ScreenModel, ResizeClampsAPendingWrapAndKeepsACursorOnTheLastRow) {
  ScreenModel s(80, 25);
  s.write(std::string(80, 'A'));  // the cursor after the last cell: column 81
  s.resize(40, 25);
  EXPECT_EQ(s.cursor_column(), 41);
  s.write("B");
  EXPECT_EQ(s.cursor_row(), 2) << "the next character wraps at the new width";
  EXPECT_EQ(s.row_text(2), padded("B", 40));
  s.move_cursor(25, 10);
  s.resize(40, 10);
  EXPECT_EQ(s.cursor_row(), 10);
  EXPECT_EQ(s.cursor_column(), 10);
}

// A terminal that keeps its own grid, drawn only through the painter calls, and counts them.
class GridPainter : public TerminalPainter {
 public:
  GridPainter(int columns, int rows)
      : columns_(columns),
        grid_(static_cast<std::size_t>(rows), std::string(columns, ' ')),
        reverse_grid_(static_cast<std::size_t>(rows), std::vector<bool>(columns, false)) {}

  void begin() override {
    ++begins;
    row_ = column_ = 0;
    reverse_ = false;
  }
  void move(int row, int column) override {
    row_ = row;
    column_ = column;
  }
  void glyph(std::uint8_t code) override {
    ASSERT_GE(row_, 1);
    ASSERT_GE(column_, 1);
    grid_[row_ - 1][column_ - 1] = static_cast<char>(code);
    reverse_grid_[row_ - 1][column_ - 1] = reverse_;
    if (column_ < columns_) ++column_;
    ++glyphs;
  }
  void scroll_up(int top, int bottom) override {
    for (int r = top; r < bottom; ++r) {
      grid_[r - 1] = grid_[r];
      reverse_grid_[r - 1] = reverse_grid_[r];
    }
    erase(bottom);
    ++scrolls;
    row_ = column_ = 0;
  }
  void erase_all() override {
    for (int r = 1; r <= static_cast<int>(grid_.size()); ++r) erase(r);
    row_ = column_ = 0;
  }
  void erase_row(int row) override {
    erase(row);
    row_ = column_ = 0;
  }
  void reverse(bool on) override { reverse_ = on; }
  void cursor_visible(bool on) override { visible = on; }
  void cursor_shape(CursorShape s) override { shape = s; }
  void bell() override { ++bells; }
  void flush() override { ++flushes; }

  std::string row(int r) const { return grid_[r - 1]; }
  // What another program leaves on the terminal: any text, reverse on, the cursor elsewhere,
  // shown where the model hides it and hidden where it shows it, in the other shape.
  void scribble() {
    for (auto& r : grid_) r.assign(columns_, '#');
    reverse_ = true;
    row_ = column_ = 1;
    visible = !visible;
    shape = shape == CursorShape::insert ? CursorShape::overwrite : CursorShape::insert;
  }
  bool reversed(int r, int c) const { return reverse_grid_[r - 1][c - 1]; }
  int cursor_row() const { return row_; }
  int cursor_column() const { return column_; }

  // The window changes size: the grid takes it, filled with whatever.
  void resize(int columns, int rows) {
    columns_ = columns;
    grid_.assign(static_cast<std::size_t>(rows), std::string(columns, '#'));
    reverse_grid_.assign(static_cast<std::size_t>(rows), std::vector<bool>(columns, true));
  }
  long glyphs = 0, scrolls = 0, bells = 0, flushes = 0, begins = 0;
  bool visible = true;
  CursorShape shape = CursorShape::overwrite;

 private:
  void erase(int r) {
    grid_[r - 1].assign(columns_, ' ');
    reverse_grid_[r - 1].assign(columns_, false);
  }
  int columns_;
  int row_ = 0, column_ = 0;
  bool reverse_ = false;
  std::vector<std::string> grid_;
  std::vector<std::vector<bool>> reverse_grid_;
};

void expect_same(const ScreenModel& s, const GridPainter& p) {
  for (int r = 1; r <= s.rows(); ++r) {
    EXPECT_EQ(p.row(r), s.row_text(r)) << "row " << r;
    for (int c = 1; c <= s.columns(); ++c) {
      ASSERT_EQ(p.reversed(r, c), s.reversed(r, c)) << r << "," << c;
    }
  }
  EXPECT_EQ(p.cursor_row(), s.cursor_row());
  EXPECT_EQ(p.cursor_column(), std::min(s.cursor_column(), s.columns()));
}

TEST(ScreenModelPainting, DrawsOnlyWhatChanged) {
  GridPainter p(80, 25);
  ScreenModel s(80, 25, &p);
  s.write("HELLO");
  s.flush();
  expect_same(s, p);
  EXPECT_EQ(p.glyphs, 5);
  s.write(" WORLD");
  s.flush();
  expect_same(s, p);
  EXPECT_EQ(p.glyphs, 10);  // the blank over a blank cell is not drawn
  s.flush();                // nothing changed
  EXPECT_EQ(p.glyphs, 10);
  EXPECT_FALSE(p.visible);
  s.show_cursor(CursorShape::insert);
  s.flush();
  EXPECT_TRUE(p.visible);
  EXPECT_EQ(p.shape, CursorShape::insert);
  s.hide_cursor();
  s.write("\x07");
  s.flush();
  EXPECT_FALSE(p.visible);
  EXPECT_EQ(p.bells, 1);
}

TEST(ScreenModelPainting, ScrollsTheTerminalInsteadOfRepainting) {
  GridPainter p(80, 25);
  ScreenModel s(80, 25, &p);
  s.show_function_key_line({});
  for (int r = 1; r <= 24; ++r) {
    s.write(std::string(80, static_cast<char>('A' + r)));
    if (r < 24) s.line_end();
  }
  s.flush();
  expect_same(s, p);
  const long before = p.glyphs;
  s.line_end();
  s.line_end();
  s.write("NEW");
  s.flush();
  expect_same(s, p);
  EXPECT_EQ(p.scrolls, 2);
  EXPECT_EQ(p.glyphs - before, 3);  // only the new text, the rest moved with the scroll

  // More scrolls than text rows: the text area is simply redrawn.
  for (int i = 0; i < 30; ++i) s.write("LINE\n");
  s.flush();
  expect_same(s, p);
  EXPECT_EQ(p.scrolls, 2);
}

TEST(ScreenModelPainting, ClearsAndFunctionKeyLineInReverse) {
  GridPainter p(40, 10);
  ScreenModel s(40, 10, &p);
  s.write("SOME TEXT\nMORE");
  s.flush();
  std::array<std::string, 12> texts{};
  texts[2] = "AB";
  s.show_function_key_line(texts);
  s.flush();
  expect_same(s, p);
  EXPECT_TRUE(p.reversed(10, 18));
  s.clear();
  s.write("X");
  s.flush();
  expect_same(s, p);
  s.write(std::string(200, 'Q'));
  s.hide_function_key_line();
  s.flush();
  expect_same(s, p);
}

TEST(ScreenModelPainting, TwoRowScreenRedrawsItsOneTextRow) {
  GridPainter p(10, 2);
  ScreenModel s(10, 2, &p);
  s.write("ONE\rTWO\rTHREE");
  s.flush();
  expect_same(s, p);
  EXPECT_EQ(p.scrolls, 0);
  EXPECT_EQ(s.row_text(1), "THREE     ");
}

TEST(ScreenModelPainting, ResizeDrawsTheTerminalAnewAtItsNewSize) {
  GridPainter small(80, 25);
  ScreenModel s(80, 25, &small);
  for (int i = 1; i <= 20; ++i) s.write(data_line(i) + "\r");
  s.show_function_key_line({});
  s.show_cursor(CursorShape::insert);
  s.flush();
  // The terminal's grid is already at the new size and shows whatever it made of the change.
  small.resize(30, 8);
  small.scribble();
  s.resize(30, 8);
  EXPECT_EQ(small.begins, 1) << "the scroll region is set anew";
  expect_same(s, small);
  EXPECT_TRUE(small.visible);
  EXPECT_EQ(small.shape, CursorShape::insert);
  s.write(std::string(70, 'N'));
  s.flush();
  expect_same(s, small);
  EXPECT_GT(small.scrolls, 0) << "scrolling at the new height";
}

// Each allocation of a resize fails in turn. A resize that fails leaves the model as it was,
// cells, size, cursor and the record of what the terminal shows alike: the next drawing then
// matches the terminal (a record of the old size with cells of the new one drew past its end).
TEST(ScreenModelPainting, AResizeWhoseAllocationFailsLeavesTheModelAsItWas) {
  long failures = 0;
  for (long k = 1;; ++k) {
    GridPainter p(80, 25);
    ScreenModel s(80, 25, &p);
    for (int i = 1; i <= 20; ++i) s.write(data_line(i) + "\r");
    s.show_function_key_line({});
    s.show_cursor(CursorShape::insert);
    s.flush();
    std::vector<std::string> before;
    for (int r = 1; r <= 25; ++r) before.push_back(s.row_text(r));
    const int row = s.cursor_row(), column = s.cursor_column();

    bool failed = false;
    morvik::testing::start_counting(k);
    try {
      s.resize(30, 8);
    } catch (const std::bad_alloc&) {
      failed = true;
    }
    const long counted = morvik::testing::stop_counting();
    if (!failed) {
      ASSERT_LT(counted, k) << "a resize whose allocation " << k << " failed went on";
      EXPECT_EQ(s.columns(), 30);
      break;
    }
    ++failures;
    SCOPED_TRACE("allocation " + std::to_string(k) + " failed");
    ASSERT_EQ(s.columns(), 80);
    ASSERT_EQ(s.rows(), 25);
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(s.row_text(r), before[r - 1]) << "row " << r;
    EXPECT_EQ(s.cursor_row(), row);
    EXPECT_EQ(s.cursor_column(), column);
    s.write(std::string(70, 'N'));
    s.flush();
    expect_same(s, p);
  }
  EXPECT_GE(failures, 2) << "the cells and the record of the terminal are both allocated";
}

TEST(ScreenModelPainting, AttachingAPainterRedrawsEverything) {
  ScreenModel s(80, 25);
  s.write("BEFORE\nTHE PAINTER");
  GridPainter p(80, 25);
  s.set_painter(&p);
  s.flush();
  expect_same(s, p);
}

// After another program has drawn over the terminal, repaint() brings back every cell, the
// cursor's place and shape, blank cells included, and sets the terminal's modes up first.
TEST(ScreenModelPainting, RepaintDrawsEverythingAgain) {
  GridPainter p(40, 10);
  ScreenModel s(40, 10, &p);
  s.write("FIRST ROW\nSECOND");
  std::array<std::string, 12> texts{};
  texts[0] = "K";
  s.show_function_key_line(texts);
  s.show_cursor(CursorShape::overwrite);
  s.flush();
  expect_same(s, p);

  s.write("\x07");  // a bell not yet drawn stays pending through the repaint
  p.scribble();
  s.flush();
  EXPECT_EQ(p.row(1), std::string(40, '#')) << "a flush draws only what changed in the model";
  const long begins = p.begins;
  s.repaint();
  expect_same(s, p);
  EXPECT_EQ(p.begins, begins + 1);
  EXPECT_TRUE(p.visible);
  EXPECT_EQ(p.shape, CursorShape::overwrite);
  EXPECT_EQ(p.bells, 1);
  EXPECT_TRUE(p.reversed(10, 2));
  EXPECT_FALSE(p.reversed(1, 1));

  // A hidden cursor stays hidden after the repaint.
  s.hide_cursor();
  s.flush();
  p.scribble();
  s.repaint();
  expect_same(s, p);
  EXPECT_FALSE(p.visible);
}

TEST(ScreenModelPainting, RepaintWithoutAPainterDoesNothing) {
  ScreenModel s(20, 5);
  s.write("TEXT");
  s.repaint();
  EXPECT_EQ(s.row_text(1), "TEXT                ");
}

}  // namespace
}  // namespace morvik

// The counting operator new of the allocation test above replaces the global one in this test
// program.
#include "support/counting_allocator.cpp"
