#include "app/program.h"

#include <chrono>
#include <cstdio>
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
#include "platform/host.h"
#include "platform/run_events.h"
#include "platform/start_failure.h"
#include "runtime/end_of_run.h"
#include "runtime/memory_reserve.h"
#include "runtime/run_control.h"
#include "runtime/run_end.h"

namespace morvik {

namespace {

// Everything one run uses, set up from the host's standard streams and starting folder.
class Program : public RunEnvironment {
 public:
  Program(Host& host, RunControl& control, std::chrono::milliseconds key_wait_delay)
      : host_(host), control_(control), key_wait_delay_(key_wait_delay) {}

  ~Program() override {
    control_.events().set_waker(nullptr);
    control_.set_stop_handlers(nullptr, nullptr);
    disconnect_printer_echo(control_);
    control_.set_child_ended_handler(nullptr);
    control_.set_resize_handler(nullptr);
  }

  // Sets up the console, the keyboard and the files. A failure here, lack of memory or of a
  // thread for the keyboard, is a run-time error like any other: reported, and the terminal
  // given back by the end of the run.
  void start() {
    try {
      set_up();
    } catch (const std::bad_alloc&) {
      raise_error(ErrorNumber::out_of_memory);
    } catch (const StartError& error) {
      raise_error(error_of(error.failure()));
    } catch (const std::system_error&) {
      raise_error(ErrorNumber::out_of_memory);  // what the system could not give, as for a thread
    }
  }

  void run_driver_steps() {
    run_driver(*console_, *channels_, *prompts_, control_, host_.usable_processors());
    // The user has seen the closing pause: the run ends normally, with status 0.
    normal_end();
  }

