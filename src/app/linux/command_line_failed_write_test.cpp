// answer_command_line's answer to a standard output that takes no bytes (/dev/full): the
// system's reason on standard error and status 1.
#include "app/command_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

namespace morvik {
namespace {

// Standard output (descriptor 1) goes to fd until the guard is destroyed.
class StandardOutputTo {
 public:
  explicit StandardOutputTo(int fd) : saved_(dup(1)) {
    std::fflush(stdout);
    dup2(fd, 1);
  }
  ~StandardOutputTo() {
    dup2(saved_, 1);
    close(saved_);
  }
  StandardOutputTo(const StandardOutputTo&) = delete;
  StandardOutputTo& operator=(const StandardOutputTo&) = delete;

 private:
  int saved_;
};

TEST(CommandLine, AFailedWriteIsReportedOnStandardErrorWithStatusOne) {
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0) GTEST_SKIP() << "no /dev/full";
  const char* argv[] = {"morvik-convert", "--help"};
  ::testing::internal::CaptureStderr();
  std::optional<int> status;
  {
    const StandardOutputTo out(full);
    status = answer_command_line(2, argv);
  }
  const std::string report = ::testing::internal::GetCapturedStderr();
  close(full);
  EXPECT_EQ(status, std::optional<int>(1));
  EXPECT_EQ(report, "morvik-convert: cannot write to standard output: No space left on device\n");
}

}  // namespace
}  // namespace morvik
