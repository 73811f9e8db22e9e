// Mouse reports that a terminal left in mouse mode (by a program that crashed) sends while the
// tool runs: none of their bytes reach the answer being typed.
#include <gtest/gtest.h>

#include <string>

#include "e2e/terminal_support.h"

namespace morvik::testing {
namespace {

using namespace terminal;

// Each report is typed between two digits of the first answer, which must then read 12 with
// no bell. The X10 form's three bytes (32 plus the button, the column and the row) look like
// ordinary keys: a blank and "!!" for a press in the top left corner, DEL (Backspace) for
// column 95. In the UTF-8 form a value past 95 is a character of two bytes.
TEST(MouseReports, TypeNothing) {
  const std::string reports[] = {
      "\x1b[M !!",                // X10: button 1 pressed at column 1, row 1
      "\x1b[M#!!",                // X10: released
      "\x1b[Ma\x7fH",             // X10: the wheel at column 95, row 40
      "\x1b[<0;10;5M",            // SGR: pressed at column 10, row 5
      "\x1b[<0;10;5m",            // SGR: released
      "\x1b[0;10;5M",             // urxvt (1015)
      "\x1b[M \xC3\xA8H",         // UTF-8 (1005): pressed at column 200, row 40
      "\x1b[M \xC3\xA8\xC3\xA8",  // UTF-8: column and row 200, which would type è
  };
  for (const std::string& report : reports) {
    ScratchDir dir;
    write_one_file(dir);
    PtySession s(dir.path(), tool());
    ASSERT_TRUE(at_first_prompt(s));
    s.type("1");
    ASSERT_TRUE(shows(s, kChoiceRow, kChoice + "1", kChoiceRow, kAnswerColumn + 1));
    s.type(report);
    s.type("2");
    EXPECT_TRUE(shows(s, kChoiceRow, kChoice + "12", kChoiceRow, kAnswerColumn + 2))
        << "report " << report.substr(1);
    EXPECT_EQ(s.bell_count(), 0) << "report " << report.substr(1);
    s.type("\r");
    EXPECT_TRUE(at_days_prompt(s)) << "report " << report.substr(1);
  }
}

}  // namespace
}  // namespace morvik::testing
