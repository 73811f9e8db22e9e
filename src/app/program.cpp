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
#include "console/screen_model.h"
#include "files/channels.h"
#include "platform/fd_sink.h"
#include "platform/file_system.h"
#include "platform/keyboard_reader.h"
#include "platform/printer.h"
#include "platform/signals.h"
#include "platform/stdin_byte_source.h"
#include "platform/terminal.h"
#include "platform/wakeup.h"
#include "runtime/end_of_run.h"
#include "runtime/keyboard_events.h"
#include "runtime/run_end.h"

namespace morvik {

namespace {

// Everything one run uses, set up from the process's standard streams and working folder.
class Program : public RunEnvironment {
 public:
  Program()
      // O_PATH: a folder that may be searched but not listed still gives its files.
      : root_(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)),
        file_system_(make_host_file_system(root_)),
        channels_(*file_system_) {
    // The screen is the terminal of standard output, or of standard input when only that is one.
    // A terminal whose entry cannot address the cursor or clear the screen (TERM=dumb) is used
    // like redirected streams: plain bytes out, answers read as lines in the terminal's own
    // cooked mode, Ctrl+C reaching the tool as SIGINT.
    if (int fd = Terminal::find_fd(); fd >= 0) {
      auto terminal = std::make_unique<Terminal>(fd);
      if (terminal->full_screen()) terminal_ = std::move(terminal);
    }
    const bool stdin_tty = isatty(0) == 1;
    const bool stdout_tty = isatty(1) == 1;
    stdin_is_terminal_ = stdin_tty && terminal_;
    stdout_is_terminal_ = stdout_tty && terminal_;
    if (terminal_) {
      screen_ = std::make_unique<ScreenModel>(terminal_->columns(), terminal_->rows(),
                                              &terminal_->painter());
      terminal_->start();
    }
    if (stdin_is_terminal_) {
      terminal_->enter_raw_mode();
      keys_ = std::make_unique<KeyboardReader>(0);
    } else {
      bytes_ = std::make_unique<StdinByteSource>(0);
    }
    if (!stdout_is_terminal_) redirected_ = std::make_unique<FdSink>(1);
    console_ = std::make_unique<Console>(screen_.get(), redirected_.get());
    // A cooked terminal on both streams shows each typed answer and its Enter itself.
    console_->set_answers_shown_by_terminal(stdin_tty && stdout_tty && !terminal_);
    // Ctrl+P switches the printer echo at the next break test.
    console_->set_printer_factory([] { return start_printer(); });
    set_echo_switch_handler([this] { console_->switch_printer_echo(); });
    // A new window size is taken at the next break test or key wait: the terminal reports it,
    // the screen takes it and draws itself anew.
    if (screen_) {
      set_resize_handler([this] {
        terminal_->update_size();
        screen_->resize(terminal_->columns(), terminal_->rows());
      });
    }
    // Keys and signals also end the waits of file reads and writes on pipes and terminals.
    keyboard_events().set_wake_hook(&wake_file_waits);
    entry_ = std::make_unique<LineEntry>(*console_, keys_.get(), bytes_.get());
    prompts_ = std::make_unique<SettingPrompts>(*console_, *entry_);
  }

  ~Program() override {
    keyboard_events().set_wake_hook(nullptr);
    set_echo_switch_handler(nullptr);
    set_resize_handler(nullptr);
    if (root_ >= 0) ::close(root_);
  }

  void run_driver_steps() {
    run_driver(*console_, channels_, *prompts_);
    // The user has seen the closing pause: the run ends normally, with status 0.
    normal_end();
  }

  void close_all() override { channels_.close_all(); }
  void write_standard_output(std::string_view text) override {
    console_->write_standard_output(text);
  }
  void discard_typed_ahead() override {
    if (keys_) keys_->discard();
  }
  bool console_dialogue() const override { return stdin_is_terminal_ && stdout_is_terminal_; }
  void wait_for_key_press() override {
    if (keys_) {
      keys_->wait_for_key_press([] {
        act_on_resize();
        return keyboard_events().pending_termination() != 0;
      });
    }
  }
  void short_delay() override { std::this_thread::sleep_for(std::chrono::milliseconds(250)); }
  void restore() override {
    set_resize_handler(nullptr);  // the terminal is given back: nothing is drawn any more
    console_->close_printer();
    console_->flush();
    if (keys_) keys_->stop();
    if (terminal_) terminal_->restore();
  }

 private:
  bool stdin_is_terminal_ = false;
  bool stdout_is_terminal_ = false;
  int root_;
  std::unique_ptr<FileSystem> file_system_;
  Channels channels_;
  std::unique_ptr<Terminal> terminal_;
  std::unique_ptr<ScreenModel> screen_;
  std::unique_ptr<KeyboardReader> keys_;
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
  // A signal that came during the end itself, in the final key wait, still ends the process.
  if (outcome.end_signal == 0) outcome.end_signal = keyboard_events().pending_termination();
  if (outcome.end_signal != 0) end_by_signal(outcome.end_signal);
  return outcome.exit_status;
}

}  // namespace morvik
