/*
 * Runs the converter as a child process and collects what it writes. The constructor makes the
 * pipes and starts the process; one reader thread per captured stream then appends to a string
 * under mutex_ and signals changed_, which wait_for_output sleeps on. The text is complete only
 * after wait has joined the readers, so run_tool calls wait before it copies output and errors.
 */
#include "support/win32/tool_run.h"

#include <gtest/gtest.h>

#include "support/win32/program_path.h"
#include "support/win32/start_once_more.h"

namespace morvik::testing {

std::filesystem::path tool_path() {
  return std::filesystem::path(test::own_program_path()).parent_path() / L"morvik-convert.exe";
}

namespace {

ToolStart with_flags(DWORD creation_flags) {
  ToolStart start;
  start.creation_flags = creation_flags;
  return start;
}

}  // namespace

ToolProcess::ToolProcess(const std::filesystem::path& folder, DWORD creation_flags)
    : ToolProcess(folder, with_flags(creation_flags)) {}

ToolProcess::ToolProcess(const std::filesystem::path& folder, const ToolStart& start) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  // The child's ends of the pipes made here, closed once it has them.
  std::vector<HANDLE> handed_down;
  // Stores the test's end in ours and returns the child's end. If CreatePipe fails, ours stays
  // null, so no reader is started for that stream.
  auto pipe_for = [&](HANDLE& ours, bool child_reads) -> HANDLE {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!CreatePipe(&read, &write, &inherit, 0)) {
      ADD_FAILURE() << "CreatePipe failed: " << GetLastError();
      return nullptr;
    }
    ours = child_reads ? write : read;
    // Both ends are created inheritable. If the child inherited a copy of the write end of its own
    // input, close_input would never give it end of file.
    SetHandleInformation(ours, HANDLE_FLAG_INHERIT, 0);
    handed_down.push_back(child_reads ? read : write);
    return handed_down.back();
  };
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (!start.console_handles) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = start.input != nullptr ? start.input : pipe_for(input_, true);
    startup.hStdOutput = start.output != nullptr ? start.output : pipe_for(output_, false);
    startup.hStdError = start.errors != nullptr ? start.errors
                        : start.capture_errors  ? pipe_for(errors_, false)
                                                : GetStdHandle(STD_ERROR_HANDLE);
  }
  // The quotes keep a path with spaces as one argument. CreateProcessW may write to its command
  // line, hence a mutable string.
  std::wstring command = L"\"" + tool_path().wstring() + L"\"";
  for (const std::wstring& a : start.arguments) command += L" " + a;
  const std::wstring current = folder.wstring();
  const BOOL started = test::create_process_once_more(nullptr, command.data(), nullptr, nullptr,
                                                      start.console_handles ? FALSE : TRUE,
                                                      start.creation_flags, nullptr,
                                                      current.empty() ? nullptr : current.c_str(),
                                                      &startup, &process_);
  // Saved before the CloseHandle calls below, which may change the last error.
  const DWORD error = GetLastError();
  // A write end left open here would keep ReadFile from ever reporting the end of the pipe, and
  // joining the readers would hang.
  for (HANDLE h : handed_down) CloseHandle(h);
  if (!started) {
    ADD_FAILURE() << "CreateProcess failed: " << error;
    process_ = {};
    return;
  }
  if (output_ != nullptr) {
    output_reader_ = std::thread([this] { read_into(output_, output_text_, output_ended_); });
  }
  if (errors_ != nullptr) {
    errors_reader_ = std::thread([this] { read_into(errors_, errors_text_, errors_ended_); });
  }
}

// The process must end first: that closes its write ends, which lets the readers finish and be
// joined. Only then are the handles they read from closed.
ToolProcess::~ToolProcess() {
  if (process_.hProcess != nullptr) {
    if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
      TerminateProcess(process_.hProcess, 1);
    }
    WaitForSingleObject(process_.hProcess, INFINITE);
    CloseHandle(process_.hProcess);
    CloseHandle(process_.hThread);
  }
  close_input();
  if (output_reader_.joinable()) output_reader_.join();
  if (errors_reader_.joinable()) errors_reader_.join();
  if (output_ != nullptr) CloseHandle(output_);
  if (errors_ != nullptr) CloseHandle(errors_);
}

void ToolProcess::write_input(std::string_view bytes) {
  DWORD written = 0;
  EXPECT_TRUE(input_ != nullptr &&
              WriteFile(input_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
  EXPECT_EQ(written, bytes.size());
}

void ToolProcess::close_input() {
  if (input_ != nullptr) CloseHandle(input_);
  // Null makes a second call, such as the destructor's, do nothing.
  input_ = nullptr;
}

bool ToolProcess::wait_for_output(std::string_view text, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // Searching the whole text finds a match split over two reads. The wait also stops when output
  // ends, so the search is repeated to tell the two cases apart.
  return changed_.wait_for(lock, timeout, [&] {
    return output_text_.find(text) != std::string::npos || output_ended_;
  }) && output_text_.find(text) != std::string::npos;
}

std::string ToolProcess::output() {
  std::lock_guard lock(mutex_);
  return output_text_;
}

std::string ToolProcess::errors() {
  std::lock_guard lock(mutex_);
  return errors_text_;
}

DWORD ToolProcess::wait(std::chrono::milliseconds timeout) {
  // A failed start gives 4294967295, the same value as RunResult's default status.
  if (!started()) return static_cast<DWORD>(-1);
  if (WaitForSingleObject(process_.hProcess, static_cast<DWORD>(timeout.count())) !=
      WAIT_OBJECT_0) {
    ADD_FAILURE() << "the tool still runs after " << timeout.count() << " ms";
    TerminateProcess(process_.hProcess, 1);
    WaitForSingleObject(process_.hProcess, INFINITE);
  }
  // The pipe may still hold bytes after the process has ended; joining makes the text final.
  if (output_reader_.joinable()) output_reader_.join();
  if (errors_reader_.joinable()) errors_reader_.join();
  DWORD status = 0;
  GetExitCodeProcess(process_.hProcess, &status);
  return status;
}

void ToolProcess::read_into(HANDLE from, std::string& text, bool& ended) {
  char buffer[4096];
  DWORD got = 0;
  // The read blocks without the lock, so output() and wait_for_output can run meanwhile. It fails
  // once the last write end is closed.
  while (ReadFile(from, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    std::lock_guard lock(mutex_);
    text.append(buffer, got);
    changed_.notify_all();
  }
  std::lock_guard lock(mutex_);
  ended = true;
  changed_.notify_all();
}

RunResult run_tool(const std::filesystem::path& folder, ToolStart start) {
  HANDLE nul = nullptr;
  if (start.input == nullptr) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                      OPEN_EXISTING, 0, nullptr);
    start.input = nul;
  }
  RunResult result;
  {
    ToolProcess tool(folder, start);
    // The child has inherited its own copy by now.
    if (nul != nullptr) CloseHandle(nul);
    if (tool.started()) {
      result.status = tool.wait();
      result.output = tool.output();
      result.errors = tool.errors();
    }
  }
  return result;
}

}  // namespace morvik::testing
