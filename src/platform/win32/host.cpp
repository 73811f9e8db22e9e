// The Windows host: the console session when standard output or input is the console (drawn
// with the console API, the keys read as console input events), redirected standard streams
// through their handles, read and written as raw bytes (no CR LF translation), the files of
// the current folder, the default printer through the print spooler, and the console's control
// events (and, once the spooler is loaded, the session's end as told to a window).
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/host.h"
#include "platform/printer.h"
#include "platform/processors.h"
#include "platform/win32/byte_streams.h"
#include "platform/win32/console_session.h"
#include "platform/win32/device_control.h"
#include "platform/win32/end_session_window.h"
#include "platform/win32/fatal_ends.h"
#include "platform/win32/forced_end_files.h"
#include "platform/win32/host_file_system.h"
#include "platform/win32/signals.h"
#include "platform/win32/write_all.h"

namespace morvik {

namespace {

// Whether a standard handle is the console: its input or a screen buffer.
bool is_console(DWORD which) {
  HANDLE handle = GetStdHandle(which);
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

// The console's active screen buffer, opened by name; nullptr when there is none.
HANDLE open_console_output() {
  HANDLE handle = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr);
  return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

class WindowsHost : public Host {
 public:
  explicit WindowsHost(RunEvents& events) {
    guard_fatal_ends();
    signals_.emplace(events);
  }
  ~WindowsHost() override { stop_handling_signals(); }

  bool stdin_is_console() override { return is_console(STD_INPUT_HANDLE); }
  bool stdout_is_console() override { return is_console(STD_OUTPUT_HANDLE); }
  // Followed, so that a forced end at the session's end can cut its results back to whole lines.
  std::unique_ptr<FileSystem> root_file_system() override {
    return followed_for_forced_end(make_host_file_system_here());
  }
  std::unique_ptr<DeviceControl> device_control() override { return make_host_device_control(); }
  // Disk files never wait for another program.
  const Waker* file_waits_waker() override { return nullptr; }
  std::unique_ptr<ByteSource> standard_input() override {
    return std::make_unique<WindowsByteSource>(GetStdHandle(STD_INPUT_HANDLE));
  }
  std::unique_ptr<ByteSink> standard_output() override {
    return std::make_unique<WindowsByteSink>(GetStdHandle(STD_OUTPUT_HANDLE));
  }
  void write_standard_output_now(std::string_view text) noexcept override {
    write_all(GetStdHandle(STD_OUTPUT_HANDLE), text);
  }
  // The console of standard output, or, when only standard input is the console, the console's
  // screen buffer opened as CONOUT$ (the screen that the typed keys belong to). Redirected
  // streams stay as they are; with neither stream the console there is no session.
  std::unique_ptr<ConsoleSession> console_session() override {
    const bool input = stdin_is_console();
    HANDLE keys = input ? GetStdHandle(STD_INPUT_HANDLE) : nullptr;
    if (stdout_is_console()) {
      return std::make_unique<WindowsConsoleSession>(GetStdHandle(STD_OUTPUT_HANDLE), keys, false);
    }
    if (!input) return nullptr;
    HANDLE screen = open_console_output();
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (screen == nullptr || !GetConsoleScreenBufferInfo(screen, &info)) {
      if (screen != nullptr) CloseHandle(screen);
      return nullptr;
    }
    return std::make_unique<WindowsConsoleSession>(screen, keys, true);
  }
  // The spooler brings in user32 and gdi32, after which logoff and shutdown no longer reach the
  // console handler: from the first job on, a hidden window answers them with the same end.
  std::unique_ptr<ByteSink> start_printer() override {
    if (!stopped_ && !end_session_) {
      end_session_ = std::make_unique<EndSessionWindow>([] { end_session_in_order(); });
    }
    return morvik::start_printer();
  }
  PrintJobs print_jobs() override { return morvik::print_jobs(); }
  unsigned usable_processors() override { return usable_processor_count(); }
  void stop_handling_signals() override {
    signals_.reset();
    end_session_.reset();
    stopped_ = true;
  }
  // Windows has no stop of a process by a signal: no stop is ever requested.
  void stop_process(int) override {}
  // Ended as Windows ends a console program on Ctrl+C or the console's close.
  [[noreturn]] void end_by_signal(int) override { ExitProcess(STATUS_CONTROL_C_EXIT); }

 private:
  std::optional<SignalHandlers> signals_;
  bool stopped_ = false;
  std::unique_ptr<EndSessionWindow> end_session_;
};

}  // namespace

std::unique_ptr<Host> make_host(RunEvents& events) { return std::make_unique<WindowsHost>(events); }

}  // namespace morvik
