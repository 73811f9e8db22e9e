#include "platform/signals.h"

#include <csignal>
#include <cstdlib>
#include <unistd.h>

#include "runtime/keyboard_events.h"

namespace morvik {

namespace {

constexpr int handled[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGWINCH};
struct sigaction former[sizeof handled / sizeof handled[0]];

// The window changed size: the program's thread takes the new size at its next chance.
void on_window_change(int) { keyboard_events().request_resize(); }

void on_signal(int signal_number) {
  if (signal_number == SIGINT) {
    keyboard_events().request_break();
  } else {
    keyboard_events().request_termination(signal_number);
  }
}

}  // namespace

SignalHandlers::SignalHandlers() {
  for (std::size_t i = 0; i < std::size(handled); ++i) {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocking read of standard input returns so the signal is acted on.
    action.sa_flags = 0;
    action.sa_handler = handled[i] == SIGPIPE    ? SIG_IGN
                        : handled[i] == SIGWINCH ? on_window_change
                                                 : on_signal;
    sigaction(handled[i], &action, &former[i]);
  }
}

SignalHandlers::~SignalHandlers() {
  for (std::size_t i = 0; i < std::size(handled); ++i) sigaction(handled[i], &former[i], nullptr);
}

void end_by_signal(int signal_number) {
  std::signal(signal_number, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal_number);
  _exit(128 + signal_number);
}

}  // namespace morvik
