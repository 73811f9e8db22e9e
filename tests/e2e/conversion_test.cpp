// Runs the built tool with redirected input and output in a scratch folder and checks the
// result files, the transcript and the exit status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>

#include "e2e/sample_runs.h"
#include "support/linux/tool_run.h"
#include "support/scratch_dir.h"

namespace morvik::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

using sample::dated_lines;
using sample::kBanner;
using sample::rewritten_lines;

// Answers for the two prompts and the closing pause: Enter alone at each.
const std::string kDefaults = "\n\n\n";

// The report line of an error, with its place left open.
std::string report_pattern(const std::string& message) {
  // The message goes into the regular expression unescaped, so a text with special characters such
  // as brackets or a question mark would need escaping first. The address is left open as two
  // groups of four hexadecimal digits. MatchesRegex must match the whole output, so callers put a
  // pattern for any text, line breaks included, in front of this one and the closing CR LF behind
  // it.
  return message + " in line No line number in module MORVIK11 at address [0-9A-F]{4}:[0-9A-F]{4}";
}

// Enter alone at both prompts means format 2 and 600 days. Of 1000 lines the last 600 are kept, so
// the first one kept is 1000 - 600 + 1 = 401.
TEST(Conversion, DefaultRunWritesTheLast600LinesRewrittenAndTheExactTranscript) {
  ScratchDir dir;
  dir.write("FLIST.DAT", "ABC\r\n");
  dir.write("MORVIK/ABC.TXT", dated_lines(1, 1000));

  RunResult run = run_tool(dir.path(), kDefaults);

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(dir.read("MORVIK/ABC.CSV"), rewritten_lines(401, 600));
  // The transcript is compared byte for byte. An answer of Enter alone echoes nothing but still
  // ends its line with CR LF, so each prompt is followed directly by a line end.
  EXPECT_EQ(run.output, kBanner +
                            " ENTER CHOICE [ 2 ] ? \r\n"
                            "\r\n"
                            " MAXIMUM DAYS IN OUTPUT FILE [ 600 ] ? \r\n"
                            "\r\n"
                            " ABC\r\n"
                            "\r\n"
                            " FINISHED\r\n"
                            "\r\n"
                            "PRESS ENTER TO CONTINUE? \r\n");
}

// The sample runs that the Windows build's end-to-end test makes too, with the same bytes.
class SampleRuns : public ::testing::TestWithParam<sample::SampleRun> {};

// Each sample brings its own files, input and expectations. The status and transcript are checked
// before the result files, and as these are EXPECT checks, a failing run still shows all of its
// differences.
TEST_P(SampleRuns, GiveTheExpectedTranscriptResultsAndStatus) {
  const sample::SampleRun& c = GetParam();
  ScratchDir dir;
  for (const auto& [path, contents] : c.files) dir.write(path, contents);
  RunResult run = run_tool(dir.path(), c.input);
  EXPECT_EQ(run.status, c.status);
  // The comparison goes through same_transcript rather than plain equality, so the failure message
  // has to print both texts itself.
  EXPECT_TRUE(sample::same_transcript(run.output, c.output)) << "output:\n"
                                                             << run.output << "\nexpected:\n"
                                                             << c.output;
  // The path is added to the message because one sample may expect several result files.
  for (const auto& [path, contents] : c.results) EXPECT_EQ(dir.read(path), contents) << path;
}

// The generator turns the name field into the test name. GoogleTest wants these names unique
// within the suite and made of letters and digits, so a new sample must keep to that.
INSTANTIATE_TEST_SUITE_P(Cases, SampleRuns, ::testing::ValuesIn(sample::sample_runs()),
                         [](const auto& info) { return std::string(info.param.name); });

