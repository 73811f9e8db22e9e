// Keeps SIGPIPE ignored in the test process while it lives, so that writing to a tool (or a pipe
// it reads) that has already ended fails with EPIPE instead of killing the test.
#pragma once

#include <csignal>

namespace morvik::testing {

class PipeSignalIgnored {
 public:
  PipeSignalIgnored() : former_(std::signal(SIGPIPE, SIG_IGN)) {}
  ~PipeSignalIgnored() { std::signal(SIGPIPE, former_); }
  PipeSignalIgnored(const PipeSignalIgnored&) = delete;
  PipeSignalIgnored& operator=(const PipeSignalIgnored&) = delete;

 private:
  void (*former_)(int);
};

}  // namespace morvik::testing
