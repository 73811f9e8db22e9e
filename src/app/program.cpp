#include "app/program.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include "app/driver.h"
#include "app/prompts.h"
#include "console/console.h"
#include "console/line_entry.h"
#include "files/channels.h"
#include "platform/fd_sink.h"
#include "platform/file_system.h"
#include "platform/signals.h"
#include "platform/stdin_byte_source.h"
#include "runtime/end_of_run.h"
#include "runtime/keyboard_events.h"
#include "runtime/run_end.h"

namespace morvik {

namespace {

// Everything one run uses, set up from the process's standard streams and working folder.
class Program : public RunEnvironment {
 public:
  Program()
      : stdin_is_terminal_(isatty(0) == 1),
        stdout_is_terminal_(isatty(1) == 1),
        root_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
        file_system_(make_host_file_system(root_)),
        channels_(*file_system_) {
    if (!stdout_is_terminal_) redirected_ = std::make_unique<FdSink>(1);
    if (!stdin_is_terminal_) bytes_ = std::make_unique<StdinByteSource>(0);
    console_ = std::make_unique<Console>(nullptr, redirected_.get());
    entry_ = std::make_unique<LineEntry>(*console_, nullptr, bytes_.get());
    prompts_ = std::make_unique<SettingPrompts>(*console_, *entry_);
  }

  ~Program() override {
    if (root_ >= 0) ::close(root_);
  }

  void run_driver_steps() {
    run_driver(*console_, channels_, *prompts_);
    // 12. The normal end.
    normal_end();
  }

  void close_all() override { channels_.close_all(); }
  void write_standard_output(std::string_view text) override {
    console_->write_standard_output(text);
  }
  void discard_typed_ahead() override {}
  bool console_dialogue() const override { return stdin_is_terminal_ && stdout_is_terminal_; }
  void wait_for_key_press() override {}
  void short_delay() override { std::this_thread::sleep_for(std::chrono::milliseconds(250)); }
  void restore() override {
    console_->close_printer();
    console_->flush();
  }

 private:
  bool stdin_is_terminal_;
  bool stdout_is_terminal_;
  int root_;
  std::unique_ptr<FileSystem> file_system_;
  Channels channels_;
  std::unique_ptr<FdSink> redirected_;
  std::unique_ptr<StdinByteSource> bytes_;
  std::unique_ptr<Console> console_;
  std::unique_ptr<LineEntry> entry_;
  std::unique_ptr<SettingPrompts> prompts_;
};

}  // namespace

int run_program() {
  RunOutcome outcome;
  {
    SignalHandlers signals;
    Program program;
    outcome = run_to_end(program, [&] { program.run_driver_steps(); });
  }
  if (outcome.end_signal != 0) end_by_signal(outcome.end_signal);
  return outcome.exit_status;
}

}  // namespace morvik