// Choice 1 leaves the dates as they are, and 5000 days is more than either file holds, so both
// results are the whole data with CR LF line ends. The second file, with 10 lines, shows that the
// settings hold for every name in the list.
TEST(Conversion, TypedSettingsKeepDatesAndChangeTheNumberOfDays) {
  ScratchDir dir;
  dir.write("FLIST.DAT", "ABC\r\nXYZ\r\n");
  dir.write("MORVIK/ABC.TXT", dated_lines(1, 1000));
  dir.write("MORVIK/XYZ.TXT", dated_lines(1, 10));

  // DONE answers the closing pause: any text is echoed there, and the run still ends with status
  // 0.
  RunResult run = run_tool(dir.path(), "1\n5000\nDONE\n");

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(dir.read("MORVIK/ABC.CSV"), [] {
    std::string text = dated_lines(1, 1000, "\r\n");
    return text;
  }());
  EXPECT_EQ(dir.read("MORVIK/XYZ.CSV"), dated_lines(1, 10, "\r\n"));
  EXPECT_THAT(run.output, HasSubstr(" ENTER CHOICE [ 2 ] ? 1\r\n\r\n"
                                    " MAXIMUM DAYS IN OUTPUT FILE [ 600 ] ? 5000\r\n\r\n"
                                    " ABC\r\n XYZ\r\n\r\n FINISHED\r\n\r\n"
                                    "PRESS ENTER TO CONTINUE? DONE\r\n"));
}

// One conversion of a single data file: answers holds the lines typed for both prompts and the
// pause, data the bytes of ABC.TXT, and result the exact bytes expected in ABC.CSV.
struct DataCase {
  const char* name;
  std::string answers;
  std::string data;
  std::string result;
};

class DataFiles : public ::testing::TestWithParam<DataCase> {};

TEST_P(DataFiles, GiveTheirResultFile) {
  const DataCase& c = GetParam();
  ScratchDir dir;
  dir.write("FLIST.DAT", "ABC\r\n");
  dir.write("MORVIK/ABC.TXT", c.data);
  RunResult run = run_tool(dir.path(), c.answers);
  // The output is printed on failure because an error report there explains a status other than 0.
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(dir.read("MORVIK/ABC.CSV"), c.result);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DataFiles,
    ::testing::Values(
        DataCase{"LastLineWithoutLfIsNeverWritten", "1\n\n\n", "20060101,1\n20060102,2",
                 "20060101,1\r\n"},
        DataCase{"NoLfAtAllGivesAnEmptyResult", "\n\n\n", "20060101,1", ""},
        // A CR before the LF belongs to the line end: one CR LF per result line.
        DataCase{"CrLfLinesKeptUnchanged", "1\n\n\n", "20060101,1\r\n20060102,2\r\n",
                 "20060101,1\r\n20060102,2\r\n"},
        DataCase{"CrLfLinesRewritten", "\n\n\n", "20060101,1\r\n20060612\r\n",
                 "01/01/2006, 1\r\n06/12/2006, \r\n"},
        DataCase{"CtrlZEndsTheDataInBothPasses", "1\n\n\n",
                 "20060101,1\n20060102,2\n\x1a"
                 "20060103,3\n",
                 "20060101,1\r\n20060102,2\r\n"},
        DataCase{"EmptyLineRewrittenAsSlashes", "\n\n\n", "20060101,1\n\n",
                 "01/01/2006, 1\r\n//, \r\n"},
        DataCase{"ShortLinesFollowTheCuts", "0\n\n\n", "2006061\n2006\n20\n",
                 "06/61/2006, \r\n/06/2006, \r\n/20/20, \r\n"},
        DataCase{"FractionalDaysKeepTheWholePart", "1\n2.5\n\n", dated_lines(1, 10, "\n"),
                 dated_lines(9, 2, "\r\n")},
        DataCase{"ZeroDaysGivesAnEmptyResult", "1\n0\n\n", dated_lines(1, 10), ""},
        DataCase{"NegativeDaysGivesAnEmptyResult", "1\n-3\n\n", dated_lines(1, 10), ""},
        DataCase{"OtherDateFormatsRewriteLike2", "-1\n\n\n", "20060612,1.25\n",
                 "06/12/2006, 1.25\r\n"},
        DataCase{"OnePointZeroZeroZeroZeroZeroZeroZeroOneKeepsDates", "1.00000001\n\n\n",
                 "20060612,1.25\n", "20060612,1.25\r\n"},
        DataCase{"BytesPassUnchanged", "1\n\n\n", std::string("2006\0\xff\x1b,\x01\n", 10),
                 std::string("2006\0\xff\x1b,\x01\r\n", 11)}),
    [](const auto& info) { return std::string(info.param.name); });

