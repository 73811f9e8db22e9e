// Run-time errors: a numbered failure with the place in the program's logic that called the
// failing operation. Nothing catches one but the end of the run and keyboard line entry.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace morvik {

// Error numbers raised by this tool; the messages are in error_message().
namespace err {
inline constexpr int illegal_function_call = 5;
inline constexpr int overflow = 6;
inline constexpr int out_of_memory = 7;
inline constexpr int type_mismatch = 13;
inline constexpr int out_of_string_space = 14;
inline constexpr int string_formula_too_complex = 16;
inline constexpr int bad_file_name_or_number = 52;
inline constexpr int file_not_found = 53;
inline constexpr int bad_file_mode = 54;
inline constexpr int file_already_open = 55;
inline constexpr int device_io_error = 57;
inline constexpr int disk_full = 61;
inline constexpr int input_past_end_of_file = 62;
inline constexpr int bad_file_name = 64;
inline constexpr int too_many_files = 67;
inline constexpr int device_unavailable = 68;
inline constexpr int permission_denied = 70;
inline constexpr int path_file_access_error = 75;
inline constexpr int path_not_found = 76;
inline constexpr int unprintable_error = 255;
}  // namespace err

// The message of an error number; "Unprintable error" for a number without one.
std::string_view error_message(int number);

// The calling place of an operation. Operations take a Place as their last parameter,
// defaulted, so the place recorded is the caller's source line.
class Place {
 public:
  constexpr Place(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE())
      : file_(file), line_(line) {}

  // Four upper-case hex digits naming the source file, a colon, four naming the line.
  std::string text() const;
  const char* file() const { return file_; }
  unsigned line() const { return line_; }

 private:
  const char* file_;
  unsigned line_;
};

class RunError : public std::exception {
 public:
  RunError(int number, Place place) : number_(number), place_(place) {}
  int number() const { return number_; }
  Place place() const { return place_; }
  const char* what() const noexcept override;

 private:
  int number_;
  Place place_;
};

[[noreturn]] void raise_error(int number, Place place = Place());

// Text values hold at most this many bytes.
inline constexpr std::size_t max_text_length = 32767;

// Appends b to a as a text value: error 5 when the result would pass 32,767 bytes,
// 14 when no storage is left for it.
void append_text(std::string& a, std::string_view b, Place place = Place());

}  // namespace morvik
