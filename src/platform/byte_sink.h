// A place that takes bytes: standard output when it is not a terminal, the printer.
#pragma once

#include <string_view>

namespace morvik {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes every byte or raises a run-time error (the printer: 57 "Device I/O error").
  virtual void write(std::string_view bytes) = 0;
  virtual void flush() {}
};

}  // namespace morvik