// The line count is far above the 600 kept, and every line is empty, so a line counted wrongly or
// a lost line end would show in the number of result lines.
TEST(Conversion, TwentyMillionEmptyLinesGiveExactly600Lines) {
  ScratchDir dir;
  dir.write("FLIST.DAT", "ABC\r\n");
  dir.write("MORVIK/ABC.TXT", std::string(20'000'000, '\n'));
  RunResult run = run_tool(dir.path(), kDefaults);
  EXPECT_EQ(run.status, 0);
  std::string expected;
  // An empty line has no date parts and no value, so the rewriting leaves just the separators.
  for (int i = 0; i < 600; ++i) expected += "//, \r\n";
  EXPECT_EQ(dir.read("MORVIK/ABC.CSV"), expected);
}

// A data file big enough to be scanned by threads (where the machine has more than one
// processor), with its end mark far into it: the last lines before the mark, found back from
// the end, and all of them, found by their count.
TEST(Conversion, ABigDataFileEndsAtItsMarkForEitherWayOfFindingTheKeptLines) {
  ScratchDir dir;
  dir.write("FLIST.DAT", "ABC\r\n");
  const int lines = 1'500'000;
  const std::string data = dated_lines(1, lines);
  // This guards the test itself: if the sample lines became shorter, the file could drop below 40
  // MiB and no longer be big enough for the case meant here.
  ASSERT_GT(data.size(), 40u << 20);
  // The 1000 lines after the mark are bait. A search back from the physical end of the file would
  // take its 600 lines from them.
  dir.write("MORVIK/ABC.TXT", data + "\x1a" + dated_lines(1, 1000));
  RunResult run = run_tool(dir.path(), "1\n\n\n");
  EXPECT_EQ(run.status, 0) << run.output;
  // The last 600 lines before the mark start at 1,500,000 - 599 = 1,499,401.
  EXPECT_EQ(dir.read("MORVIK/ABC.CSV"), dated_lines(lines - 599, 600, "\r\n"));
  // 9999999 is more than the 1,500,000 lines there are, so all lines before the mark are kept.
  // This second run also replaces the result file of the first.
  run = run_tool(dir.path(), "1\n9999999\n\n");
  EXPECT_EQ(run.status, 0) << run.output;
  // Plain equality inside EXPECT_TRUE keeps a failure from printing two texts of tens of
  // megabytes.
  EXPECT_TRUE(dir.read("MORVIK/ABC.CSV") == dated_lines(1, lines, "\r\n"));
}

// The list file, the folder, the data file and the list item are all in lower case, yet each must
// be matched on a file system that tells case apart.
TEST(Conversion, LowerCaseNamesOnDiskAreFound) {
  ScratchDir dir;
  dir.write("flist.dat", "abc\r\n");
  dir.write("morvik/abc.txt", "20060612,1\n");
  RunResult run = run_tool(dir.path(), kDefaults);
  EXPECT_EQ(run.status, 0) << run.output;
  // The result file is created with the spelling of its full path, in the folder found.
  EXPECT_EQ(dir.read("morvik/ABC.CSV"), "06/12/2006, 1\r\n");
}

// A comma and a lone LF both end an item, so the two lines hold three names, converted and echoed
// in the order of the list.
TEST(Conversion, ListFileItemsSeparatedByCommasAndLfLines) {
  ScratchDir dir;
  dir.write("FLIST.DAT", "A,B\nC\n");
  for (const char* name : {"A", "B", "C"}) {
    // Each data line starts with its own file's letter, so a result made from the wrong data file
    // would be noticed.
    dir.write(std::string("MORVIK/") + name + ".TXT", std::string(name) + "0000000,x\n");
  }
  RunResult run = run_tool(dir.path(), "1\n\n\n");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_THAT(run.output, HasSubstr(" A\r\n B\r\n C\r\n\r\n FINISHED"));
  EXPECT_EQ(dir.read("MORVIK/C.CSV"), "C0000000,x\r\n");
}

// The old content is much longer than the new result, so bytes left behind would show. The list
// names ABC twice: the second conversion must replace the first result, not add a second line to
// it.
TEST(Conversion, AnExistingResultFileIsReplaced) {
  ScratchDir dir;
  dir.write("FLIST.DAT", "ABC\r\nABC\r\n");
  dir.write("MORVIK/ABC.TXT", "20060612,1\n");
  dir.write("MORVIK/ABC.CSV", std::string(5000, 'x'));
  RunResult run = run_tool(dir.path(), kDefaults);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(dir.read("MORVIK/ABC.CSV"), "06/12/2006, 1\r\n");
}

