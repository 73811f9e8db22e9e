#include "convert/recent_days.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "convert/date_rewrite.h"
#include "runtime/run_end.h"
#include "support/memory_file_system.h"
#include "support/run_error_matchers.h"

namespace morvik {
namespace {

std::string numbered_lines(int first, int last, const char* line_end) {
  std::string text;
  for (int i = first; i <= last; ++i) text += "L" + std::to_string(i) + line_end;
  return text;
}

// Threads scanning parts of a few bytes, so that every edge of the data meets a part's edge;
// with a divisor of 1 every whole number of days is found back from the end.
ScanSettings tiny_parts(std::size_t part_size, std::uint64_t back_count_divisor = 64) {
  ScanSettings scan;
  scan.threads = 3;
  scan.part_size = part_size;
  scan.parallel_from = 0;
  scan.back_count_divisor = back_count_divisor;
  return scan;
}

class Extraction : public ::testing::Test {
 protected:
  std::optional<ErrorNumber> run(float date_format, float maximum_days,
                                 const ScanSettings& scan = ScanSettings()) {
    const std::optional<ErrorNumber> error = testing::error_of([&] {
      recent_days_extraction(channels, control, "MORVIK\\A.TXT", "MORVIK\\A.CSV", date_format,
                             maximum_days, scan);
    });
    if (error) channels.close_all();
    return error;
  }
  std::string result() const { return fs.contents("C:\\MORVIK\\A.CSV"); }
  std::string result_if_made() const {
    return fs.exists("C:\\MORVIK\\A.CSV") ? result() : "(no result file)";
  }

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

// Lines of every length from empty to a few dozen bytes, with and without a CR before the LF
// and with CRs inside, in both date formats, over many result buffers: each line as the rules
// give it, the result leaving in whole buffers (the last one apart) as Write text fills them,
// and a device given the same bytes.
TEST_F(Extraction, EveryLineLengthIsWrittenAsTheRulesGiveIt) {
  std::string data;
  std::vector<std::string> kept;
  for (int i = 0; data.size() < 5 * Channels::default_buffer_size; ++i) {
    std::string line;
    for (int j = 0, length = (i * 7) % 83; j < length; ++j) {
      line += static_cast<char>(j % 29 == 28 ? '\r' : '0' + (i + j) % 10);
    }
    if (i % 3 == 0) line += '\r';
    data += line + "\n";
    // Only the one CR before the LF goes.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    kept.push_back(line);
  }
  fs.set_file("C:\\MORVIK\\A.TXT", data + "unfinished");
  for (float format : {1.0f, 2.0f}) {
    std::string expected;
    for (const std::string& line : kept) {
      expected += (format == 1.0f ? line : rewrite_date(line)) + "\r\n";
    }
    fs.clear_calls();
    ASSERT_EQ(run(format, 1e6f), std::nullopt);
    EXPECT_EQ(result(), expected) << "format " << format;
    std::vector<std::size_t> sizes = fs.write_sizes("C:\\MORVIK\\A.CSV");
    ASSERT_GT(sizes.size(), 4u);
    sizes.pop_back();
    EXPECT_THAT(sizes, ::testing::Each(Channels::default_buffer_size)) << "format " << format;
  }
  fs.make_character_device("C:\\MORVIK\\A.CSV");
  fs.set_file("C:\\MORVIK\\A.CSV", "");
  ASSERT_EQ(run(2, 1e6f), std::nullopt);
  std::string expected;
  for (const std::string& line : kept) expected += rewrite_date(line) + "\r\n";
  EXPECT_EQ(result(), expected) << "device";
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
  fs.set_file("C:\\MORVIK\\A.TXT",
              "\x1a"
              "20060101\n");
  EXPECT_EQ(run(2, 600), ErrorNumber::input_past_end_of_file);
  fs.set_file("C:\\MORVIK\\A.TXT", std::string(1000, '\n'));
  fs.fail_read("C:\\MORVIK\\A.TXT", FsFailure::other);
  EXPECT_EQ(run(2, 600), ErrorNumber::path_file_access_error);
  EXPECT_EQ(result(), "old");
}

// A big data file with no line end at all, on the program's thread and by threads, with the
// kept lines counted and found back from the end: the error comes after one pass over the
// data, never a second one back from its end.
TEST_F(Extraction, ABigFileWithoutALineEndIsReadOnceBeforeItsError) {
  const std::size_t size = 4u << 20;
  fs.set_file("C:\\MORVIK\\A.CSV", "old");
  fs.set_file("C:\\MORVIK\\A.TXT", std::string(size, 'x'));
  for (const ScanSettings& scan : {ScanSettings(), tiny_parts(64 * 1024)}) {
    for (float days : {600.0f, 600.5f}) {
      fs.clear_calls();
      EXPECT_EQ(run(1, days, scan), ErrorNumber::illegal_function_call);
      EXPECT_EQ(result(), "");
      std::size_t asked = 0;
      for (std::size_t bytes : fs.read_sizes("C:\\MORVIK\\A.TXT")) asked += bytes;
      EXPECT_LE(asked, size + 2 * Channels::default_buffer_size)
          << days << " days, " << scan.threads << " threads";
    }
  }
}

TEST_F(Extraction, ABreakIsActedOnInsideTheConversion) {
  fs.set_file("C:\\MORVIK\\A.CSV", "old");
  fs.set_file("C:\\MORVIK\\A.TXT", numbered_lines(1, 1000, "\n"));
  // On the program's thread alone, and while threads scan the parts (they are stopped).
  for (const ScanSettings& scan : {ScanSettings(), tiny_parts(64)}) {
    control.events().request_break();
    EXPECT_THROW(run(2, 600, scan), RunEnd);
    channels.close_all();
    EXPECT_EQ(result(), "old");
    EXPECT_EQ(fs.open_handle_count(), 0u);
  }
}

TEST_F(Extraction, AFailedReadOfAPartFailsTheFirstPass) {
  fs.set_file("C:\\MORVIK\\A.CSV", "old");
  fs.set_file("C:\\MORVIK\\A.TXT", numbered_lines(1, 1000, "\n"));
  fs.fail_read("C:\\MORVIK\\A.TXT", FsFailure::lock_violation, 20);
  EXPECT_EQ(run(2, 600, tiny_parts(100)), ErrorNumber::permission_denied);
  EXPECT_EQ(result(), "old");
}

// The edges of a scan in parts. Each data file is converted with every kind of setting by
// threads scanning parts of part_size bytes, the kept lines found by their count and back
// from the end, and must give what the program's thread alone gives; the default settings
// (600 days, dates kept) must give the expected result.
struct PartEdge {
  const char* name;
  std::string data;
  std::size_t part_size;
  std::optional<ErrorNumber> error;
  std::string all_kept;  // the result with dates kept and 600 days
};

class PartEdges : public Extraction, public ::testing::WithParamInterface<PartEdge> {};

TEST_P(PartEdges, GiveWhatOneThreadGives) {
  const PartEdge& c = GetParam();
  fs.set_file("C:\\MORVIK\\A.TXT", c.data);
  EXPECT_EQ(run(1, 600, tiny_parts(c.part_size)), c.error);
  EXPECT_EQ(result_if_made(), c.all_kept);
  for (float format : {1.0f, 2.0f}) {
    for (float days : {0.0f, -1.0f, 1.0f, 2.0f, 2.5f, 3.0f, 600.0f}) {
      fs.remove("C:\\MORVIK\\A.CSV");
      const std::optional<ErrorNumber> alone = run(format, days);
      const std::string expected = result_if_made();
      for (std::uint64_t divisor : {1u, 64u}) {
        fs.remove("C:\\MORVIK\\A.CSV");
        EXPECT_EQ(run(format, days, tiny_parts(c.part_size, divisor)), alone)
            << format << " " << days << " " << divisor;
        EXPECT_EQ(result_if_made(), expected) << format << " " << days << " " << divisor;
        EXPECT_EQ(fs.open_handle_count(), 0u);
      }
    }
  }
}

const std::string long_line(32767, 'x');  // with its LF, one byte too many

INSTANTIATE_TEST_SUITE_P(
    Cases, PartEdges,
    ::testing::Values(PartEdge{"LfEndsAPart", "20060101,1\n20060102,2\n20060103,3\n", 11,
                               std::nullopt, "20060101,1\r\n20060102,2\r\n20060103,3\r\n"},
                      PartEdge{"LfBeginsAPart", "20060101,1\n20060102,2\n20060103,3\n", 10,
                               std::nullopt, "20060101,1\r\n20060102,2\r\n20060103,3\r\n"},
                      PartEdge{"CrEndsAPartAndItsLfBeginsTheNext", "20060101,1\r\n20060102,2\r\n",
                               11, std::nullopt, "20060101,1\r\n20060102,2\r\n"},
                      PartEdge{"EndMarkBeginsAPart",
                               "20060101,1\n20060102,2\n\x1a"
                               "20060103,3\n",
                               11, std::nullopt, "20060101,1\r\n20060102,2\r\n"},
                      PartEdge{"EndMarkEndsAPart",
                               "20060101,1\n20060102,2\n\x1a"
                               "20060103,3\n",
                               23, std::nullopt, "20060101,1\r\n20060102,2\r\n"},
                      PartEdge{"EndMarkInTheLastPart", numbered_lines(1, 40, "\n") + "L41\x1aL42\n",
                               16, std::nullopt, numbered_lines(1, 40, "\r\n")},
                      PartEdge{"EndMarkFirstOfTheFile",
                               "\x1a"
                               "20060101,1\n",
                               1, ErrorNumber::input_past_end_of_file, "(no result file)"},
                      PartEdge{"LfAloneInEachPart", std::string(50, '\n'), 1, std::nullopt,
                               [] {
                                 std::string text;
                                 for (int i = 0; i < 50; ++i) text += "\r\n";
                                 return text;
                               }()},
                      PartEdge{"OverLongLineAcrossParts", "A\nB\n" + long_line + "\nC\n", 1000,
                               ErrorNumber::illegal_function_call, "A\r\nB\r\n"},
                      PartEdge{"LongestLineAcrossParts", "A\n" + long_line.substr(1) + "\nC\n",
                               1000, std::nullopt, "A\r\n" + long_line.substr(1) + "\r\nC\r\n"},
                      PartEdge{"OverLongLineInsideOnePart", "A\n" + long_line + "\nC\n", 40000,
                               ErrorNumber::illegal_function_call, "A\r\n"},
                      PartEdge{"OverLongUnfinishedLastLine", "A\nB\n" + long_line + "x", 4096,
                               ErrorNumber::illegal_function_call, "A\r\nB\r\n"},
                      PartEdge{"EndMarkCutsAnOverLongLine",
                               "A\n" + long_line.substr(1) +
                                   "\x1a"
                                   "xx\n",
                               777, std::nullopt, "A\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace morvik
