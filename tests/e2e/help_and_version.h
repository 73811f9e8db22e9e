// The command lines that ask for the help or the version, which both systems' end-to-end tests
// run: command_line_test.cpp with redirected streams and on a terminal on Linux,
// win32/command_line_test.cpp through CreateProcess on Windows. Each answers on standard
// output and ends at once with status 0, touching nothing.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace morvik::testing::answers {

struct AnswerCase {
  const char* name;
  std::vector<std::string> arguments;  // plain ASCII, as typed after the program's name
  bool help;                           // else the version
  friend void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }
};

inline std::vector<AnswerCase> answer_cases() {
  return {
      {"Help", {"--help"}, true},
      {"Version", {"--version"}, false},
      // Found among other arguments, which are then ignored.
      {"HelpAmongOtherArguments", {"ABC", "--help", "XYZ"}, true},
      // Of the two, the first counts.
      {"FirstOfTheTwoCounts", {"--version", "--help"}, false},
  };
}

}  // namespace morvik::testing::answers
