// The console painter on a screen buffer of the test's own (CreateConsoleScreenBuffer on a
// console without a window), read back with ReadConsoleOutputW: glyphs, colours, scrolling,
// erasing, the cursor.
#include "platform/win32/console_painter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/win32/test_console.h"

namespace morvik {
namespace {

constexpr WORD kNormal = 0x1E;  // yellow on blue: the two halves of the colour tell apart

class ConsolePainterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string& failure = test::attach_test_console();
    ASSERT_EQ(failure, "");
    buffer_ = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        CONSOLE_TEXTMODE_BUFFER, nullptr);
    ASSERT_NE(buffer_, INVALID_HANDLE_VALUE);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    ASSERT_TRUE(GetConsoleScreenBufferInfo(buffer_, &info));
    buffer_columns_ = info.dwSize.X;
    buffer_rows_ = info.dwSize.Y;
    ASSERT_GE(buffer_columns_, 80);
    ASSERT_GE(buffer_rows_, 30);
    fill_untouched();
  }
  // Every cell of the buffer a dot in another colour, so that a cell the painter did not reach
  // shows as untouched.
  void fill_untouched() {
    DWORD written = 0;
    const DWORD all = static_cast<DWORD>(buffer_columns_) * static_cast<DWORD>(buffer_rows_);
    FillConsoleOutputCharacterW(buffer_, L'.', all, COORD{0, 0}, &written);
    FillConsoleOutputAttribute(buffer_, kUntouched, all, COORD{0, 0}, &written);
  }
  void TearDown() override {
    if (buffer_ != INVALID_HANDLE_VALUE && buffer_ != nullptr) CloseHandle(buffer_);
  }

  // The characters of a row of the buffer, from column left on, count cells.
  std::wstring text(int buffer_row, int left, int count) const {
    std::vector<CHAR_INFO> cells(static_cast<std::size_t>(count));
    SMALL_RECT rect{static_cast<SHORT>(left), static_cast<SHORT>(buffer_row),
                    static_cast<SHORT>(left + count - 1), static_cast<SHORT>(buffer_row)};
    EXPECT_TRUE(ReadConsoleOutputW(buffer_, cells.data(), COORD{static_cast<SHORT>(count), 1},
                                   COORD{0, 0}, &rect));
    std::wstring chars;
    for (const CHAR_INFO& c : cells) chars += c.Char.UnicodeChar;
    return chars;
  }
  WORD attribute(int buffer_row, int buffer_column) const {
    WORD value = 0;
    DWORD read = 0;
    EXPECT_TRUE(ReadConsoleOutputAttribute(buffer_, &value, 1,
                                           COORD{static_cast<SHORT>(buffer_column),
                                                 static_cast<SHORT>(buffer_row)},
                                           &read));
    return value;
  }
  CONSOLE_SCREEN_BUFFER_INFO info() const {
    CONSOLE_SCREEN_BUFFER_INFO value{};
    EXPECT_TRUE(GetConsoleScreenBufferInfo(buffer_, &value));
    return value;
  }
  CONSOLE_CURSOR_INFO cursor() const {
    CONSOLE_CURSOR_INFO value{};
    EXPECT_TRUE(GetConsoleCursorInfo(buffer_, &value));
    return value;
  }
  void write(WindowsConsolePainter& painter, int row, int column, const std::string& codes) {
    painter.move(row, column);
    for (char c : codes) painter.glyph(static_cast<std::uint8_t>(c));
  }

  static constexpr WORD kUntouched = 0x07;
  HANDLE buffer_ = INVALID_HANDLE_VALUE;
  int buffer_columns_ = 0;
  int buffer_rows_ = 0;
};

TEST_F(ConsolePainterTest, CellCodesShowAsTheirPcGlyphs) {
  struct Case {
    std::uint8_t code;
    wchar_t glyph;
  };
  const Case cases[] = {{0, L' '},        {1, L'\u263A'},   {3, L'\u2665'},   {7, L'\u2022'},
                        {9, L'\u25CB'},   {10, L'\u25D9'},  {13, L'\u266A'},  {26, L'\u2192'},
                        {27, L'\u2190'},  {31, L'\u25BC'},  {32, L' '},       {65, L'A'},
                        {126, L'~'},      {127, L'\u2302'}, {128, L'\u00C7'}, {156, L'\u00A3'},
                        {176, L'\u2591'}, {201, L'\u2554'}, {219, L'\u2588'}, {225, L'\u00DF'},
                        {254, L'\u25A0'}, {255, L'\u00A0'}};
  WindowsConsolePainter painter(buffer_, ConsoleArea{0, 0, 80, 25}, kNormal);
  painter.move(2, 3);
  for (const Case& c : cases) painter.glyph(c.code);
  painter.flush();
  const std::wstring shown = text(1, 2, static_cast<int>(std::size(cases)));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(static_cast<int>(shown[i]), static_cast<int>(cases[i].glyph))
        << "code " << static_cast<int>(cases[i].code);
    EXPECT_EQ(attribute(1, 2 + static_cast<int>(i)), kNormal);
  }
  EXPECT_EQ(text(1, 2 + static_cast<int>(std::size(cases)), 1), L".");  // nothing beyond
}

