// held_start.exe PRESSES: a start of the morvik-convert.exe beside it that is held until keys
// typed for it wait in the console, for the terminal tests run under Wine. It starts the tool
// suspended on its own console, looks at that console's input (Wine's console on a Unix
// terminal reads the terminal only from the first such request on), makes the file that
// MORVIK_HELD_START_READY names, waits until the console's input holds PRESSES key presses
// (records of keys going down), lets the tool run and ends with its exit status. So the keys
// are input records before the tool's first instruction.
//
// Its own failures are said on standard error and end it with a status that no run of the tool
// gives (it ends with 0 or 255): 240 a wrong argument, 241 no console input, 242 no start of
// the tool, 243 no ready file, 244 the presses never came.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/win32/start_once_more.h"

namespace {

// The key presses among the records the console holds.
DWORD presses_waiting(HANDLE input) {
  DWORD count = 0;
  if (!GetNumberOfConsoleInputEvents(input, &count) || count == 0) return 0;
  std::vector<INPUT_RECORD> records(count);
  DWORD got = 0;
  if (!PeekConsoleInputW(input, records.data(), count, &got)) return 0;
  DWORD presses = 0;
  for (DWORD i = 0; i < got; ++i) {
    if (records[i].EventType == KEY_EVENT && records[i].Event.KeyEvent.bKeyDown) ++presses;
  }
  return presses;
}

// Ctrl+C and the like typed for the tool reach every process on the console: this one waits on.
BOOL WINAPI keep_on(DWORD) { return TRUE; }

int fail(int status, const char* what, DWORD error) {
  std::fprintf(stderr, "held_start: %s (%lu)\n", what, static_cast<unsigned long>(error));
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  char* end = nullptr;
  const long presses = argc == 2 ? std::strtol(argv[1], &end, 10) : -1;
  if (argc != 2 || *end != '\0' || presses < 1) {
    std::fprintf(stderr, "usage: held_start.exe PRESSES\n");
    return 240;
  }
  SetConsoleCtrlHandler(keep_on, TRUE);

  HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                             nullptr);
  // A look at the records is the request from which Wine's console reads the terminal on (a
  // count of them is not, in Wine 8).
  INPUT_RECORD first;
  DWORD looked = 0;
  if (input == INVALID_HANDLE_VALUE || !PeekConsoleInputW(input, &first, 1, &looked)) {
    return fail(241, "no console input", GetLastError());
  }

  wchar_t own[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, own, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return fail(242, "no path of its own", GetLastError());
  std::wstring tool(own, length);
  tool = tool.substr(0, tool.find_last_of(L"\\/") + 1) + L"morvik-convert.exe";
  std::wstring command = L"\"" + tool + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!morvik::test::create_process_once_more(nullptr, command.data(), nullptr, nullptr, FALSE,
                                              CREATE_SUSPENDED, nullptr, nullptr, &startup,
                                              &process)) {
    return fail(242, "CreateProcess failed", GetLastError());
  }
  // Should this program be ended, the suspended tool goes with it.
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (job != nullptr &&
      SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    AssignProcessToJobObject(job, process.hProcess);
  }

  char ready[MAX_PATH];
  const DWORD ready_length =
      GetEnvironmentVariableA("MORVIK_HELD_START_READY", ready, sizeof ready);
  HANDLE file = ready_length == 0 || ready_length >= sizeof ready
                    ? INVALID_HANDLE_VALUE
                    : CreateFileA(ready, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    TerminateProcess(process.hProcess, 1);
    return fail(243, "no ready file MORVIK_HELD_START_READY", GetLastError());
  }
  CloseHandle(file);

  // The console has no wait for a number of records, and its handle is signalled while it
  // holds any: the count is looked at every millisecond until the keys, which the test types
  // after the ready file, are there. The bound only ends a test that never typed them.
  const ULONGLONG until = GetTickCount64() + 120000;
  while (presses_waiting(input) < static_cast<DWORD>(presses)) {
    if (GetTickCount64() > until) {
      TerminateProcess(process.hProcess, 1);
      return fail(244, "the key presses never came", presses_waiting(input));
    }
    Sleep(1);
  }

  ResumeThread(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(process.hProcess, &status);
  return static_cast<int>(status);
}
