// answer_command_line as the program's start calls it, with this system's conventions: the help
// and the version on standard output with status 0, a refused option's line on standard error
// with status 2, and for a run no status and not a byte on either stream.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/user_conventions.h"
#include "support/standard_streams.h"

namespace morvik {
namespace {

// answer_command_line with argv {"morvik-convert", arguments...} and what it wrote.
struct Answer {
  std::optional<int> status;
  std::string written;
  std::string errors;
};
Answer answer(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "morvik-convert");
  Answer result;
  const testing::StandardStreams streams = testing::capture_standard_streams([&] {
    result.status = answer_command_line(static_cast<int>(arguments.size()), arguments.data());
  });
  result.written = streams.output;
  result.errors = streams.errors;
  return result;
}

TEST(CommandLine, AnswersHelpAndVersionWithStatusZeroRefusesWithTwoAndLeavesARunAlone) {
  const Answer help = answer({"--help"});
  EXPECT_EQ(help.status, std::optional<int>(0));
  EXPECT_EQ(help.written, help_text());
  EXPECT_EQ(help.errors, "");

  const Answer version = answer({"ABC", "--version"});
  EXPECT_EQ(version.status, std::optional<int>(0));
  EXPECT_EQ(version.written, version_text());
  EXPECT_EQ(version.errors, "");

  // "/?" asks for the help where options may begin with "/", and is a plain argument elsewhere.
  const Answer slash = answer({"/?"});
  if (user_conventions().slash_options) {
    EXPECT_EQ(slash.status, std::optional<int>(0));
    EXPECT_EQ(slash.written, help_text());
  } else {
    EXPECT_EQ(slash.status, std::nullopt);
    EXPECT_EQ(slash.written, "");
  }
  EXPECT_EQ(slash.errors, "");

  for (const std::vector<const char*>& run :
       std::vector<std::vector<const char*>>{{}, {"ABC"}, {"--", "--help"}}) {
    const Answer none = answer(run);
    EXPECT_EQ(none.status, std::nullopt);
    EXPECT_EQ(none.written, "");
    EXPECT_EQ(none.errors, "");
  }
  // A refused option: the usage line on standard error alone, status 2.
  const Answer refused = answer({"ABC", "--verbose", "--help"});
  EXPECT_EQ(refused.errors, refusal_text("--verbose"));
  EXPECT_EQ(refused.status, std::optional<int>(2));
  EXPECT_EQ(refused.written, "");

  // A process started without even its own name runs as usual.
  EXPECT_EQ(answer_command_line(0, nullptr), std::nullopt);
}

}  // namespace
}  // namespace morvik
