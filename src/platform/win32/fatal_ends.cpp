#include "platform/win32/fatal_ends.h"

#include <windows.h>

#include <csignal>
#include <cstdlib>
#include <exception>
#include <mutex>

namespace morvik {

namespace {

constexpr int kAbortStatus = 3;

// Calls the filter of unhandled exceptions as the system would on a crash here.
void as_a_crash(DWORD code) noexcept {
  const LPTOP_LEVEL_EXCEPTION_FILTER filter = SetUnhandledExceptionFilter(nullptr);
  SetUnhandledExceptionFilter(filter);
  if (filter == nullptr) return;
  EXCEPTION_RECORD record{};
  record.ExceptionCode = code;
  record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
  CONTEXT context{};
  RtlCaptureContext(&context);
  EXCEPTION_POINTERS pointers{&record, &context};
  filter(&pointers);
}

std::terminate_handler former_terminate = nullptr;

// The console first; then the former handler, which says why (libstdc++'s names the exception)
// and aborts, which ends here again with the abort's status.
[[noreturn]] void on_terminate() noexcept {
  as_a_crash(static_cast<DWORD>(STATUS_FATAL_APP_EXIT));
  if (former_terminate != nullptr) former_terminate();
  _exit(kAbortStatus);
}

extern "C" void on_abort(int) {
  as_a_crash(static_cast<DWORD>(STATUS_FATAL_APP_EXIT));
  _exit(kAbortStatus);
}

void on_invalid_parameter(const wchar_t*, const wchar_t*, const wchar_t*, unsigned int, uintptr_t) {
  as_a_crash(static_cast<DWORD>(STATUS_INVALID_CRUNTIME_PARAMETER));
  _exit(static_cast<int>(STATUS_INVALID_CRUNTIME_PARAMETER));
}

// The C runtime's switch of what abort does before it ends the process (its message, a report to
// the system): the system's msvcrt.dll has none, and there the SIGABRT handler ends the process
// before abort does either.
void no_abort_message_or_report() {
  using SetAbortBehavior = unsigned int(__cdecl*)(unsigned int, unsigned int);
  for (const wchar_t* runtime : {L"ucrtbase.dll", L"msvcrt.dll"}) {
    HMODULE module = GetModuleHandleW(runtime);
    if (module == nullptr) continue;
    const auto set = reinterpret_cast<SetAbortBehavior>(
        reinterpret_cast<void*>(GetProcAddress(module, "_set_abort_behavior")));
    if (set != nullptr) set(0, _WRITE_ABORT_MSG | _CALL_REPORTFAULT);
  }
}

}  // namespace

[[noreturn]] void end_after_pure_call() {
  as_a_crash(static_cast<DWORD>(STATUS_FATAL_APP_EXIT));
  _exit(kAbortStatus);
}

void guard_fatal_ends() {
  static std::once_flag once;
  std::call_once(once, [] {
    no_abort_message_or_report();
    former_terminate = std::set_terminate(on_terminate);
    std::signal(SIGABRT, on_abort);
    _set_purecall_handler(end_after_pure_call);
    _set_invalid_parameter_handler(on_invalid_parameter);
  });
}

}  // namespace morvik

// GCC's pure virtual call. Its vtables name this function only weakly, so with the runtime
// linked in statically the library's own is never linked and the call would jump to address 0,
// a crash that the system then answers with its debugger or report (under Wine a debugger that
// waits and never ends the process). Defined here, it ends as the C runtime's pure virtual call
// does.
extern "C" [[noreturn]] void __cxa_pure_virtual() { morvik::end_after_pure_call(); }
