// The signals a run answers: SIGINT requests a break; SIGTERM and SIGHUP request an orderly
// end, after which the process ends by that signal; SIGWINCH records that the window changed
// size. SIGPIPE is ignored so that a closed output gives an error instead of killing the run.
#pragma once

namespace morvik {

class SignalHandlers {
 public:
  SignalHandlers();   // puts the handlers in place
  ~SignalHandlers();  // restores the former ones
  SignalHandlers(const SignalHandlers&) = delete;
  SignalHandlers& operator=(const SignalHandlers&) = delete;
};

// Ends the process by the signal, with its default action (after the run's orderly end).
[[noreturn]] void end_by_signal(int signal_number);

}  // namespace morvik
