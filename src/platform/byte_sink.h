// A place that takes bytes: standard output when it is not a terminal, the printer.
#pragma once

#include <string_view>

namespace morvik {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes every byte; false when the sink can take no more (the printer has gone). What to do
  // about that is the caller's.
  virtual bool write(std::string_view bytes) = 0;
  virtual void flush() {}
};

}  // namespace morvik
