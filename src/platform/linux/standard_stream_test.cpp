#include "platform/standard_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace morvik {
namespace {

// Descriptor 1 or 2 goes to fd until the guard is destroyed.
class DescriptorTo {
 public:
  DescriptorTo(int which, int fd) : which_(which), saved_(dup(which)) {
    std::fflush(nullptr);
    dup2(fd, which);
  }
  ~DescriptorTo() {
    dup2(saved_, which_);
    close(saved_);
  }
  DescriptorTo(const DescriptorTo&) = delete;
  DescriptorTo& operator=(const DescriptorTo&) = delete;

 private:
  int which_;
  int saved_;
};

struct StreamCase {
  const char* name;
  StandardStream stream;
  int fd;
};

class StandardStreamWrite : public ::testing::TestWithParam<StreamCase> {};

// Every byte goes out as it is: no line end is added or changed.
TEST_P(StandardStreamWrite, SendsTheBytesAsTheyAre) {
  const std::string bytes("LF\nCR LF\r\nNUL\0high\xff\x80", 21);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string failure = "untouched";
  bool written = false;
  {
    const DescriptorTo to(GetParam().fd, fds[1]);
    written = write_standard_stream(GetParam().stream, bytes, failure);
  }
  close(fds[1]);
  std::string got;
  char buffer[256];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) got.append(buffer, n);
  close(fds[0]);
  EXPECT_TRUE(written);
  EXPECT_EQ(got, bytes);
  EXPECT_EQ(failure, "untouched");
}

// A stream that takes no bytes: false, with the system's reason.
TEST_P(StandardStreamWrite, GivesTheReasonWhenTheWriteFails) {
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0) GTEST_SKIP() << "no /dev/full";
  std::string failure;
  bool written = true;
  {
    const DescriptorTo to(GetParam().fd, full);
    written = write_standard_stream(GetParam().stream, "text\n", failure);
  }
  close(full);
  EXPECT_FALSE(written);
  EXPECT_EQ(failure, "No space left on device");
}

INSTANTIATE_TEST_SUITE_P(Streams, StandardStreamWrite,
                         ::testing::Values(StreamCase{"Output", StandardStream::output, 1},
                                           StreamCase{"Error", StandardStream::error, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace morvik
