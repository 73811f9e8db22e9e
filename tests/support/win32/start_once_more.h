// The steps by which a Windows test program starts another program (morvik-convert.exe, or the
// test program again as a helper), tried a second time when the first failed. Under Wine such
// a step sometimes fails before the program started ever runs (CreateProcess with 1359,
// ERROR_INTERNAL_ERROR; CreatePseudoConsole with E_FAIL): nothing of that program has run, so
// trying once more tests nothing twice. The first failure is said on standard error (ctest
// shows it with the test's output); a second one is the caller's to report.
#pragma once

#include <windows.h>

#include <cstdio>

namespace morvik::test {

namespace start_detail {

inline void say_once_more(const char* step, long long code) {
  std::fprintf(stderr, "%s failed before the program ran (%lld); trying once more\n", step, code);
  std::fflush(stderr);
}

}  // namespace start_detail

// CreateProcessW with the same arguments; on a failure once more. GetLastError() tells the
// last one's error.
inline BOOL create_process_once_more(const wchar_t* application, wchar_t* command_line,
                                     SECURITY_ATTRIBUTES* process_attributes,
                                     SECURITY_ATTRIBUTES* thread_attributes, BOOL inherit_handles,
                                     DWORD creation_flags, void* environment,
                                     const wchar_t* current_folder, STARTUPINFOW* startup,
                                     PROCESS_INFORMATION* process) {
  for (int attempt = 0;; ++attempt) {
    if (CreateProcessW(application, command_line, process_attributes, thread_attributes,
                       inherit_handles, creation_flags, environment, current_folder, startup,
                       process)) {
      return TRUE;
    }
    const DWORD error = GetLastError();
    if (attempt == 1) {
      SetLastError(error);
      return FALSE;
    }
    start_detail::say_once_more("CreateProcess", error);
  }
}

#if NTDDI_VERSION >= 0x0A000006
// CreatePseudoConsole with the same arguments; on a failure once more. (Declared where the
// includer asks for the Windows 10 1809 interface, NTDDI_VERSION 0x0A000006, as the pseudo
// console needs.)
inline HRESULT create_pseudo_console_once_more(COORD size, HANDLE input, HANDLE output, DWORD flags,
                                               HPCON* console) {
  HRESULT made = CreatePseudoConsole(size, input, output, flags, console);
  if (SUCCEEDED(made)) return made;
  start_detail::say_once_more("CreatePseudoConsole", made);
  return CreatePseudoConsole(size, input, output, flags, console);
}
#endif

}  // namespace morvik::test
