// The console's control events a run answers, as the signals are on Linux: Ctrl+C and
// Ctrl+Break are the break (handed to the running console keyboard first, which takes them as
// its keys); closing the console, logging off and shutting down ask for the orderly end and wait
// for it within the session's end budget (session_end_budget.h), after which a run that has not
// ended has its result files cut back to their last whole lines and is ended as it stands. The
// end of a print job's worker is told to the run as a child's end is on Linux.
#pragma once

namespace morvik {

class RunEvents;

class SignalHandlers {
 public:
  // Puts the control handler in place, on behalf of the calling thread's run (the one a forced
  // end suspends); it sets events until this is destroyed. One at a time.
  explicit SignalHandlers(RunEvents& events);
  // Removes the handler; a handler waiting for the orderly end returns.
  ~SignalHandlers();
  SignalHandlers(const SignalHandlers&) = delete;
  SignalHandlers& operator=(const SignalHandlers&) = delete;

 private:
  bool handling_ = false;
};

// Asks for the orderly end and waits for it as at logoff or shutdown: for the window that
// answers the session's end once the spooler has brought in user32.
void end_session_in_order();

}  // namespace morvik
