// The one way the Windows tests start morvik-convert.exe: ToolProcess, the tool as a live
// process in a folder, its standard input and output pipes held by the test (output read while
// it runs) or handles the test gives, or the handles of a console of its own; and run_tool, one
// whole run read to its end.
#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/scratch_dir.h"

namespace morvik::testing {

// morvik-convert.exe beside the running test program.
std::filesystem::path tool_path();

struct ToolStart {
  // Each goes on the command line after a space, as it is (quoted by the caller where needed).
  std::vector<std::wstring> arguments;
  // Given to CreateProcess, such as CREATE_NEW_CONSOLE or CREATE_NO_WINDOW.
  DWORD creation_flags = 0;
  // The tool's standard input and output: these inheritable handles, or when null pipes held
  // by the test (written by write_input, read into output()).
  HANDLE input = nullptr;
  HANDLE output = nullptr;
  // Standard error: this inheritable handle; or when null, with capture_errors a pipe read into
  // errors(), else the test's own.
  HANDLE errors = nullptr;
  bool capture_errors = false;
  // No standard handles are handed down at all: the tool has those of the console it gets
  // (with CREATE_NO_WINDOW or CREATE_NEW_CONSOLE); input, output and capture_errors are unused.
  bool console_handles = false;
};

// The tool started in folder; a start that fails is tried once more. The destructor ends a tool
// that still runs.
class ToolProcess {
 public:
  explicit ToolProcess(const std::filesystem::path& folder, const ToolStart& start = {});
  ToolProcess(const std::filesystem::path& folder, DWORD creation_flags);
  ~ToolProcess();
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;

  bool started() const { return process_.hProcess != nullptr; }
  HANDLE handle() const { return process_.hProcess; }
  DWORD id() const { return process_.dwProcessId; }

  // The answers are a few bytes, well within the pipe's buffer.
  void write_input(std::string_view bytes);
  void close_input();

  // Waits until the output holds text; false when timeout passes first or the output ended.
  bool wait_for_output(std::string_view text,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20));
  std::string output();
  std::string errors();

  // Waits for the end of the tool and of its output and gives its exit status; a tool still
  // running after timeout is ended, and the test fails. Its input stays open until then.
  DWORD wait(std::chrono::milliseconds timeout = std::chrono::seconds(60));

 private:
  void read_into(HANDLE from, std::string& text, bool& ended);

  PROCESS_INFORMATION process_{};
  HANDLE input_ = nullptr;
  HANDLE output_ = nullptr;
  HANDLE errors_ = nullptr;
  std::thread output_reader_;
  std::thread errors_reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string output_text_;
  std::string errors_text_;
  bool output_ended_ = false;
  bool errors_ended_ = false;
};

struct RunResult {
  DWORD status = static_cast<DWORD>(-1);
  std::string output;  // what went to the output pipe (nothing when start.output was given)
  std::string errors;  // what went to standard error, when captured
};

// One run to its end: standard input is start.input or else the NUL device.
RunResult run_tool(const std::filesystem::path& folder, ToolStart start);

}  // namespace morvik::testing
