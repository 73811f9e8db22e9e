// Standard output (or any descriptor) as a ByteSink. Bytes are gathered and go out on
// flush(): the console flushes at every line end and before it waits for input, so a script
// reading the dialogue sees each prompt before the tool waits for its answer.
#pragma once

#include <string>

#include "platform/byte_sink.h"

namespace morvik {

class FdSink : public ByteSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  ~FdSink() override { flush(); }
  FdSink(const FdSink&) = delete;
  FdSink& operator=(const FdSink&) = delete;

  // Always true: bytes that cannot be written (a closed pipe) are dropped, as console output
  // has no failure of its own.
  bool write(std::string_view bytes) override;
  void flush() override;

 private:
  int fd_;
  std::string pending_;
};

}  // namespace morvik
