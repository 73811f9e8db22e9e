// A run of the Windows end-to-end tests that keeps every data line as it is: the answers, the
// prompts as the transcript shows them, data files of numbered days and the result they give.
#pragma once

#include <cstdio>
#include <string>

namespace morvik::testing {

// Keep the dates (format 1) and every line (more days than any file holds).
inline const std::string kKeepAll = "1\n99999999\n";
inline const std::string kPromptsKeepingAll =
    " ENTER CHOICE [ 2 ] ? 1\r\n"
    "\r\n"
    " MAXIMUM DAYS IN OUTPUT FILE [ 600 ] ? 99999999\r\n"
    "\r\n";

// count lines of a data file, each ended by LF, numbered from first.
inline std::string data_lines(int first, int count) {
  std::string text;
  for (int i = first; i < first + count; ++i) {
    char line[80];
    std::snprintf(line, sizeof line, "2006%04d,%d.25,%d.30,%d.20,%d.28\n", i % 10000, i, i, i, i);
    text += line;
  }
  return text;
}

// What the result file holds for data converted with kKeepAll: the lines ended by CR LF.
inline std::string kept_unchanged(const std::string& data) {
  std::string text;
  for (char c : data) {
    if (c == '\n') text += '\r';
    text += c;
  }
  return text;
}

}  // namespace morvik::testing
