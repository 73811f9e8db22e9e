// The error numbers this tool raises, each with its message. The list below is the one place
// where a number, its name and its message are written; the enumeration and the message
// table are both made from it.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string_view>

namespace morvik {

// name, number, message
#define MORVIK_ERROR_TABLE(X)                                     \
  X(illegal_function_call, 5, "Illegal function call")            \
  X(overflow, 6, "Overflow")                                      \
  X(out_of_memory, 7, "Out of memory")                            \
  X(type_mismatch, 13, "Type mismatch")                           \
  X(out_of_string_space, 14, "Out of string space")               \
  X(string_formula_too_complex, 16, "String formula too complex") \
  X(bad_file_name_or_number, 52, "Bad file name or number")       \
  X(file_not_found, 53, "File not found")                         \
  X(bad_file_mode, 54, "Bad file mode")                           \
  X(file_already_open, 55, "File already open")                   \
  X(device_io_error, 57, "Device I/O error")                      \
  X(disk_full, 61, "Disk full")                                   \
  X(input_past_end_of_file, 62, "Input past end of file")         \
  X(bad_file_name, 64, "Bad file name")                           \
  X(too_many_files, 67, "Too many files")                         \
  X(device_unavailable, 68, "Device unavailable")                 \
  X(permission_denied, 70, "Permission denied")                   \
  X(path_file_access_error, 75, "Path/File access error")         \
  X(path_not_found, 76, "Path not found")                         \
  X(unprintable_error, 255, "Unprintable error")

// Every number from 0 to 255 fits; those without a name have no message of their own.
enum class ErrorNumber : std::uint8_t {
#define MORVIK_ERROR_ENUMERATOR(name, number, message) name = number,
  MORVIK_ERROR_TABLE(MORVIK_ERROR_ENUMERATOR)
#undef MORVIK_ERROR_ENUMERATOR
};

struct ErrorEntry {
  ErrorNumber number;
  std::string_view message;
};

inline constexpr ErrorEntry error_table[] = {
#define MORVIK_ERROR_ENTRY(name, number, message) {ErrorNumber::name, message},
    MORVIK_ERROR_TABLE(MORVIK_ERROR_ENTRY)
#undef MORVIK_ERROR_ENTRY
};

constexpr int error_code(ErrorNumber number) { return static_cast<int>(number); }

// The message of an error number; "Unprintable error" for a number without one.
constexpr std::string_view error_message(ErrorNumber number) {
  for (const ErrorEntry& entry : error_table) {
    if (entry.number == number) return entry.message;
  }
  return error_message(ErrorNumber::unprintable_error);
}

// Each number appears once, so no entry hides another.
static_assert([] {
  for (const ErrorEntry& a : error_table) {
    int count = 0;
    for (const ErrorEntry& b : error_table) count += a.number == b.number ? 1 : 0;
    if (count != 1) return false;
  }
  return true;
}());

// The number and its message, as in "53 (File not found)"; used by test failure messages.
std::ostream& operator<<(std::ostream& out, ErrorNumber number);

}  // namespace morvik
