#include "support/standard_streams.h"

#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <thread>

namespace morvik::testing {
namespace {

// Descriptor fd into a pipe whose bytes a thread reads into text, until given back.
class Redirected {
 public:
  Redirected(int fd, std::string& text) : fd_(fd), saved_(dup(fd)) {
    int ends[2];
    if (saved_ < 0 || pipe(ends) != 0) throw std::runtime_error("no pipe for the capture");
    dup2(ends[1], fd_);
    close(ends[1]);
    reader_ = std::thread([read_end = ends[0], &text] {
      char buffer[4096];
      for (ssize_t n; (n = read(read_end, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
      close(read_end);
    });
  }
  // The descriptor is the test's own again; the pipe's last writer is gone, so its reader ends.
  ~Redirected() {
    dup2(saved_, fd_);
    close(saved_);
    reader_.join();
  }
  Redirected(const Redirected&) = delete;
  Redirected& operator=(const Redirected&) = delete;

 private:
  int fd_;
  int saved_;
  std::thread reader_;
};

}  // namespace

StandardStreams capture_standard_streams(const std::function<void()>& body) {
  StandardStreams streams;
  std::fflush(stdout);
  std::fflush(stderr);
  {
    const Redirected output(1, streams.output);
    const Redirected errors(2, streams.errors);
    body();
    std::fflush(stdout);
    std::fflush(stderr);
  }
  return streams;
}

}  // namespace morvik::testing
