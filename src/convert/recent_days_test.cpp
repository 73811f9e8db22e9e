#include "convert/recent_days.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/memory_file_system.h"
#include "runtime/run_end.h"
#include "support/run_error_matchers.h"

namespace morvik {
namespace {

std::string numbered_lines(int first, int last, const char* line_end) {
  std::string text;
  for (int i = first; i <= last; ++i) text += "L" + std::to_string(i) + line_end;
  return text;
}

class Extraction : public ::testing::Test {
 protected:
  std::optional<ErrorNumber> run(float date_format, float maximum_days) {
    const std::optional<ErrorNumber> error = testing::error_of([&] {
      recent_days_extraction(channels, control, "MORVIK\\A.TXT", "MORVIK\\A.CSV", date_format,
                             maximum_days);
    });
    if (error) channels.close_all();
    return error;
  }
  std::string result() const { return fs.contents("C:\\MORVIK\\A.CSV"); }

  RunControl control;
  MemoryFileSystem fs;
  Channels channels{fs, fs, control};
};

// The second pass goes straight to the first kept line by way of the line offsets the first
// pass noted every 65,536 lines; every count around those steps gives the right lines. A pipe,
// which cannot be positioned, is read again from its start.
TEST_F(Extraction, KeepsExactlyTheLastLinesAcrossTheNotedOffsets) {
  const int lines = 200000;
  fs.set_file("C:\\MORVIK\\A.TXT", numbered_lines(1, lines, "\n"));
  for (bool pipe : {false, true}) {
    if (pipe) fs.make_pipe("C:\\MORVIK\\A.TXT");
    for (int days : {1, 65535, 65536, 65537, 131072, 131073, 199999, 200000, 250000}) {
      ASSERT_EQ(run(1, static_cast<float>(days)), std::nullopt);
      int first = std::max(1, lines - days + 1);
      EXPECT_EQ(result(), numbered_lines(first, lines, "\r\n")) << days << (pipe ? " pipe" : "");
      EXPECT_FALSE(channels.is_open(1));
      EXPECT_FALSE(channels.is_open(2));
    }
  }
}

TEST_F(Extraction, LinesCrossingTheBufferEndAreWrittenWhole) {
  // Long lines, up to the longest that fits the line accumulator, over several buffers.
  std::string data;
  std::string expected;
  for (int round = 0; round < 12; ++round) {
    for (std::size_t length : {10u, 23333u, 32766u, 0u, 32765u, 1u}) {
      std::string line = std::string(length, static_cast<char>('a' + round));
      data += line + "\n";
      expected += line + "\r\n";
    }
  }
  ASSERT_GT(data.size(), 2 * Channels::default_buffer_size);
  fs.set_file("C:\\MORVIK\\A.TXT", data + "tail");
  ASSERT_EQ(run(1, 600), std::nullopt);
  EXPECT_EQ(result(), expected);
}

TEST_F(Extraction, TooLongLineBeforeTheKeptLinesFailsWithAnEmptyResult) {
  fs.set_file("C:\\MORVIK\\A.CSV", "old");
  fs.set_file("C:\\MORVIK\\A.TXT", std::string(32767, 'a') + "\n" + numbered_lines(1, 5, "\n"));
  EXPECT_EQ(run(1, 2), ErrorNumber::illegal_function_call);
  EXPECT_EQ(result(), "");
}

TEST_F(Extraction, TooLongIncompleteLastLineFailsAfterEveryKeptLine) {
  fs.set_file("C:\\MORVIK\\A.TXT", numbered_lines(1, 5, "\n") + std::string(32768, 'z'));
  EXPECT_EQ(run(1, 3), ErrorNumber::illegal_function_call);
  EXPECT_EQ(result(), numbered_lines(3, 5, "\r\n"));
}

TEST_F(Extraction, ALongIncompleteLastLineThatFitsIsNeitherWrittenNorAnError) {
  fs.set_file("C:\\MORVIK\\A.TXT", numbered_lines(1, 5, "\n") + std::string(32767, 'z'));
  EXPECT_EQ(run(1, 3), std::nullopt);
  EXPECT_EQ(result(), numbered_lines(3, 5, "\r\n"));
}

TEST_F(Extraction, FailuresOfTheFirstPassLeaveTheResultFileAlone) {
  fs.set_file("C:\\MORVIK\\A.CSV", "old");
  fs.set_file("C:\\MORVIK\\A.TXT", "\x1a" "20060101\n");
  EXPECT_EQ(run(2, 600), ErrorNumber::input_past_end_of_file);
  fs.set_file("C:\\MORVIK\\A.TXT", std::string(1000, '\n'));
  fs.fail_read("C:\\MORVIK\\A.TXT", FsFailure::other);
  EXPECT_EQ(run(2, 600), ErrorNumber::path_file_access_error);
  EXPECT_EQ(result(), "old");
}

TEST_F(Extraction, ABreakIsActedOnInsideTheConversion) {
  fs.set_file("C:\\MORVIK\\A.CSV", "old");
  fs.set_file("C:\\MORVIK\\A.TXT", numbered_lines(1, 1000, "\n"));
  control.events().request_break();
  EXPECT_THROW(run(2, 600), RunEnd);
  channels.close_all();
  EXPECT_EQ(result(), "old");
}

}  // namespace
}  // namespace morvik
