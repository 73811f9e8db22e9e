#include "runtime/error_number.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace morvik {
namespace {

// The names, numbers and messages as the error report and the tests rely on them.
TEST(ErrorNumber, EveryErrorOfTheToolHasItsNumberAndMessage) {
  struct Entry {
    ErrorNumber name;
    int number;
    const char* message;
  };
  using enum ErrorNumber;
  for (const Entry& e : {Entry{illegal_function_call, 5, "Illegal function call"},
                         Entry{overflow, 6, "Overflow"},
                         Entry{out_of_memory, 7, "Out of memory"},
                         Entry{type_mismatch, 13, "Type mismatch"},
                         Entry{out_of_string_space, 14, "Out of string space"},
                         Entry{string_formula_too_complex, 16, "String formula too complex"},
                         Entry{bad_file_name_or_number, 52, "Bad file name or number"},
                         Entry{file_not_found, 53, "File not found"},
                         Entry{bad_file_mode, 54, "Bad file mode"},
                         Entry{file_already_open, 55, "File already open"},
                         Entry{device_io_error, 57, "Device I/O error"},
                         Entry{disk_full, 61, "Disk full"},
                         Entry{input_past_end_of_file, 62, "Input past end of file"},
                         Entry{bad_file_name, 64, "Bad file name"},
                         Entry{too_many_files, 67, "Too many files"},
                         Entry{device_unavailable, 68, "Device unavailable"},
                         Entry{permission_denied, 70, "Permission denied"},
                         Entry{path_file_access_error, 75, "Path/File access error"},
                         Entry{path_not_found, 76, "Path not found"},
                         Entry{unprintable_error, 255, "Unprintable error"}}) {
    EXPECT_EQ(error_code(e.name), e.number) << e.message;
    EXPECT_EQ(error_message(e.name), e.message) << e.number;
  }
  EXPECT_EQ(std::size(error_table), 20u);
}

TEST(ErrorNumber, ANumberWithoutAMessageIsUnprintable) {
  for (int number : {0, 1, 8, 51, 56, 254}) {
    EXPECT_EQ(error_message(static_cast<ErrorNumber>(number)), "Unprintable error") << number;
  }
  static_assert(error_message(static_cast<ErrorNumber>(200)) == "Unprintable error");
}

TEST(ErrorNumber, PrintsAsNumberAndMessage) {
  std::ostringstream out;
  out << ErrorNumber::file_not_found << ", " << static_cast<ErrorNumber>(3);
  EXPECT_EQ(out.str(), "53 (File not found), 3 (Unprintable error)");
}

}  // namespace
}  // namespace morvik
