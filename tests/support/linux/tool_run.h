// The one way the Linux tests run the built morvik-convert with redirected standard streams: in
// a folder, with arguments, its input given or held open, its output (and, when asked, its
// errors) read into the result. MORVIK_BINARY is the program as the tests start it.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace morvik::testing {

struct ToolRun {
  std::vector<std::string> arguments;
  // Standard input: these bytes and then its end; without them a pipe held open with nothing
  // on it, so a run that waited for a key would wait until the timeout.
  std::optional<std::string> input;
  // When set, standard input is this file instead.
  std::filesystem::path input_file;
  // "NAME=value" entries added to the inherited environment, replacing an inherited NAME.
  std::vector<std::string> extra_environment;
  // Standard error into RunResult::errors; otherwise it is the test's own.
  bool capture_errors = false;
  // A run still going after this long is killed; zero waits for its end however long it takes.
  std::chrono::milliseconds timeout{0};
};

struct RunResult {
  int status = -1;     // exit status, 128 + signal number, or -1 when killed at the timeout
  std::string output;  // everything written to standard output
  std::string errors;  // everything written to standard error, when captured
};

RunResult run_tool(const std::filesystem::path& folder, const ToolRun& run);

// A run answered by `input`, standard error passed through.
inline RunResult run_tool(const std::filesystem::path& folder, const std::string& input,
                          const std::vector<std::string>& extra_environment = {}) {
  ToolRun run;
  run.input = input;
  run.extra_environment = extra_environment;
  return run_tool(folder, run);
}

}  // namespace morvik::testing
