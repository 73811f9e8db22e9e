// The command line's decisions and texts, for the conventions of both systems.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_line.h"

namespace morvik {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const UserConventions kLinux{'/', "terminal", false};
const UserConventions kWindows{'\\', "console", true};

struct RequestCase {
  std::vector<const char*> arguments;
  CommandLineRequest on_linux;
  CommandLineRequest on_windows;
  std::string refused = {};  // the option refused, where one is
};

TEST(CommandLine, TheFirstOptionBeforeADoubleDashDecides) {
  using R = CommandLineRequest;
  const std::vector<RequestCase> cases = {
      {{}, R::run, R::run},
      {{"--help"}, R::help, R::help},
      {{"-h"}, R::help, R::help},
      {{"--version"}, R::version, R::version},
      {{"ABC", "--help", "XYZ"}, R::help, R::help},
      {{"--version", "--help"}, R::version, R::version},
      {{"--help", "--version"}, R::help, R::help},
      {{"-h", "-x"}, R::help, R::help},
      // The Windows help switch; on Linux an argument such as a path.
      {{"/?"}, R::run, R::help},
      {{"ABC", "/?", "--version"}, R::version, R::help},
      // Every other option is refused: the first one decides.
      {{"-x"}, R::refused, R::refused, "-x"},
      {{"-V"}, R::refused, R::refused, "-V"},
      {{"--verbose", "--help"}, R::refused, R::refused, "--verbose"},
      {{"--he"}, R::refused, R::refused, "--he"},
      {{"--help=1"}, R::refused, R::refused, "--help=1"},
      {{"--HELP"}, R::refused, R::refused, "--HELP"},
      {{"---help"}, R::refused, R::refused, "---help"},
      {{"-H"}, R::refused, R::refused, "-H"},
      {{"-"}, R::refused, R::refused, "-"},
      {{"/help"}, R::run, R::refused, "/help"},
      {{"/h"}, R::run, R::refused, "/h"},
      {{"/"}, R::run, R::refused, "/"},
      {{"/x", "-x"}, R::refused, R::refused, "?"},  // refused is told apart below
      // Arguments that are no options are ignored, as a file dropped on the program is.
      {{"help"}, R::run, R::run},
      {{""}, R::run, R::run},
      {{"C:\\Users\\me\\FLIST.DAT"}, R::run, R::run},
      {{"ABC", "?"}, R::run, R::run},
      // After "--" nothing is an option.
      {{"--", "--help"}, R::run, R::run},
      {{"--", "-x", "/?"}, R::run, R::run},
      {{"x", "--", "--version"}, R::run, R::run},
      {{"--version", "--"}, R::version, R::version},
      {{"-x", "--"}, R::refused, R::refused, "-x"},
  };
  for (const RequestCase& c : cases) {
    std::string shown;
    for (const char* a : c.arguments) shown += std::string(" '") + a + "'";
    const CommandLine linux_line = read_command_line(c.arguments, kLinux);
    const CommandLine windows_line = read_command_line(c.arguments, kWindows);
    EXPECT_EQ(linux_line.request, c.on_linux) << "on Linux, arguments:" << shown;
    EXPECT_EQ(windows_line.request, c.on_windows) << "on Windows, arguments:" << shown;
    if (c.refused == "?") {
      EXPECT_EQ(linux_line.refused, "-x") << shown;
      EXPECT_EQ(windows_line.refused, "/x") << shown;
      continue;
    }
    EXPECT_EQ(linux_line.refused, c.on_linux == R::refused ? c.refused : "") << shown;
    EXPECT_EQ(windows_line.refused, c.on_windows == R::refused ? c.refused : "") << shown;
  }
}

TEST(CommandLine, HelpIsAShortUsageInEightyColumnsInEachSystemsWords) {
  struct Case {
    const char* system;
    UserConventions conventions;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  const std::vector<Case> cases = {
      {"Linux",
       kLinux,
       {"MORVIK/<name>.TXT", "MORVIK/<name>.CSV", "terminal", "-h, --help", "begins with - is"},
       {"MORVIK\\", "console", "/?"}},
      {"Windows",
       kWindows,
       {"MORVIK\\<name>.TXT", "MORVIK\\<name>.CSV", "console", "/?, -h, --help",
        "begins with - or / is"},
       {"MORVIK/", "terminal"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.system);
    const std::string help = help_text(c.conventions);
    ASSERT_FALSE(help.empty());
    EXPECT_EQ(help.back(), '\n');
    EXPECT_THAT(help, ::testing::StartsWith("Usage: morvik-convert\n"));
    std::istringstream lines(help);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
      EXPECT_LE(line.size(), 79u) << line;
      EXPECT_EQ(line.find_first_of("\r\t\x1b"), std::string::npos) << line;
    }
    EXPECT_LE(count, 24) << "more than one screen";
    // What the tool reads and writes, its options, which lists it reads, the manual.
    for (const std::string& part : c.present) EXPECT_THAT(help, HasSubstr(part));
    for (const char* part :
         {"FLIST.DAT", "--version", "UTF-16", "byte order mark", "no other options", "status 2",
          "not options are ignored", "The manual: "}) {
      EXPECT_THAT(help, HasSubstr(part));
    }
    for (const std::string& part : c.absent) EXPECT_THAT(help, Not(HasSubstr(part)));
  }
}

TEST(CommandLine, ARefusalIsOneLineThatNamesTheOptionAndTheUsage) {
  EXPECT_EQ(refusal_text("-x", kLinux),
            "morvik-convert: unknown option '-x'; usage: morvik-convert [-h | --help | "
            "--version]\n");
  EXPECT_EQ(refusal_text("/help", kWindows),
            "morvik-convert: unknown option '/help'; usage: morvik-convert [/? | -h | --help | "
            "--version]\n");
}

TEST(CommandLine, VersionIsOneLineWithTheProgramNameAndThreeNumbers) {
  // std::regex: gtest's own regular expressions on Windows have no brackets.
  const std::string text = version_text();
  EXPECT_TRUE(std::regex_match(text, std::regex("morvik-convert [0-9]+\\.[0-9]+\\.[0-9]+\n")))
      << text;
}

}  // namespace
}  // namespace morvik
