// Run-time errors: a numbered failure with the place in the program's logic that called the
// failing operation. Nothing catches one but the end of the run and keyboard line entry.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "runtime/error_number.h"

namespace morvik {

// The calling place of an operation, shown in the error report so that a failure can be traced
// to the step of the tool's own logic that asked for it, not to the helper deep inside that
// found it. Operations take a Place as their last parameter with a default argument: the
// default is evaluated where the call is written, so every call site records itself without
// passing anything, and an operation that calls another passes its own place on to keep the
// caller's.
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
