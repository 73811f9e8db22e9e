// Test helpers: a temporary folder that is removed afterwards, small file helpers, and running
// the built program in a folder with redirected input and output.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace morvik::testing {

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  // Writes a file (folders are made as needed) and reads one back.
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

struct RunResult {
  int status = -1;       // exit status, or 128 + signal number
  std::string output;    // everything written to standard output
};

// Runs the built morvik-convert in folder with standard input from `input` and standard
// output into a pipe; standard error is passed through.
RunResult run_tool(const std::filesystem::path& folder, const std::string& input,
                   const std::vector<std::string>& extra_environment = {});

}  // namespace morvik::testing