TEST_F(ConsolePainterTest, NothingReachesTheConsoleBeforeFlush) {
  WindowsConsolePainter painter(buffer_, ConsoleArea{0, 0, 80, 25}, kNormal);
  const COORD cursor_before = info().dwCursorPosition;
  write(painter, 1, 1, "HELLO");
  painter.scroll_up(1, 24);
  painter.erase_row(3);
  painter.cursor_visible(true);
  painter.move(10, 10);
  EXPECT_EQ(text(0, 0, 5), L".....");
  EXPECT_EQ(text(2, 0, 3), L"...");
  EXPECT_EQ(info().dwCursorPosition.X, cursor_before.X);
  EXPECT_EQ(info().dwCursorPosition.Y, cursor_before.Y);
  EXPECT_EQ(painter.console_calls(), 0);
  painter.flush();
  EXPECT_EQ(text(2, 0, 3), L"   ");
  EXPECT_EQ(info().dwCursorPosition.X, 9);
  EXPECT_EQ(info().dwCursorPosition.Y, 9);
}

TEST_F(ConsolePainterTest, ReverseSwapsTheColoursOfTheGlyphsThatFollow) {
  WindowsConsolePainter painter(buffer_, ConsoleArea{0, 0, 80, 25}, kNormal);
  painter.move(1, 1);
  painter.glyph('1');
  painter.reverse(true);
  painter.glyph('A');
  painter.glyph(' ');
  painter.reverse(false);
  painter.glyph('2');
  painter.flush();
  EXPECT_EQ(text(0, 0, 4), L"1A 2");
  EXPECT_EQ(attribute(0, 0), kNormal);
  EXPECT_EQ(attribute(0, 1), 0xE1);
  EXPECT_EQ(attribute(0, 2), 0xE1);
  EXPECT_EQ(attribute(0, 3), kNormal);
  EXPECT_EQ(reversed_attribute(0x07), 0x70);
  // Bits above the colours (such as COMMON_LVB_UNDERSCORE) stay as they are.
  EXPECT_EQ(reversed_attribute(0x8017), 0x8071);
}

// The window need not start at the buffer's first cell (a console whose buffer is larger than
// its window, scrolled down): rows and columns count from the window's top left cell.
TEST_F(ConsolePainterTest, DrawsInsideItsAreaOfTheBuffer) {
  WindowsConsolePainter painter(buffer_, ConsoleArea{0, 4, 80, 25}, kNormal);
  write(painter, 1, 1, "TOP");
  write(painter, 25, 78, "END");
  painter.flush();
  EXPECT_EQ(text(3, 0, 3), L"...");
  EXPECT_EQ(text(4, 0, 3), L"TOP");
  EXPECT_EQ(text(28, 77, 3), L"END");
  EXPECT_EQ(text(29, 77, 3), L"...");
}

// A glyph in the last column leaves the cursor there: the next one goes over it, as on a
// terminal without automatic wrap.
TEST_F(ConsolePainterTest, LastColumnKeepsTheCursor) {
  WindowsConsolePainter painter(buffer_, ConsoleArea{0, 0, 80, 25}, kNormal);
  write(painter, 5, 79, "XYZ");
  painter.flush();
  EXPECT_EQ(text(4, 78, 2), L"XZ");
  EXPECT_EQ(text(5, 0, 1), L".");
  EXPECT_EQ(info().dwCursorPosition.X, 79);
  EXPECT_EQ(info().dwCursorPosition.Y, 4);
}

