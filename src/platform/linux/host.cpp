// The Linux host: the standard streams as descriptors 0 and 1, the starting folder as a
// descriptor, the terminal through terminfo and termios, the print spooler, and signals.
#include "platform/host.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <optional>

#include "platform/linux/byte_streams.h"
#include "platform/linux/console_session.h"
#include "platform/linux/device_control.h"
#include "platform/linux/event_fd_waker.h"
#include "platform/linux/host_file_system.h"
#include "platform/linux/signals.h"
#include "platform/linux/write_all.h"
#include "platform/printer.h"
#include "platform/processors.h"

namespace morvik {

namespace {

class LinuxHost : public Host {
 public:
  explicit LinuxHost(RunEvents& events)
      // O_PATH: a folder that may be searched but not listed still gives its files.
      : signals_(std::in_place, events), root_(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)) {}
  ~LinuxHost() override {
    if (root_ >= 0) ::close(root_);
  }

  bool stdin_is_console() override { return isatty(0) == 1; }
  bool stdout_is_console() override { return isatty(1) == 1; }
  std::unique_ptr<FileSystem> root_file_system() override {
    return make_host_file_system(root_, event_fd_waker_);
  }
  std::unique_ptr<DeviceControl> device_control() override { return make_host_device_control(); }
  const Waker* file_waits_waker() override { return &event_fd_waker_; }
  std::unique_ptr<ByteSource> standard_input() override {
    return std::make_unique<LinuxByteSource>(0);
  }
  std::unique_ptr<ByteSink> standard_output() override {
    return std::make_unique<LinuxByteSink>(1);
  }
  void write_standard_output_now(std::string_view text) noexcept override { write_all(1, text); }
  // The terminal of standard output, or of standard input when only that is one. A terminal
  // whose entry cannot address the cursor or clear the screen (TERM=dumb) is none: it is used
  // like redirected streams.
  std::unique_ptr<ConsoleSession> console_session() override {
    if (int fd = LinuxConsoleSession::find_fd(); fd >= 0) {
      auto session = std::make_unique<LinuxConsoleSession>(fd);
      if (session->full_screen()) return session;
    }
    return nullptr;
  }
  std::unique_ptr<ByteSink> start_printer() override { return morvik::start_printer(); }
  PrintJobs print_jobs() override { return morvik::print_jobs(); }
  unsigned usable_processors() override { return usable_processor_count(); }
  void stop_handling_signals() override { signals_.reset(); }
  void stop_process(int signal_number) override { stop_by_signal(signal_number); }
  [[noreturn]] void end_by_signal(int signal_number) override {
    morvik::end_by_signal(signal_number);
  }

 private:
  std::optional<SignalHandlers> signals_;
  int root_;
  EventFdWaker event_fd_waker_;  // made before any file is opened
};

}  // namespace

std::unique_ptr<Host> make_host(RunEvents& events) { return std::make_unique<LinuxHost>(events); }

}  // namespace morvik
