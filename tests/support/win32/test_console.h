// A console of its own for a Windows test program, also where none was given (ctest under Wine
// runs it without one): a helper process, this program started again with CREATE_NO_WINDOW,
// gets a console without a window, tells so through an event, and this process attaches to
// that console. The standard handles stay as they were (the test's output goes where ctest
// reads it); the console is reached through CONOUT$ and CONIN$. Include it in one source file
// of a test program: the helper's part runs before main.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "support/win32/program_path.h"
#include "support/win32/start_once_more.h"

namespace morvik::test {

namespace console_detail {

inline constexpr wchar_t holder_variable[] = L"MORVIK_TEST_CONSOLE_READY";

// In the helper: signal the event named by the variable and wait to be ended.
inline const bool is_holder = [] {
  wchar_t value[32] = {};
  if (GetEnvironmentVariableW(holder_variable, value, 32) == 0) return false;
  auto event =
      reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::wcstoull(value, nullptr, 10)));
  // Ready once its console answers: under Wine the console server may still be starting when
  // the program's first instruction runs.
  for (int look = 0; look < 200; ++look) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                             nullptr);
    const bool answers = out != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(out, &info);
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    if (answers) break;
    Sleep(10);
  }
  SetEvent(event);
  Sleep(60000);
  ExitProcess(0);
}();

inline std::string attach() {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE ready = CreateEventW(&inherit, TRUE, FALSE, nullptr);
  if (ready == nullptr) return "CreateEvent failed";
  wchar_t value[32];
  std::swprintf(value, 32, L"%llu",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(ready)));
  SetEnvironmentVariableW(holder_variable, value);
  std::wstring command = L"\"" + morvik::test::own_program_path() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const BOOL started = create_process_once_more(nullptr, command.data(), nullptr, nullptr, TRUE,
                                                CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                                                &process);
  const DWORD error = GetLastError();
  SetEnvironmentVariableW(holder_variable, nullptr);
  if (!started) {
    CloseHandle(ready);
    return "CreateProcess failed twice: " + std::to_string(error);
  }
  std::string failure;
  if (WaitForSingleObject(ready, 20000) != WAIT_OBJECT_0) {
    failure = "the helper process did not start";
  } else {
    FreeConsole();
    // Under Wine the attach sometimes fails although the helper's console answers it; it is
    // tried again while the helper lives, a few times, each failure said.
    constexpr int tries = 5;
    for (int attempt = 1; !AttachConsole(process.dwProcessId); ++attempt) {
      const DWORD attach_error = GetLastError();
      if (attempt == tries || WaitForSingleObject(process.hProcess, 0) != WAIT_TIMEOUT) {
        failure = "AttachConsole failed " + std::to_string(attempt) + " times, last with " +
                  std::to_string(attach_error);
        break;
      }
      std::fprintf(stderr, "AttachConsole failed (%lu); trying again\n", attach_error);
      std::fflush(stderr);
      WaitForSingleObject(process.hProcess, 50);
    }
  }
  TerminateProcess(process.hProcess, 0);
  WaitForSingleObject(process.hProcess, 5000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  CloseHandle(ready);
  return failure;
}

}  // namespace console_detail

// Attaches this process to a console of its own, once; the empty text when it worked, else
// what failed.
inline const std::string& attach_test_console() {
  static const std::string failure = console_detail::attach();
  return failure;
}

// A console handle opened by name (L"CONOUT$" or L"CONIN$"), for reading and writing.
inline HANDLE open_console(const wchar_t* name) {
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

}  // namespace morvik::test
