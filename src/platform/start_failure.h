// Why a part of the console session could not be started (the keyboard monitor's thread, or
// the handle that stops it), in the classes that the rooms above tell apart; the platform
// throws it as a StartError.
#pragma once

#include <exception>

namespace morvik {

enum class StartFailure {
  no_resources,    // no memory, no thread, or nothing else the system could give
  too_many_files,  // no free file handle
  access_denied,   // the system does not allow it
};

class StartError : public std::exception {
 public:
  explicit StartError(StartFailure failure) : failure_(failure) {}
  StartFailure failure() const noexcept { return failure_; }
  const char* what() const noexcept override { return "the console session could not start"; }

 private:
  StartFailure failure_;
};

}  // namespace morvik
