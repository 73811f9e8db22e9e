// Runs of the built morvik-convert in a folder with redirected input and output.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace morvik::testing {

struct RunResult {
  int status = -1;       // exit status, or 128 + signal number
  std::string output;    // everything written to standard output
};

// Runs the built morvik-convert in folder with standard input from `input` and standard
// output into a pipe; standard error is passed through.
RunResult run_tool(const std::filesystem::path& folder, const std::string& input,
                   const std::vector<std::string>& extra_environment = {});

}  // namespace morvik::testing
