// Standard output (or any descriptor) as a ByteSink: every write goes out at once, so a
// script reading the dialogue sees each prompt before the tool waits for its answer.
#pragma once

#include "platform/byte_sink.h"

namespace morvik {

class FdSink : public ByteSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  // Console output raises no error: bytes that cannot be written (a closed pipe) are dropped.
  void write(std::string_view bytes) override;

 private:
  int fd_;
};

}  // namespace morvik
