// Runs morvik-convert.exe, built beside this test, in a scratch folder with standard input and
// output redirected to pipes (CreateProcess), on the sample runs that the Linux conversion test
// makes too, and checks the transcript, the result files and the exit status byte for byte.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "e2e/sample_runs.h"

namespace morvik::testing {
namespace {

namespace fs = std::filesystem;

struct RunResult {
  DWORD status = 0;
  std::string output;
};

fs::path tool_path() {
  wchar_t own[MAX_PATH];
  const DWORD size = GetModuleFileNameW(nullptr, own, MAX_PATH);
  return fs::path(std::wstring(own, size)).parent_path() / L"morvik-convert.exe";
}

// A new folder below the temporary folder, removed with everything in it.
class Scratch {
 public:
  Scratch() {
    const fs::path base = fs::temp_directory_path();
    for (unsigned n = GetCurrentProcessId();; ++n) {
      path_ = base / ("morvik-e2e-" + std::to_string(n) + "-" + std::to_string(GetTickCount()));
      if (fs::create_directory(path_)) break;
    }
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  void write(const std::string& name, const std::string& contents) const {
    const fs::path file = path_ / fs::path(name).make_preferred();
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << contents;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(path_ / fs::path(name).make_preferred(), std::ios::binary);
    if (!in) return "<missing>";
    return {std::istreambuf_iterator<char>(in), {}};
  }

 private:
  fs::path path_;
};

// One end of a pipe that the child inherits, the other kept here.
struct Pipe {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
};

Pipe make_pipe(bool child_reads) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  Pipe pipe;
  if (!CreatePipe(&pipe.read, &pipe.write, &inherit, 0)) return {};
  SetHandleInformation(child_reads ? pipe.write : pipe.read, HANDLE_FLAG_INHERIT, 0);
  return pipe;
}

// Runs the tool in folder with input as its standard input; its standard error is this
// program's.
RunResult run_tool(const fs::path& folder, const std::string& input) {
  RunResult result;
  Pipe in = make_pipe(true);
  Pipe out = make_pipe(false);
  EXPECT_TRUE(in.read && out.write) << "CreatePipe failed: " << GetLastError();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in.read;
  startup.hStdOutput = out.write;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  std::wstring command = L"\"" + tool_path().wstring() + L"\"";
  const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, folder.wstring().c_str(), &startup, &process);
  CloseHandle(in.read);
  CloseHandle(out.write);
  if (!started) {
    ADD_FAILURE() << "CreateProcess failed: " << GetLastError();
    CloseHandle(in.write);
    CloseHandle(out.read);
    return result;
  }
  // The answers are a few bytes, well within the pipe's buffer.
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(in.write, input.data(), static_cast<DWORD>(input.size()), &written,
                        nullptr));
  EXPECT_EQ(written, input.size());
  CloseHandle(in.write);
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(out.read, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    result.output.append(buffer, got);
  }
  CloseHandle(out.read);
  WaitForSingleObject(process.hProcess, INFINITE);
  GetExitCodeProcess(process.hProcess, &result.status);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return result;
}

class RedirectedRun : public ::testing::TestWithParam<sample::SampleRun> {};

TEST_P(RedirectedRun, GivesTheSameTranscriptResultsAndStatusAsOnLinux) {
  const sample::SampleRun& c = GetParam();
  Scratch dir;
  for (const auto& [path, contents] : c.files) dir.write(path, contents);
  RunResult run = run_tool(dir.path(), c.input);
  EXPECT_EQ(run.status, static_cast<DWORD>(c.status));
  EXPECT_TRUE(sample::same_transcript(run.output, c.output))
      << "output:\n" << run.output << "\nexpected:\n" << c.output;
  for (const auto& [path, contents] : c.results) EXPECT_EQ(dir.read(path), contents) << path;
}

INSTANTIATE_TEST_SUITE_P(Cases, RedirectedRun, ::testing::ValuesIn(sample::sample_runs()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace morvik::testing