// On a window at the buffer's top and on one further down.
TEST_F(ConsolePainterTest, ScrollMovesTheRegionUpAndKeepsTheRowsOutsideIt) {
  for (SHORT top : {0, 2}) {
    SCOPED_TRACE(testing::Message() << "window at buffer row " << top);
    fill_untouched();
    WindowsConsolePainter painter(buffer_, ConsoleArea{0, top, 80, 25}, kNormal);
    for (int row = 1; row <= 25; ++row) {
      write(painter, row, 1, std::string(1, static_cast<char>('A' + row - 1)) + "row");
    }
    painter.flush();
    painter.scroll_up(1, 24);
    painter.scroll_up(1, 24);
    painter.flush();
    for (int row = 1; row <= 22; ++row) {
      EXPECT_EQ(text(top + row - 1, 0, 4),
                std::wstring(1, static_cast<wchar_t>(L'A' + row + 1)) + L"row")
          << row;
    }
    for (int row : {23, 24}) {
      EXPECT_EQ(text(top + row - 1, 0, 80), std::wstring(80, L' ')) << row;
      EXPECT_EQ(attribute(top + row - 1, 40), kNormal) << row;
    }
    EXPECT_EQ(text(top + 24, 0, 5), L"Yrow.");  // the function-key row
    EXPECT_EQ(text(top + 25, 0, 4), L"....");   // below the window
    if (top > 0) {
      EXPECT_EQ(text(top - 1, 0, 4), L"....");  // above it
    }
  }
}

TEST_F(ConsolePainterTest, ErasingBlanksInTheNormalColoursEvenWhileReversed) {
  WindowsConsolePainter painter(buffer_, ConsoleArea{0, 0, 80, 25}, kNormal);
  painter.reverse(true);
  painter.erase_row(7);
  painter.flush();
  EXPECT_EQ(text(6, 0, 80), std::wstring(80, L' '));
  EXPECT_EQ(attribute(6, 0), kNormal);
  EXPECT_EQ(attribute(6, 79), kNormal);
  EXPECT_EQ(text(5, 0, 1), L".");
  EXPECT_EQ(text(7, 0, 1), L".");

  painter.erase_all();
  painter.flush();
  for (int row = 0; row < 25; ++row) {
    EXPECT_EQ(text(row, 0, 80), std::wstring(80, L' ')) << row;
    EXPECT_EQ(attribute(row, 79), kNormal) << row;
  }
  EXPECT_EQ(text(25, 0, 1), L".");
}

TEST_F(ConsolePainterTest, CursorShapeIsItsSizeAndVisibilityIsKept) {
  WindowsConsolePainter painter(buffer_, ConsoleArea{0, 0, 80, 25}, kNormal);
  struct Step {
    bool visible;
    CursorShape shape;
    DWORD size;
  };
  for (Step step : {Step{true, CursorShape::overwrite, overwrite_cursor_size},
                    Step{true, CursorShape::insert, insert_cursor_size},
                    Step{false, CursorShape::insert, insert_cursor_size},
                    Step{true, CursorShape::overwrite, overwrite_cursor_size},
                    Step{false, CursorShape::overwrite, overwrite_cursor_size}}) {
    painter.cursor_shape(step.shape);
    painter.cursor_visible(step.visible);
    painter.flush();
    EXPECT_EQ(cursor().bVisible != FALSE, step.visible);
    EXPECT_EQ(cursor().dwSize, step.size);
  }
  // begin() forgets what the console showed: the cursor is set again, here after another
  // program changed it.
  CONSOLE_CURSOR_INFO changed{50, TRUE};
  SetConsoleCursorInfo(buffer_, &changed);
  painter.begin();
  painter.flush();
  EXPECT_FALSE(cursor().bVisible);
  EXPECT_EQ(cursor().dwSize, overwrite_cursor_size);
}

