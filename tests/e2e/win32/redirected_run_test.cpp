// Runs morvik-convert.exe, built beside this test, in a scratch folder with standard input and
// output redirected to pipes (CreateProcess), on the sample runs that the Linux conversion test
// makes too, and checks the transcript, the result files and the exit status byte for byte.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "e2e/sample_runs.h"
#include "support/win32/tool_run.h"

namespace morvik::testing {
namespace {

class RedirectedRun : public ::testing::TestWithParam<sample::SampleRun> {};

TEST_P(RedirectedRun, GivesTheSameTranscriptResultsAndStatusAsOnLinux) {
  const sample::SampleRun& c = GetParam();
  ScratchDir dir;
  for (const auto& [path, contents] : c.files) dir.write(path, contents);
  ToolProcess tool(dir.path());
  ASSERT_TRUE(tool.started());
  tool.write_input(c.input);
  tool.close_input();
  const DWORD status = tool.wait();
  const std::string output = tool.output();
  EXPECT_EQ(status, static_cast<DWORD>(c.status));
  EXPECT_TRUE(sample::same_transcript(output, c.output)) << "output:\n"
                                                         << output << "\nexpected:\n"
                                                         << c.output;
  for (const auto& [path, contents] : c.results) {
    EXPECT_EQ(dir.read_if_present(path).value_or("<missing>"), contents) << path;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RedirectedRun, ::testing::ValuesIn(sample::sample_runs()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace morvik::testing
