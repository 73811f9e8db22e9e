// The sample runs with redirected input and output that both systems' end-to-end tests make:
// the files laid in a scratch folder, the answers typed, and the exact bytes expected back
// (transcript, result files, exit status). conversion_test.cpp runs them on Linux,
// win32/redirected_run_test.cpp runs morvik-convert.exe with them on Windows.
#pragma once

#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvik::testing::sample {

inline const std::string kBanner =
    "  CONVERT MORVIK v1.1\r\n"
    "  1 January 2007\r\n"
    "\r\n"
    "  CONVERTS .TXT FILES FROM HTTP://WWW.EXAMPLE.COM/MORVIK/\r\n"
    "  INTO .CSV FILES WITH ONLY THE 600 MOST RECENT DAYS\r\n"
    "\r\n"
    "\r\n"
    " DATE FORMAT OF OUTPUT FILE:\r\n"
    "  1-  YYYYMMDD    (20060612)\r\n"
    "  2-  MM/DD/YYYY  (06/12/2006)\r\n";

// Both prompts answered by Enter alone, as a redirected run writes them.
inline const std::string kPromptsWithDefaults =
    " ENTER CHOICE [ 2 ] ? \r\n"
    "\r\n"
    " MAXIMUM DAYS IN OUTPUT FILE [ 600 ] ? \r\n"
    "\r\n";

// Lines of days first .. first + count - 1 of 2006 (as MMDD numbers), "2006MMDD,N.25,N.30".
inline std::string dated_lines(int first, int count, const std::string& line_end = "\n") {
  std::string text;
  for (int i = first; i < first + count; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "2006%04d,%d.25,%d.30", i, i, i);
    text += line;
    text += line_end;
  }
  return text;
}

// The same lines with their dates rewritten as MM/DD/YYYY, as result lines.
inline std::string rewritten_lines(int first, int count) {
  std::string text;
  for (int i = first; i < first + count; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "%02d/%02d/2006, %d.25,%d.30\r\n", (i / 100) % 100, i % 100, i,
                  i);
    text += line;
  }
  return text;
}

// count lines of a data file, each ended by LF, numbered from first (its last four digits are
// the day): "2006NNNN,N.25,N.30,N.20,N.28".
inline std::string data_lines(int first, int count) {
  std::string text;
  for (int i = first; i < first + count; ++i) {
    char line[80];
    std::snprintf(line, sizeof line, "2006%04d,%d.25,%d.30,%d.20,%d.28\n", i % 10000, i, i, i, i);
    text += line;
  }
  return text;
}

// What the result file holds for data kept as it is (dates and every line kept): the data with
// CR LF line ends.
inline std::string kept_unchanged(const std::string& data) {
  std::string text;
  for (char c : data) {
    if (c == '\n') text += '\r';
    text += c;
  }
  return text;
}

using Files = std::vector<std::pair<std::string, std::string>>;  // path with '/', contents

struct SampleRun {
  const char* name;
  Files files;         // laid in the scratch folder before the run
  std::string input;   // standard input
  int status;          // exit status
  std::string output;  // standard output, exactly
  Files results;       // files expected after the run, exactly
};

// Test names print the run's name in place of its bytes.
inline void PrintTo(const SampleRun& run, std::ostream* out) { *out << run.name; }

// The report line of an error ends with the place of the failure, "XXXX:XXXX" in hexadecimal
// digits; expected transcripts stand for those nine characters with this marker.
inline constexpr std::string_view kAnyAddress = "####:####";

// Whether output is expected, with any hexadecimal digits where expected holds kAnyAddress.
inline bool same_transcript(const std::string& output, const std::string& expected) {
  if (output.size() != expected.size()) return false;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (expected.compare(i, kAnyAddress.size(), kAnyAddress) == 0) {
      for (std::size_t j = 0; j < kAnyAddress.size(); ++j) {
        const char c = output[i + j];
        const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
        if (kAnyAddress[j] == ':' ? c != ':' : !hex) return false;
      }
      i += kAnyAddress.size() - 1;
    } else if (output[i] != expected[i]) {
      return false;
    }
  }
  return true;
}

inline std::vector<SampleRun> sample_runs() {
  return {
      // Date format 2 and 600 days, by Enter alone: the list file in CR LF lines, a long and
      // a short data file.
      {"DefaultsRewriteTheDates",
       {{"FLIST.DAT", "ABC\r\nXYZ\r\n"},
        {"MORVIK/ABC.TXT", dated_lines(1, 1000)},
        {"MORVIK/XYZ.TXT", dated_lines(101, 5, "\r\n")}},
       "\n\n\n",
       0,
       kBanner + kPromptsWithDefaults +
           " ABC\r\n XYZ\r\n\r\n FINISHED\r\n\r\nPRESS ENTER TO CONTINUE? \r\n",
       {{"MORVIK/ABC.CSV", rewritten_lines(401, 600)},
        {"MORVIK/XYZ.CSV", rewritten_lines(101, 5)}}},
      // Date format 1 keeps the lines as they are; the list separated by commas and LF lines,
      // answers ending in CR LF.
      {"TypedSettingsKeepTheDates",
       {{"FLIST.DAT", "ABC,XYZ\n"},
        {"MORVIK/ABC.TXT", dated_lines(1, 1000)},
        {"MORVIK/XYZ.TXT", dated_lines(1, 10)}},
       "1\r\n5\r\nDONE\r\n",
       0,
       kBanner + " ENTER CHOICE [ 2 ] ? 1\r\n\r\n"
                 " MAXIMUM DAYS IN OUTPUT FILE [ 600 ] ? 5\r\n\r\n"
                 " ABC\r\n XYZ\r\n\r\n FINISHED\r\n\r\nPRESS ENTER TO CONTINUE? DONE\r\n",
       {{"MORVIK/ABC.CSV", dated_lines(996, 5, "\r\n")},
        {"MORVIK/XYZ.CSV", dated_lines(6, 5, "\r\n")}}},
      // A listed data file that is missing ends the run with its report and status 255; the
      // result file before it is complete.
      {"MissingDataFileIsFileNotFound",
       {{"FLIST.DAT", "GOOD\r\nBAD\r\n"}, {"MORVIK/GOOD.TXT", dated_lines(1, 700)}},
       "\n\n\n",
       255,
       kBanner + kPromptsWithDefaults + " GOOD\r\n BAD\r\n\r\n" +
           "File not found in line No line number in module MORVIK11 at address " +
           std::string(kAnyAddress) + "\r\n",
       {{"MORVIK/GOOD.CSV", rewritten_lines(101, 600)}}},
  };
}

}  // namespace morvik::testing::sample