  void close_all() override {
    if (channels_) channels_->close_all();
  }
  // Switching the echo off only ends its job's input; here the jobs get a few seconds to end,
  // so that a printer that failed is still reported.
  void finish_print_jobs() override {
    if (console_) console_->close_printer();
    await_print_jobs(
        control_, [this] { return host_.print_jobs(); }, std::chrono::seconds(5));
  }
  void write_standard_output(std::string_view text) override {
    if (console_) {
      console_->write_standard_output(text);
    } else {
      host_.write_standard_output_now(text);  // the start failed before the console was there
    }
  }
  // On the terminal's screen through its model, which draws without allocating: the model
  // then knows where the text left the cursor, and what follows (the key wait's line) comes
  // below it. Elsewhere, and once the terminal is given back, straight to standard output.
  void write_standard_output_now(std::string_view text) noexcept override {
    if (screen_ != nullptr && console_ && stdout_is_terminal_ && !terminal_given_back_) {
      try {
        console_->write_standard_output(text);
        return;
      } catch (...) {
      }
    }
    host_.write_standard_output_now(text);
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
  void short_delay() override { std::this_thread::sleep_for(key_wait_delay_); }
  // Each step is tried once more with the memory reserve given back when memory runs out in
  // it, and the terminal is given back even when the screen's last drawing could not be sent.
  void restore() override {
    control_.set_resize_handler(nullptr);  // the terminal is given back: nothing is drawn any more
    bool short_of_memory = false;
    auto step = [&short_of_memory](auto&& action) {
      for (int tries = 0; tries < 2; ++tries) {
        try {
          action();
          return;
        } catch (const std::bad_alloc&) {
          MemoryReserve::give_back_all();
        }
      }
      short_of_memory = true;
    };
    if (console_) {
      step([this] {
        console_->close_printer();
        console_->flush();
      });
    }
    if (keys_) keys_->stop();
    terminal_given_back_ = true;
    if (terminal_) step([this] { terminal_->restore(); });
    if (short_of_memory) throw std::bad_alloc();
  }

 private:
  void set_up() {
    file_system_ = host_.root_file_system();
    devices_ = host_.device_control();
    channels_ = std::make_unique<Channels>(*file_system_, *devices_, control_);
    // The screen is the host's console session when there is one. A console that cannot be
    // drawn on (TERM=dumb) is used like redirected streams: plain bytes out, answers read as
    // lines in the console's own cooked mode, Ctrl+C reaching the tool as a signal.
    terminal_ = host_.console_session();
    const bool stdin_tty = host_.stdin_is_console();
    const bool stdout_tty = host_.stdout_is_console();
    stdin_is_terminal_ = stdin_tty && terminal_;
    stdout_is_terminal_ = stdout_tty && terminal_;
    if (terminal_) {
      screen_ = std::make_unique<ScreenModel>(terminal_->columns(), terminal_->rows(),
                                              &terminal_->painter());
      terminal_->start();
    }
    if (!stdout_is_terminal_) redirected_ = host_.standard_output();
    console_ = std::make_unique<Console>(screen_.get(), redirected_.get());
    // A cooked terminal on both streams shows each typed answer and its Enter itself.
    console_->set_answers_shown_by_terminal(stdin_tty && stdout_tty && !terminal_);
    if (stdin_is_terminal_) {
      keys_ = terminal_->start_keyboard(control_.events());
    } else {
      bytes_ = host_.standard_input();
    }
    // Ctrl+P switches the printer echo at the next break test.
    connect_printer_echo(*console_, control_, host_);
    // A print job that has ended badly is a failed printer, told as soon as it is known.
    control_.set_child_ended_handler([this] {
      if (host_.print_jobs().failed) raise_error(ErrorNumber::device_io_error);
    });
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
    control_.events().set_waker(host_.file_waits_waker());
    entry_ = std::make_unique<LineEntry>(*console_, control_, keys_.get(), bytes_.get());
    prompts_ = std::make_unique<SettingPrompts>(*console_, *entry_);
  }

  // The error number for a failure of the system at the start.
  static ErrorNumber error_of(StartFailure failure) {
    switch (failure) {
      case StartFailure::too_many_files: return ErrorNumber::too_many_files;
      case StartFailure::access_denied: return ErrorNumber::permission_denied;
      case StartFailure::no_resources: break;
    }
    return ErrorNumber::out_of_memory;  // no thread or no memory for one
  }

  // SIGTSTP, SIGTTIN or SIGTTOU: the terminal given back as at the end, the process stopped,
  // and once it is continued the terminal taken again. One that the terminal raised while the
  // process was in the background raises nothing itself: the terminal is given back and taken
  // again, and the taking stops the process for as long as it is in the background, decided by
  // the system at that moment (a stop decided here could come after a fg). Such a request is
  // stale once the process is in the foreground (it can be delivered after the continue): then
  // nothing is done.
  void stop(int signal_number, bool by_terminal) {
    if (by_terminal && terminal_ && !terminal_->in_background()) return;
    if (console_) console_->flush();
    if (terminal_) terminal_->give_back();
    // Without a session (a terminal read as plain bytes) nothing takes the terminal again.
    if (!by_terminal || !terminal_) host_.stop_process(signal_number);
    resume();
  }

  // Raw mode again, the painter's modes and the whole screen from the model, the cursor with
  // its shape (the session stops once more first while the process is in the background).
  void resume() {
    if (!terminal_) return;
    terminal_->take_back();
    if (screen_) screen_->repaint();
  }

  Host& host_;
  RunControl& control_;
  const std::chrono::milliseconds key_wait_delay_;
  bool stdin_is_terminal_ = false;
  bool stdout_is_terminal_ = false;
  bool terminal_given_back_ = false;  // by the end: nothing is drawn on it any more
  std::unique_ptr<FileSystem> file_system_;
  std::unique_ptr<DeviceControl> devices_;
  std::unique_ptr<Channels> channels_;
  std::unique_ptr<ConsoleSession> terminal_;
  std::unique_ptr<ScreenModel> screen_;
  std::unique_ptr<KeyboardMonitor> keys_;
  std::unique_ptr<ByteSink> redirected_;
  std::unique_ptr<ByteSource> bytes_;
  std::unique_ptr<Console> console_;
  std::unique_ptr<LineEntry> entry_;
  std::unique_ptr<SettingPrompts> prompts_;
};

}  // namespace

int report_no_memory_to_start() {
  write_error_report(RunError(ErrorNumber::out_of_memory, Place()), [](std::string_view part) {
    std::fwrite(part.data(), 1, part.size(), stdout);
  });
  std::fflush(stdout);
  return 255;
}

void connect_printer_echo(Console& console, RunControl& control, Host& host) {
  console.set_printer_factory([&host] { return host.start_printer(); });
  control.set_echo_switch_handler([&console] { console.switch_printer_echo(); });
}

void disconnect_printer_echo(RunControl& control) { control.set_echo_switch_handler(nullptr); }

int run_program(Host& host, RunControl& control, std::chrono::milliseconds key_wait_delay) {
  RunOutcome outcome;
  {
    Program program(host, control, key_wait_delay);
    outcome = run_to_end(program, [&] {
      program.start();
      program.run_driver_steps();
    });
    host.stop_handling_signals();
  }
  // A signal that came during the end itself, in the final key wait, still ends the process.
  if (outcome.end_signal == 0) outcome.end_signal = control.pending_termination();
  if (outcome.end_signal != 0) host.end_by_signal(outcome.end_signal);
  return outcome.exit_status;
}

}  // namespace morvik
