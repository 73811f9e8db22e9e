// Helpers of the Windows end-to-end tests that talk to a running morvik-convert.exe: the tool as
// a live process whose standard input and output are pipes held by the test, read while it runs.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "support/scratch_dir.h"
#include "support/win32_program_path.h"
#include "support/win32_start_once_more.h"

namespace morvik::testing {

namespace fs = std::filesystem;

inline fs::path tool_path() {
  return fs::path(test::own_program_path()).parent_path() / L"morvik-convert.exe";
}

// morvik-convert.exe started in a folder with piped standard input and output (its standard
// error is the test's). creation_flags go to CreateProcess, such as CREATE_NEW_CONSOLE; a start
// that fails is tried once more. The destructor ends a tool that still runs.
class ToolProcess {
 public:
  explicit ToolProcess(const fs::path& folder, DWORD creation_flags = 0) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE child_input = nullptr;
    HANDLE child_output = nullptr;
    if (!CreatePipe(&child_input, &input_, &inherit, 0) ||
        !CreatePipe(&output_, &child_output, &inherit, 0)) {
      ADD_FAILURE() << "CreatePipe failed: " << GetLastError();
      return;
    }
    SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = child_input;
    startup.hStdOutput = child_output;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::wstring command = L"\"" + tool_path().wstring() + L"\"";
    const BOOL started = test::create_process_once_more(
        nullptr, command.data(), nullptr, nullptr, TRUE, creation_flags, nullptr,
        folder.wstring().c_str(), &startup, &process_);
    CloseHandle(child_input);
    CloseHandle(child_output);
    if (!started) {
      ADD_FAILURE() << "CreateProcess failed: " << GetLastError();
      process_ = {};
      return;
    }
    reader_ = std::thread([this] { read_output(); });
  }

  ~ToolProcess() {
    if (process_.hProcess != nullptr) {
      if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process_.hProcess, 1);
      }
      WaitForSingleObject(process_.hProcess, INFINITE);
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
    }
    close_input();
    if (reader_.joinable()) reader_.join();
    if (output_ != nullptr) CloseHandle(output_);
  }
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;

  bool started() const { return process_.hProcess != nullptr; }
  HANDLE handle() const { return process_.hProcess; }
  DWORD id() const { return process_.dwProcessId; }

  // The answers are a few bytes, well within the pipe's buffer.
  void write_input(std::string_view bytes) {
    DWORD written = 0;
    EXPECT_TRUE(input_ != nullptr &&
                WriteFile(input_, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                          nullptr));
    EXPECT_EQ(written, bytes.size());
  }
  void close_input() {
    if (input_ != nullptr) CloseHandle(input_);
    input_ = nullptr;
  }

  // Waits until the output holds text; false when timeout passes first or the output ended.
  bool wait_for_output(std::string_view text,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
      return output_text_.find(text) != std::string::npos || output_ended_;
    }) && output_text_.find(text) != std::string::npos;
  }

  std::string output() {
    std::lock_guard lock(mutex_);
    return output_text_;
  }

  // Waits for the end of the tool and of its output and gives its exit status; a tool still
  // running after timeout is ended, and the test fails. Its input stays open until then.
  DWORD wait(std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    if (!started()) return static_cast<DWORD>(-1);
    if (WaitForSingleObject(process_.hProcess, static_cast<DWORD>(timeout.count())) !=
        WAIT_OBJECT_0) {
      ADD_FAILURE() << "the tool still runs after " << timeout.count() << " ms";
      TerminateProcess(process_.hProcess, 1);
      WaitForSingleObject(process_.hProcess, INFINITE);
    }
    if (reader_.joinable()) reader_.join();
    DWORD status = 0;
    GetExitCodeProcess(process_.hProcess, &status);
    return status;
  }

 private:
  void read_output() {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(output_, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      std::lock_guard lock(mutex_);
      output_text_.append(buffer, got);
      changed_.notify_all();
    }
    std::lock_guard lock(mutex_);
    output_ended_ = true;
    changed_.notify_all();
  }

  PROCESS_INFORMATION process_{};
  HANDLE input_ = nullptr;
  HANDLE output_ = nullptr;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string output_text_;
  bool output_ended_ = false;
};

}  // namespace morvik::testing
