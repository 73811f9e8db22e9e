#include "support/standard_streams.h"

#include <windows.h>

#include <cstdio>
#include <stdexcept>
#include <thread>

namespace morvik::testing {
namespace {

// The standard handle into a pipe whose bytes a thread reads into text, until given back.
class Redirected {
 public:
  Redirected(DWORD which, std::string& text) : which_(which), saved_(GetStdHandle(which)) {
    HANDLE read_end = nullptr;
    if (!CreatePipe(&read_end, &write_end_, nullptr, 0)) {
      throw std::runtime_error("no pipe for the capture");
    }
    SetStdHandle(which_, write_end_);
    reader_ = std::thread([read_end, &text] {
      char buffer[4096];
      DWORD got = 0;
      while (ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        text.append(buffer, got);
      }
      CloseHandle(read_end);
    });
  }
  // The handle is the test's own again; the pipe's writer is closed, so its reader ends.
  ~Redirected() {
    SetStdHandle(which_, saved_);
    CloseHandle(write_end_);
    reader_.join();
  }
  Redirected(const Redirected&) = delete;
  Redirected& operator=(const Redirected&) = delete;

 private:
  DWORD which_;
  HANDLE saved_;
  HANDLE write_end_ = nullptr;
  std::thread reader_;
};

}  // namespace

StandardStreams capture_standard_streams(const std::function<void()>& body) {
  StandardStreams streams;
  std::fflush(stdout);
  std::fflush(stderr);
  {
    const Redirected output(STD_OUTPUT_HANDLE, streams.output);
    const Redirected errors(STD_ERROR_HANDLE, streams.errors);
    body();
  }
  return streams;
}

}  // namespace morvik::testing
