// The signals a run answers. At the start each signal's inherited disposition is looked at: a
// signal the caller ignores (nohup, trap '' INT) stays ignored, and a handler is put in place
// only where the default action was in force. The handlers only set the run's events,
// which the program acts on in its own flow:
// - SIGINT requests the break;
// - every other signal whose default action ends the process (SIGTERM, SIGHUP, SIGQUIT,
//   SIGUSR1, SIGALRM, SIGXCPU, the real-time signals, ...) requests the orderly end, after
//   which the process ends by that signal;
// - SIGTSTP, SIGTTIN and SIGTTOU request a stop, SIGCONT tells of a continue.
// - SIGWINCH records that the window changed size.
// - SIGCHLD records that a child (a print job) ended; ignored by the caller, the system reaps
//   the children itself and how they ended is not known.
// SIGSEGV, SIGBUS, SIGABRT, SIGFPE and SIGILL (and SIGTRAP and SIGSYS raised by the system
// rather than sent) cannot wait for the program: their handler gives the terminal back at once
// with async-signal-safe calls and the process dies by the signal. SIGPIPE and SIGXFSZ are
// ignored for the whole run, so a closed output or the file-size limit gives an error instead
// of killing it.
#pragma once

namespace morvik {

class RunEvents;

class SignalHandlers {
 public:
  // Puts the handlers in place; they set events until this is destroyed. One at a time.
  explicit SignalHandlers(RunEvents& events);
  ~SignalHandlers();  // restores the former dispositions
  SignalHandlers(const SignalHandlers&) = delete;
  SignalHandlers& operator=(const SignalHandlers&) = delete;
};

// Stops the process by a stop signal with its default action and returns once it is continued
// (at once in an orphaned process group, where the system does not stop it). The signal's
// disposition is put back afterwards.
void stop_by_signal(int signal_number);

// Whether the run answers this signal with its own handler (the caller did not ignore it).
bool signal_handled(int signal_number);

// Ends the process by the signal, with its default action (after the run's orderly end).
[[noreturn]] void end_by_signal(int signal_number);

}  // namespace morvik
