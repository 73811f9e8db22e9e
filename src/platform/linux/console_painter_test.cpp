#include "platform/linux/console_painter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace morvik {
namespace {

// A scroll region not of the DEC form is reset by its numbers, for the size known at the time.
TEST(LinuxConsolePainter, OtherScrollRegionFormsCoverTheSizeKnown) {
  TerminalCapabilities caps = TerminalCapabilities::vt100();
  caps.scroll_region = "<%p1%d,%p2%d>";
  std::string written;
  LinuxConsolePainter out(caps, 25, 80, [&](std::string_view b) { written += b; });
  out.begin();
  out.flush();
  EXPECT_NE(written.find("<0,24>"), std::string::npos) << written;
  out.resize(40, 120);
  EXPECT_NE(out.end_sequence().find("\x1b"
                                    "7<0,39>\x1b"
                                    "8"),
            std::string::npos);
}

// Without sc and rc the cursor is put back by its position after the region's reset, where
// the drawing last left it; with no position known only the reset is sent.
TEST(LinuxConsolePainter, WithoutSaveAndRestoreTheEndPlacesTheCursorAgain) {
  TerminalCapabilities caps = TerminalCapabilities::vt100();
  caps.save_cursor.clear();
  caps.restore_cursor.clear();
  LinuxConsolePainter out(caps, 25, 80, [](std::string_view) {});
  EXPECT_TRUE(out.end_follows_cursor());
  EXPECT_EQ(out.end_sequence().find("\x1b[r"), 0u);
  EXPECT_EQ(out.end_sequence().find('H'), std::string::npos);
  out.move(7, 9);
  out.glyph('A');
  EXPECT_EQ(out.end_sequence().find("\x1b[r\x1b[7;10H"), 0u) << out.end_sequence();
  caps.scroll_region.clear();
  EXPECT_FALSE(LinuxConsolePainter(caps, 25, 80, {}).end_follows_cursor());
}

// An entry that cannot switch the wrap off never gets the last cell of the screen written: a
// glyph there is dropped, a blank is made by erasing to the end of the row.
TEST(LinuxConsolePainter, WithoutWrapSwitchTheLastCellIsNeverWritten) {
  TerminalCapabilities caps = TerminalCapabilities::from_terminfo("screen", -1);
  ASSERT_FALSE(caps.can_stop_wrapping());
  std::string written;
  LinuxConsolePainter out(caps, 25, 80, [&](std::string_view b) { written += b; });
  out.move(25, 79);
  out.glyph('Y');
  out.glyph('Z');
  out.move(25, 80);
  out.glyph(' ');
  out.move(24, 80);
  out.glyph('X');
  out.flush();
  EXPECT_EQ(written, "\x1b[25;79HY\x1b[25;80H\x1b[K\x1b[24;80HX");
}

// Without el a row is erased by writing blanks over it, the last cell of the screen aside.
TEST(LinuxConsolePainter, WithoutClearToEndOfRowBlanksAreWritten) {
  TerminalCapabilities caps = TerminalCapabilities::from_terminfo("vt52", -1);
  caps.clear_to_eol.clear();
  std::string written;
  LinuxConsolePainter out(caps, 4, 3, [&](std::string_view b) { written += b; });
  out.erase_row(2);
  out.erase_row(4);
  out.flush();
  EXPECT_EQ(written,
            "\x1bY! "
            "   "
            "\x1bY# "
            "  ");
}

// The drawing's buffer keeps the room it was made with: a drawing larger than that (a big
// window full of three-byte glyphs) reaches the writer in pieces of at most that room, in
// order, part of it before the flush, so drawing needs no memory once the painter is made.
TEST(LinuxConsolePainter, ADrawingLargerThanTheBufferReachesTheWriterInOrderInBoundedPieces) {
  std::vector<std::string> pieces;
  LinuxConsolePainter out(TerminalCapabilities::vt100(), 60, 200,
                          [&](std::string_view b) { pieces.emplace_back(b); });
  std::string expected;
  for (int row = 1; row <= 60; ++row) {
    out.move(row, 1);
    expected += "\x1b[" + std::to_string(row) + ";1H";
    for (int column = 1; column <= 200; ++column) {
      out.glyph(219);
      expected += "\u2588";
    }
  }
  EXPECT_FALSE(pieces.empty()) << "the whole drawing was held until the flush";
  out.flush();
  std::string written;
  std::size_t largest = 0;
  for (const std::string& piece : pieces) {
    written += piece;
    largest = std::max(largest, piece.size());
  }
  EXPECT_EQ(written, expected);
  EXPECT_LE(largest, 16384u);
}

}  // namespace
}  // namespace morvik
