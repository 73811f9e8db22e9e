#include "runtime/run_error.h"

#include <gtest/gtest.h>

#include <string>

namespace morvik {
namespace {

TEST(TextLimits, AJoinMayReachButNotPass32767Bytes) {
  std::string text(32766, 'a');
  append_text(text, "b");
  EXPECT_EQ(text.size(), 32767u);
  try {
    append_text(text, "c", Place("driver.cpp", 9));
    FAIL() << "the join passed 32,767 bytes";
  } catch (const RunError& e) {
    EXPECT_EQ(e.number(), err::illegal_function_call);
    EXPECT_EQ(e.place().line(), 9u);
  }
  EXPECT_EQ(text.size(), 32767u);
  append_text(text, "");
  EXPECT_EQ(text.size(), 32767u);
}

TEST(ErrorTable, EveryNumberOfTheToolHasItsMessage) {
  struct Entry {
    int number;
    const char* message;
  };
  for (const Entry& e : {Entry{5, "Illegal function call"}, Entry{6, "Overflow"},
                         Entry{7, "Out of memory"}, Entry{13, "Type mismatch"},
                         Entry{14, "Out of string space"}, Entry{16, "String formula too complex"},
                         Entry{52, "Bad file name or number"}, Entry{53, "File not found"},
                         Entry{54, "Bad file mode"}, Entry{55, "File already open"},
                         Entry{57, "Device I/O error"}, Entry{61, "Disk full"},
                         Entry{62, "Input past end of file"}, Entry{64, "Bad file name"},
                         Entry{67, "Too many files"}, Entry{68, "Device unavailable"},
                         Entry{70, "Permission denied"}, Entry{75, "Path/File access error"},
                         Entry{76, "Path not found"}, Entry{255, "Unprintable error"},
                         Entry{1, "Unprintable error"}, Entry{254, "Unprintable error"}}) {
    EXPECT_EQ(error_message(e.number), e.message) << e.number;
  }
}

}  // namespace
}  // namespace morvik
