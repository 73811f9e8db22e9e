// The control of one run: the run events that the monitor and the signal handlers set,
// and what the program does with them at its break test, which runs between the steps of the
// program's logic and while line entry waits for a key. The program's entry makes one and
// hands it to everything that runs the break test.
#pragma once

#include <chrono>
#include <functional>

#include "platform/run_events.h"

namespace morvik {

class RunControl {
 public:
  RunControl() = default;
  RunControl(const RunControl&) = delete;
  RunControl& operator=(const RunControl&) = delete;

  // The flags the keyboard monitor and the signal handlers set.
  RunEvents& events() noexcept { return events_; }

  // Called by the break test for each printer echo switch request; the console's.
  void set_echo_switch_handler(std::function<void()> handler) {
    echo_switch_handler_ = std::move(handler);
  }
  // Called by the break test after a child process ended; the program's, which looks at its
  // print jobs and raises 57 for a failed one.
  void set_child_ended_handler(std::function<void()> handler) {
    child_ended_handler_ = std::move(handler);
  }
  // Called on the program's thread after the window changed size; the console's.
  void set_resize_handler(std::function<void()> handler) { resize_handler_ = std::move(handler); }
  // Called for a pending stop request with its signal and whether the terminal raised it, and
  // for a continue; the program's. The stop handler gives the terminal back, stops the process
  // and takes the terminal again once continued; the continue handler takes the terminal again
  // (after a SIGSTOP).
  void set_stop_handlers(std::function<void(int, bool)> stop, std::function<void()> resume) {
    stop_handler_ = std::move(stop);
    resume_handler_ = std::move(resume);
  }

  // Acts on the pending events: stop and continue requests, a new window size, switches the
  // printer echo, waits while paused, and ends the run with the break end (RunEnd::break_key)
  // on a break, or with RunEnd::signal after a signal that asks for the orderly end. Returns
  // when no break was requested. The common case, nothing pending, costs a few plain loads:
  // the extraction runs this for every few kilobytes of data.
  void break_test() {
    if (!events_.any_pending() && !paused_) return;
    act_on_events();
  }

  // Runs the resize handler once if the window changed size since the last time. The break
  // test does this; waits that run no break test (the final key wait) call it themselves.
  void act_on_resize();
  // Acts on a pending stop or continue request; never ends the run. The break test runs it,
  // and so does any wait of the program's thread that cannot end the run (the final key wait).
  void act_on_stop_and_continue();

  // A wait of the end of the run, where no break test runs any more: up to timeout for the
  // next event. A stop, a continue and a new window size are acted on; the echo and pause
  // keys are dropped, as the run is ending; a child's end is left to the caller's look. False
  // at once when a break (which is taken) or an ending signal (which stays pending for the
  // end, or ended the run at a break test) asks the end not to wait.
  bool wait_at_end(std::chrono::milliseconds timeout);

  bool paused() const noexcept { return paused_; }
  int pending_termination() const noexcept { return events_.pending_termination(); }

 private:
  void act_on_events();

  RunEvents events_;
  bool paused_ = false;  // only the program's thread reads and sets it
  // The signal with which the break test ended the run: the end's waits do not wait then.
  int ending_signal_ = 0;
  std::function<void()> echo_switch_handler_;
  std::function<void()> child_ended_handler_;
  std::function<void()> resize_handler_;
  std::function<void(int, bool)> stop_handler_;
  std::function<void()> resume_handler_;
};

}  // namespace morvik