// An empty list means that no list file is written, so the empty-list case uses a single blank
// instead. For data, no value means no file, while an empty string makes a file of zero bytes.
struct FailureCase {
  const char* name;
  std::string list;  // FLIST.DAT, or nothing when absent
  bool make_data_folder;
  std::optional<std::string> data;  // MORVIK/ABC.TXT, when present
  std::string message;
};

class Failures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(Failures, ReportTheErrorAndEndWith255) {
  const FailureCase& c = GetParam();
  ScratchDir dir;
  if (!c.list.empty()) dir.write("FLIST.DAT", c.list);
  // The folder is made separately so that a missing data file can be told from a missing folder,
  // as the two give different messages.
  if (c.make_data_folder) std::filesystem::create_directory(dir / "MORVIK");
  if (c.data) dir.write("MORVIK/ABC.TXT", *c.data);
  RunResult run = run_tool(dir.path(), kDefaults);
  EXPECT_EQ(run.status, 255);
  // The cursor is in column 1, so the report's own line end leaves an empty line.
  EXPECT_THAT(run.output, MatchesRegex("(.|\r|\n)*\r\n\r\n" + report_pattern(c.message) + "\r\n"))
      << run.output;
  // The report must take the place of the normal ending, not follow it.
  EXPECT_THAT(run.output, ::testing::Not(HasSubstr("FINISHED")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Failures,
    ::testing::Values(FailureCase{"MissingListFile", "", false, {}, "File not found"},
                      FailureCase{"EmptyListFile", " ", false, {}, "Input past end of file"},
                      FailureCase{"MissingDataFolder", "ABC\r\n", false, {}, "Path not found"},
                      FailureCase{"MissingDataFile", "XYZ\r\n", true, {}, "File not found"},
                      FailureCase{"EmptyDataFile", "ABC\r\n", true, "", "Input past end of file"},
                      FailureCase{"DataFileStartingWithCtrlZ", "ABC\r\n", true,
                                  "\x1a"
                                  "20060101\n",
                                  "Input past end of file"},
                      FailureCase{"NineLetterBaseName", "ABCDEFGHI\r\n", true, {}, "Bad file name"},
                      FailureCase{"DottedBaseName", "AB.C\r\n", true, {}, "Bad file name"},
                      FailureCase{"EmptyBaseNameAfterTheLast", "ABC\r\n\r\n", true, "20060101\n",
                                  "Bad file name"},
                      // The data path is joined as a text: MORVIK, a backslash, the name and .TXT
                      // make 32,767 bytes at most, a name one byte longer fails in the join.
                      FailureCase{"BaseNameGivingTheLongestDataPath",
                                  std::string(32756, 'A') + "\r\n",
                                  true,
                                  {},
                                  "Bad file name"},
                      FailureCase{"BaseNameGivingADataPathTooLongForAText",
                                  std::string(32757, 'A') + "\r\n",
                                  true,
                                  {},
                                  "Illegal function call"},
                      FailureCase{"LongestItemAsABaseName",
                                  std::string(32766, 'A') + "\r\n",
                                  true,
                                  {},
                                  "Illegal function call"}),
    [](const auto& info) { return std::string(info.param.name); });

// The data file is found to be empty before the result file is opened for writing, so an earlier
// result survives the failed run.
TEST(Conversion, EmptyDataFileFailsBeforeTheResultFileIsTouched) {
  ScratchDir dir;
  dir.write("FLIST.DAT", "ABC\r\n");
  dir.write("MORVIK/ABC.TXT", "");
  dir.write("MORVIK/ABC.CSV", "old content\r\n");
  RunResult run = run_tool(dir.path(), kDefaults);
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(dir.read("MORVIK/ABC.CSV"), "old content\r\n");
}

// The data is valid here, so the error can come only from opening the result path.
TEST(Conversion, ResultPathThatIsAFolderIsAnAccessError) {
  ScratchDir dir;
  dir.write("FLIST.DAT", "ABC\r\n");
  dir.write("MORVIK/ABC.TXT", "20060101,1\n");
  std::filesystem::create_directory(dir / "MORVIK/ABC.CSV");
  RunResult run = run_tool(dir.path(), kDefaults);
  EXPECT_EQ(run.status, 255);
  EXPECT_THAT(run.output,
              MatchesRegex("(.|\r|\n)*" + report_pattern("Path/File access error") + "\r\n"));
}

TEST(Conversion, TooLongLineEndsTheRunAfterTheLinesBeforeIt) {
  ScratchDir dir;
  dir.write("FLIST.DAT", "ABC\r\n");
  // 32,766 bytes and the LF fit the line accumulator; one byte more does not.
  std::string fits(32766, 'a');
  // The second line is exactly at the limit with 32,766 bytes, and the fourth is one byte over it.
  // The short lines between and after them show where the writing stops.
  std::string data = "20060101,1\n" + fits + "\n" + "20060102,2\n" + fits + "b\n" + "20060103,3\n";
  dir.write("MORVIK/ABC.TXT", data);
  RunResult run = run_tool(dir.path(), "1\n\n\n");
  EXPECT_EQ(run.status, 255);
  EXPECT_THAT(run.output,
              MatchesRegex("(.|\r|\n)*" + report_pattern("Illegal function call") + "\r\n"));
  // The three lines before the long one are in the result, complete with their line ends. Neither
  // a part of the long line nor the line after it is written.
  EXPECT_EQ(dir.read("MORVIK/ABC.CSV"), "20060101,1\r\n" + fits + "\r\n" + "20060102,2\r\n");
}

// GOOD has 700 lines, so its result starts at 700 - 600 + 1 = 101. BAD has no data file, and its
// failure must not harm the result already finished.
TEST(Conversion, TheResultFilesBeforeAFailureAreComplete) {
  ScratchDir dir;
  dir.write("FLIST.DAT", "GOOD\r\nBAD\r\n");
  dir.write("MORVIK/GOOD.TXT", dated_lines(1, 700));
  RunResult run = run_tool(dir.path(), kDefaults);
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(dir.read("MORVIK/GOOD.CSV"), rewritten_lines(101, 600));
  // The name that failed is the last one echoed.
  EXPECT_THAT(run.output, MatchesRegex("(.|\r|\n)* GOOD\r\n BAD\r\n\r\n" +
                                       report_pattern("File not found") + "\r\n"));
}

// The number is refused as soon as it is entered: the pattern lets the report follow the echoed
// answer directly, with no second prompt between. The brackets and question mark of the prompt are
// escaped because they are special in a regular expression.
TEST(Conversion, OverflowAtAPromptEndsTheRun) {
  ScratchDir dir;
  dir.write("FLIST.DAT", "ABC\r\n");
  RunResult run = run_tool(dir.path(), "1E39\n\n\n");
  EXPECT_EQ(run.status, 255);
  EXPECT_THAT(run.output, MatchesRegex("(.|\r|\n)* ENTER CHOICE \\[ 2 \\] \\? 1E39\r\n\r\n" +
                                       report_pattern("Overflow") + "\r\n"));
}

// The input holds one answer, so it runs out at the second prompt. The list and data files are
// valid, which rules them out as the source of the same message.
TEST(Conversion, InputThatEndsWhileAnAnswerIsAwaitedIsError62) {
  ScratchDir dir;
  dir.write("FLIST.DAT", "ABC\r\n");
  dir.write("MORVIK/ABC.TXT", "20060101,1\n");
  RunResult run = run_tool(dir.path(), "1\n");
  EXPECT_EQ(run.status, 255);
  EXPECT_THAT(run.output, HasSubstr("Input past end of file in line"));
}

TEST(Conversion, ARefusedAnswerIsAskedForAgain) {
  ScratchDir dir;
  dir.write("FLIST.DAT", "ABC\r\n");
  dir.write("MORVIK/ABC.TXT", dated_lines(1, 10));
  RunResult run = run_tool(dir.path(), "1,5\n1\n3\n\n");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_THAT(run.output, HasSubstr(" ENTER CHOICE [ 2 ] ? 1,5\r\n\r\nRedo from start\r\n? 1\r\n"));
  EXPECT_EQ(dir.read("MORVIK/ABC.CSV"), dated_lines(8, 3, "\r\n"));
}

}  // namespace
}  // namespace morvik::testing