// With the cursor sequences on, a new shape is also sent as its DECSCUSR sequence, after the
// size; a change of visibility alone sends none, and begin() sends the shape anew. The test's
// buffer does not take the sequences (its output mode has no virtual terminal processing), so
// each shows as characters at the console's cursor, one after the other.
TEST_F(ConsolePainterTest, WithSequencesANewShapeIsAlsoSentAsItsSequence) {
  WindowsConsolePainter painter(buffer_, ConsoleArea{0, 0, 80, 25}, kNormal);
  painter.use_cursor_sequences(true);
  painter.move(3, 1);
  painter.cursor_shape(CursorShape::insert);
  // Drawn with the cursor hidden: no shape is shown, so none is written.
  painter.cursor_visible(false);
  painter.flush();
  EXPECT_FALSE(painter.shape_sequence_written());
  painter.cursor_visible(true);
  painter.flush();
  EXPECT_TRUE(painter.shape_sequence_written());
  EXPECT_EQ(cursor().dwSize, insert_cursor_size);
  painter.cursor_visible(false);
  painter.flush();
  painter.cursor_visible(true);
  painter.cursor_shape(CursorShape::overwrite);
  painter.flush();
  EXPECT_EQ(cursor().dwSize, overwrite_cursor_size);
  // The shape changed and changed back while hidden: the size set the console's shape
  // meanwhile, so the shape's sequence is sent again once the cursor shows.
  painter.cursor_visible(false);
  painter.cursor_shape(CursorShape::insert);
  painter.flush();
  painter.cursor_shape(CursorShape::overwrite);
  painter.flush();
  painter.cursor_visible(true);
  painter.flush();
  painter.begin();
  painter.flush();
  const std::wstring sent =
      std::wstring(insert_cursor_sequence) + std::wstring(overwrite_cursor_sequence) +
      std::wstring(overwrite_cursor_sequence) + std::wstring(overwrite_cursor_sequence);
  EXPECT_EQ(text(2, 0, static_cast<int>(sent.size()) + 1), sent + L".");
  EXPECT_EQ(insert_cursor_sequence, L"\x1b[1 q");
  EXPECT_EQ(overwrite_cursor_sequence, L"\x1b[3 q");

  // Off again: the size alone, and what was written is forgotten only when told.
  painter.use_cursor_sequences(false);
  EXPECT_TRUE(painter.shape_sequence_written());
  painter.forget_shape_sequence();
  painter.cursor_shape(CursorShape::insert);
  painter.flush();
  EXPECT_EQ(cursor().dwSize, insert_cursor_size);
  EXPECT_EQ(text(2, 0, static_cast<int>(sent.size()) + 1), sent + L".");
  EXPECT_FALSE(painter.shape_sequence_written());
}

// A hidden cursor stays hidden while cells are drawn and only then comes back at its place.
TEST_F(ConsolePainterTest, CursorHiddenWhileDrawingEndsShownAtItsPlace) {
  WindowsConsolePainter painter(buffer_, ConsoleArea{0, 0, 80, 25}, kNormal);
  painter.cursor_visible(true);
  painter.move(1, 1);
  painter.flush();
  painter.cursor_visible(false);
  write(painter, 3, 1, "ABC");
  painter.move(3, 4);
  painter.cursor_visible(true);
  painter.flush();
  EXPECT_TRUE(cursor().bVisible);
  EXPECT_EQ(info().dwCursorPosition.X, 3);
  EXPECT_EQ(info().dwCursorPosition.Y, 2);
}

// A flush costs few console calls: a run of glyphs along a row is one call, and a flush with
// nothing new none.
TEST_F(ConsolePainterTest, ARunOfGlyphsIsOneCall) {
  WindowsConsolePainter painter(buffer_, ConsoleArea{0, 0, 80, 25}, kNormal);
  painter.cursor_visible(false);
  painter.flush();
  const long before = painter.console_calls();
  write(painter, 4, 1, std::string(80, 'x'));
  painter.reverse(true);
  painter.move(4, 80);
  painter.glyph('y');
  painter.reverse(false);
  painter.move(6, 1);
  painter.flush();
  EXPECT_EQ(text(3, 0, 80), std::wstring(79, L'x') + L"y");
  EXPECT_EQ(painter.console_calls() - before, 3);  // two runs, the cursor's place
  painter.flush();
  EXPECT_EQ(painter.console_calls() - before, 3);
  painter.erase_all();
  painter.flush();
  EXPECT_EQ(painter.console_calls() - before, 4);
}

// The bell changes no cell and leaves the cursor where it is. (Whether it sounds cannot be seen
// here.)
TEST_F(ConsolePainterTest, BellLeavesCellsAndCursor) {
  WindowsConsolePainter painter(buffer_, ConsoleArea{0, 0, 80, 25}, kNormal);
  write(painter, 2, 5, "AB");
  painter.flush();
  painter.bell();
  painter.flush();
  EXPECT_EQ(text(1, 3, 4), L".AB.");
  EXPECT_EQ(info().dwCursorPosition.X, 6);
  EXPECT_EQ(info().dwCursorPosition.Y, 1);
}

TEST_F(ConsolePainterTest, ANewAreaIsUsedFromThenOn) {
  WindowsConsolePainter painter(buffer_, ConsoleArea{0, 0, 80, 25}, kNormal);
  painter.set_area(ConsoleArea{0, 0, 60, 20});
  painter.erase_all();
  painter.scroll_up(1, 19);
  painter.flush();
  EXPECT_EQ(text(0, 0, 61), std::wstring(60, L' ') + L".");
  EXPECT_EQ(text(19, 0, 60), std::wstring(60, L' '));
  EXPECT_EQ(text(20, 0, 1), L".");
}

}  // namespace
}  // namespace morvik
