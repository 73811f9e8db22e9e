#include "console/console.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include "console/screen_model.h"
#include "runtime/run_error.h"
#include "support/console_fakes.h"

namespace morvik {
namespace {

using testing::RecordingSink;

std::string row(const ScreenModel& screen, int r) { return testing::trimmed(screen.row_text(r)); }

TEST(RedirectedConsole, WritesCrLfForLineEndsAndLfs) {
  std::string out;
  RecordingSink sink(&out);
  Console console(nullptr, &sink);
  console.write_line("ABC");
  console.write_line("");
  console.write("X\nY\rZ");
  EXPECT_EQ(out, "ABC\r\n\r\nX\r\nY\r\nZ");
  EXPECT_EQ(console.column(), 2);
}

TEST(RedirectedConsole, LineFitRuleCountsTheWrittenColumn) {
  struct Case {
    std::size_t before;  // characters already on the line
    std::size_t length;  // the item's length
    bool line_end_first;
  };
  // Columns count from 1: 75 characters leave the cursor in column 76 with exactly 5 cells, so 5
  // fit, while 76 leave only 4. A text of 300 stays put at column 1, but 255 breaks after a single
  // character, with 79 cells left. After 80 characters no cell is left, yet an empty text needs
  // none.
  for (const Case& c : {Case{77, 5, true}, Case{75, 5, false}, Case{76, 5, true},
                        Case{0, 300, false}, Case{1, 256, true}, Case{1, 255, true},
                        Case{79, 1, false}, Case{80, 1, true}, Case{80, 0, false}}) {
    std::string out;
    RecordingSink sink(&out);
    Console console(nullptr, &sink);
    console.write(std::string(c.before, 'a'));
    // Clears only the recorded bytes; the console still has its column, so the next write is
    // judged from there.
    out.clear();
    console.write(std::string(c.length, 'b'));
    EXPECT_EQ(out.rfind("\r\n", 0) == 0, c.line_end_first)
        << "before " << c.before << " length " << c.length;
  }
}

TEST(RedirectedConsole, TabsAndControlCodesMoveTheColumn) {
  std::string out;
  RecordingSink sink(&out);
  Console console(nullptr, &sink);
  console.write("ab\t");
  // Two characters put the column at 3 and the tab moves it to 9; from 9, itself a stop, the next
  // tab goes on to 17.
  EXPECT_EQ(console.column(), 9);
  console.write("\t");
  EXPECT_EQ(console.column(), 17);
  console.write("\x0c");
  EXPECT_EQ(console.column(), 1);
  console.write("\x01\x07");
  // Code 1 takes a column like a letter and the bell takes none, so 1 becomes 2.
  EXPECT_EQ(console.column(), 2);
  EXPECT_EQ(out, "ab\t\t\x0c\x01\x07");
}

TEST(RedirectedConsole, NumbersAreOneItemUnderTheLineFitRule) {
  std::string out;
  RecordingSink sink(&out);
  Console console(nullptr, &sink);
  console.write(std::string(77, 'a'));  // the cursor in column 78
  // The number with its blanks is 5 characters, and columns 78 to 80 hold 3.
  console.write_number(600.0f);
  EXPECT_EQ(out, std::string(77, 'a') + "\r\n 600 ");
}

TEST(ScreenConsole, WritesGoToTheScreenAndFollowItsCursor) {
  ScreenModel screen(80, 25);
  Console console(&screen, nullptr);
  console.clear();
  console.write(" ENTER CHOICE");
  console.write(" [");
  console.write_number(2.0f);
  console.write("] ");
  EXPECT_EQ(row(screen, 1), " ENTER CHOICE [ 2 ]");
  // The four writes are 13, 2, 3 and 2 characters, 20 in all.
  EXPECT_EQ(screen.cursor_column(), 21);
  EXPECT_TRUE(console.output_is_screen());
  EXPECT_FALSE(console.copied_elsewhere());

  console.write(std::string(57, 'x'));  // up to column 77; a 5-character number goes below
  console.write_number(600.0f);
  EXPECT_EQ(row(screen, 2), " 600");
}

TEST(ScreenConsole, StandardOutputCrLfIsOneLineOnTheScreen) {
  ScreenModel screen(80, 25);
  Console console(&screen, nullptr);
  console.write_standard_output("\r\nFile not found\r\n");
  EXPECT_EQ(row(screen, 2), "File not found");
  EXPECT_EQ(screen.cursor_row(), 3);
  EXPECT_EQ(screen.cursor_column(), 1);
}

TEST(Copies, GoToRedirectedOutputAndThePrinterButNotTheScreen) {
  ScreenModel screen(80, 25);
  std::string out;
  std::string printed;
  RecordingSink sink(&out);
  Console console(&screen, &sink);
  console.set_printer_factory([&printed] { return std::make_unique<RecordingSink>(&printed); });
  console.write("? ");
  console.switch_printer_echo();
  EXPECT_TRUE(console.printer_on());
  console.write_copies("600");
  console.line_end_copies();
  // The LF in the text and write_line's own line end each give a CR LF, hence two after DONE.
  console.write_line("DONE\n");
  console.switch_printer_echo();
  console.write("after");
  EXPECT_FALSE(console.printer_on());
  EXPECT_EQ(out, "? 600\r\nDONE\r\n\r\nafter");
  EXPECT_EQ(printed, "600\r\nDONE\r\n\r\n");
  // Standard output is redirected, so nothing of this reached the screen.
  EXPECT_EQ(row(screen, 1), "");
}

// A printer that cannot be started, or that stops taking the echo, is 57 "Device I/O error".
TEST(Copies, APrinterThatFailsIsADeviceIoError) {
  auto error_of = [](const std::function<void()>& action) -> std::optional<ErrorNumber> {
    try {
      action();
    } catch (const RunError& error) {
      return error.number();
    }
    return std::nullopt;
  };
  std::string out;
  RecordingSink sink(&out);
  Console console(nullptr, &sink);
  console.set_printer_factory([] { return std::unique_ptr<ByteSink>(); });
  EXPECT_EQ(error_of([&] { console.switch_printer_echo(); }), ErrorNumber::device_io_error);
  EXPECT_FALSE(console.printer_on());

  std::string printed;
  // This sink takes 4 bytes and refuses more, so ABCD passes and E is the first to fail.
  console.set_printer_factory([&printed] { return std::make_unique<RecordingSink>(&printed, 4); });
  console.switch_printer_echo();
  EXPECT_EQ(error_of([&] { console.write("ABCD"); }), std::nullopt);
  EXPECT_EQ(error_of([&] { console.write("E"); }), ErrorNumber::device_io_error);
  // The failed printer is still on, so the line end raises too, after standard output has received
  // it.
  EXPECT_EQ(error_of([&] { console.line_end(); }), ErrorNumber::device_io_error);
  EXPECT_EQ(printed, "ABCD");
  EXPECT_EQ(out, "ABCDE\r\n") << "standard output still gets everything";
}

}  // namespace
}  // namespace morvik
