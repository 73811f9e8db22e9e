#include "app/program.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

#include "app/driver.h"
#include "app/prompts.h"
#include "console/console.h"
#include "console/line_entry.h"
#include "console/screen_model.h"
#include "files/channels.h"
#include "platform/device_control.h"
#include "platform/fd_sink.h"
#include "platform/file_system.h"
#include "platform/keyboard_reader.h"
#include "platform/printer.h"
#include "platform/signals.h"
#include "platform/stdin_byte_source.h"
#include "platform/terminal.h"
#include "platform/wakeup.h"
#include "runtime/end_of_run.h"
#include "runtime/run_control.h"
#include "runtime/run_end.h"

namespace morvik {

namespace {

// Everything one run uses, set up from the process's standard streams and working folder.
class Program : public RunEnvironment {
 public:
  explicit Program(RunControl& control)
      // O_PATH: a folder that may be searched but not listed still gives its files.
      : control_(control), root_(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

  ~Program() override {
    control_.events().set_waker(nullptr);
    control_.set_stop_handlers(nullptr, nullptr);
    control_.set_echo_switch_handler(nullptr);
    control_.set_resize_handler(nullptr);
    if (root_ >= 0) ::close(root_);
  }

  // Sets up the console, the keyboard and the files. A failure here, lack of memory or of a
  // thread for the keyboard, is a run-time error like any other: reported, and the terminal
  // given back by the end of the run.
  void start() {
    try {
      set_up();
    } catch (const std::bad_alloc&) {
      raise_error(ErrorNumber::out_of_memory);
    } catch (const std::system_error& error) {
      raise_error(error_of(error.code()));
    }
  }

  void run_driver_steps() {
    run_driver(*console_, *channels_, *prompts_, control_);
    // The user has seen the closing pause: the run ends normally, with status 0.
    normal_end();
  }

  void close_all() override {
    if (channels_) channels_->close_all();
  }
  void write_standard_output(std::string_view text) override {
    if (console_) {
      console_->write_standard_output(text);
    } else {
      FdSink(1).write(text);  // the start failed before the console was there
    }
  }
  void end_screen_line() override {
    if (screen_ != nullptr && screen_->cursor_column() != 1) {
      screen_->line_end();
      screen_->flush();
    }
  }
  void discard_typed_ahead() override {
    if (keys_) keys_->discard();
  }
  // Without the keyboard monitor (its start failed) no key can be awaited.
  bool console_dialogue() const override {
    return stdin_is_terminal_ && stdout_is_terminal_ && keys_ != nullptr;
  }
  void wait_for_key_press() override {
    if (keys_) {
      keys_->wait_for_key_press([this] {
        control_.act_on_stop_and_continue();
        control_.act_on_resize();
        return control_.pending_termination() != 0;
      });
    }
  }
  void short_delay() override { std::this_thread::sleep_for(std::chrono::milliseconds(250)); }
  void restore() override {
    control_.set_resize_handler(nullptr);  // the terminal is given back: nothing is drawn any more
    if (console_) {
      console_->close_printer();
      console_->flush();
    }
    if (keys_) keys_->stop();
    if (terminal_) terminal_->restore();
  }

 private:
  void set_up() {
    file_system_ = make_host_file_system(root_, wakeup_);
    devices_ = make_host_device_control();
    channels_ = std::make_unique<Channels>(*file_system_, *devices_, control_);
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
    if (!stdout_is_terminal_) redirected_ = std::make_unique<FdSink>(1);
    console_ = std::make_unique<Console>(screen_.get(), redirected_.get());
    // A cooked terminal on both streams shows each typed answer and its Enter itself.
    console_->set_answers_shown_by_terminal(stdin_tty && stdout_tty && !terminal_);
    if (stdin_is_terminal_) {
      terminal_->enter_raw_mode();
      keys_ = std::make_unique<KeyboardReader>(0, control_.events());
    } else {
      bytes_ = std::make_unique<StdinByteSource>(0);
    }
    // Ctrl+P switches the printer echo at the next break test.
    console_->set_printer_factory([] { return start_printer(); });
    control_.set_echo_switch_handler([this] { console_->switch_printer_echo(); });
    control_.set_stop_handlers([this](int sig, bool by_terminal) { stop(sig, by_terminal); },
                               [this] { resume(); });
    // A new window size is taken at the next break test or key wait: the terminal reports it,
    // the screen takes it and draws itself anew.
    if (screen_) {
      control_.set_resize_handler([this] {
        terminal_->update_size();
        screen_->resize(terminal_->columns(), terminal_->rows());
      });
    }
    // Keys and signals also end the waits of file reads and writes on pipes and terminals.
    control_.events().set_waker(&wakeup_);
    entry_ = std::make_unique<LineEntry>(*console_, control_, keys_.get(), bytes_.get());
    prompts_ = std::make_unique<SettingPrompts>(*console_, *entry_);
  }

  // The error number for a failure of the system at the start.
  static ErrorNumber error_of(const std::error_code& code) {
    switch (code.value()) {
      case EMFILE:
      case ENFILE:
        return ErrorNumber::too_many_files;
      case EPERM:
      case EACCES:
        return ErrorNumber::permission_denied;
      default:
        return ErrorNumber::out_of_memory;  // no thread or no memory for one (EAGAIN, ENOMEM)
    }
  }

  // SIGTSTP, SIGTTIN or SIGTTOU: the terminal given back as at the end, the process stopped,
  // and once it is continued the terminal taken again. One that the terminal raised while the
  // process was in the background is stale once it is in the foreground (it can be delivered
  // after the continue): then nothing is done.
  void stop(int signal_number, bool by_terminal) {
    if (by_terminal && terminal_ && !terminal_->in_background()) return;
    if (console_) console_->flush();
    if (terminal_) terminal_->give_back();
    stop_by_signal(signal_number);
    resume();
  }

  // Raw mode again, the painter's modes and the whole screen from the model, the cursor with
  // its shape. A process continued in the background stops once more before it takes the
  // terminal, as any background job that uses it (unless the caller ignored SIGTTOU).
  void resume() {
    if (!terminal_) return;
    if (terminal_->in_background() && signal_handled(SIGTTOU)) {
      terminal_->give_back();
      stop_by_signal(SIGTTOU);
    }
    terminal_->take_back();
    if (screen_) screen_->repaint();
  }

  RunControl& control_;
  bool stdin_is_terminal_ = false;
  bool stdout_is_terminal_ = false;
  int root_;
  Wakeup wakeup_;  // made before any file is opened; the events let go of it in ~Program
  std::unique_ptr<FileSystem> file_system_;
  std::unique_ptr<DeviceControl> devices_;
  std::unique_ptr<Channels> channels_;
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
  // The run's one control: the signal handlers and the keyboard monitor set its events, the
  // driver, the extraction, the channels and line entry run its break test.
  RunControl control;
  {
    SignalHandlers signals(control.events());
    try {
      Program program(control);
      outcome = run_to_end(program, [&] {
        program.start();
        program.run_driver_steps();
      });
    } catch (const std::bad_alloc&) {
      // Not even the report could be made; the terminal was given back as the program went.
      static constexpr std::string_view message = "\r\nOut of memory\r\n";
      [[maybe_unused]] ssize_t n = ::write(1, message.data(), message.size());
      return 255;
    }
  }
  // A signal that came during the end itself, in the final key wait, still ends the process.
  if (outcome.end_signal == 0) outcome.end_signal = control.pending_termination();
  if (outcome.end_signal != 0) end_by_signal(outcome.end_signal);
  return outcome.exit_status;
}

}  // namespace morvik
