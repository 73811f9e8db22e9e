// A data file past 4 GiB, made sparse so that it takes no room: its lines are counted to its
// end, also where file offsets once had 32 bits (armhf, i386), and its conversion gives the
// result and the error the same as everywhere.
#include <fcntl.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "e2e/sample_runs.h"
#include "support/linux/tool_run.h"
#include "support/scratch_dir.h"

namespace morvik::testing {
namespace {

using sample::dated_lines;
using ::testing::HasSubstr;

// Writes bytes at offset of the file, which is made as long as it must be.
bool write_at(const std::filesystem::path& path, std::uint64_t offset, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
  if (fd < 0) return false;
  const bool written = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) ==
                       static_cast<ssize_t>(bytes.size());
  return ::close(fd) == 0 && written;
}

// Three lines, then a line of zero bytes (the hole) that runs past 4 GiB, then five lines. The
// long line ends the run with the line limit's error in the second pass, after the kept lines
// before it: with 7 days kept of the 9 lines, only the third. A count that missed a line past
// the hole would keep the second too, and a file that could not be opened or read to its end
// would give another error.
TEST(LargeFile, LinesPast4GiBAreCountedAndTheLinesBeforeTheLongOneWritten) {
  ScratchDir dir;
  dir.write("FLIST.DAT", "ABC\r\n");
  dir.write("MORVIK/ABC.TXT", dated_lines(1, 3));
  const std::uint64_t far = (std::uint64_t{1} << 32) + 12345;
  ASSERT_TRUE(write_at(dir / "MORVIK/ABC.TXT", far, "\n" + dated_lines(4, 5)))
      << "cannot write past 4 GiB here";
  ASSERT_GT(std::filesystem::file_size(dir / "MORVIK/ABC.TXT"), far);

  RunResult run = run_tool(dir.path(), "1\n7\n\n");

  EXPECT_EQ(run.status, 255) << run.output;
  EXPECT_THAT(run.output, HasSubstr("\r\nIllegal function call in line No line number"));
  EXPECT_EQ(dir.read("MORVIK/ABC.CSV"), dated_lines(3, 1, "\r\n"));
}

}  // namespace
}  // namespace morvik::testing
