// Run-time errors: a numbered failure with the place in the program's logic that called the
// failing operation. Nothing catches one but the end of the run and keyboard line entry.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "runtime/error_number.h"

namespace morvik {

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
  RunError(ErrorNumber number, Place place) : number_(number), place_(place) {}
  ErrorNumber number() const { return number_; }
  Place place() const { return place_; }
  const char* what() const noexcept override;

 private:
  ErrorNumber number_;
  Place place_;
};

[[noreturn]] void raise_error(ErrorNumber number, Place place = Place());

}  // namespace morvik
