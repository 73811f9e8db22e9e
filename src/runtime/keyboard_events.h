// The break test and the keyboard events it acts on.
//
// The keyboard monitor (the terminal's reader thread) and the signal handlers only set the
// event flags below; the program's own thread reads and clears them in break_test(), which
// runs between the steps of the program's logic and while line entry waits for a key.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>

namespace morvik {

class KeyboardEvents {
 public:
  // Set by the monitor or a signal handler; async-signal-safe.
  void request_break() noexcept;
  void request_pause() noexcept;
  void end_pause() noexcept;
  void request_echo_switch() noexcept;
  void request_termination(int signal_number) noexcept;
  // The window changed size (SIGWINCH).
  void request_resize() noexcept;
  // A stop signal (SIGTSTP, SIGTTIN, SIGTTOU) asks the run to give the terminal back and stop;
  // by_terminal: the system raised it because a background process used the terminal (such a
  // request is stale once the process has the terminal again). SIGCONT tells that the process
  // was continued, after its own stop or another's SIGSTOP.
  void request_stop(int signal_number, bool by_terminal = false) noexcept;
  void request_continue() noexcept;

  bool paused() const noexcept { return paused_.load(); }
  // The signal that asked for the orderly end (SIGTERM, SIGHUP and the others whose default
  // action ends the process) when the program has not acted on it yet, else 0.
  int pending_termination() const noexcept { return termination_signal_.load(); }

  // Blocks until some event is set or the timeout passes. Used by waits of the program's
  // thread so that an event is acted on at once.
  void wait(std::chrono::milliseconds timeout);

  // Forgets every pending event and the pause (for tests and the start of a run).
  void reset() noexcept;

  // Wake-up of the waits that watch other things than these events (a read of a pipe): the
  // hook is called, from any thread or a signal handler, each time an event is set, and again
  // when the break test ends the run, so that such a wait ends at once then and during the
  // end of the run. It must be async-signal-safe; nullptr: none.
  using WakeHook = void (*)() noexcept;
  void set_wake_hook(WakeHook hook) noexcept { wake_hook_.store(hook); }

 private:
  friend void break_test();
  friend void act_on_resize();
  friend void act_on_stop_and_continue();
  void notify() noexcept;
  void call_wake_hook() noexcept {
    if (WakeHook hook = wake_hook_.load()) hook();
  }
  bool any_pending() const noexcept;

  std::atomic<bool> break_requested_{false};
  std::atomic<bool> pause_requested_{false};
  std::atomic<bool> pause_ended_{false};
  std::atomic<bool> echo_switch_requested_{false};
  std::atomic<int> termination_signal_{0};
  std::atomic<bool> resize_requested_{false};
  std::atomic<int> stop_signal_{0};
  std::atomic<bool> stop_by_terminal_{false};
  std::atomic<bool> continued_{false};
  std::atomic<bool> paused_{false};
  std::atomic<unsigned> generation_{0};
  std::atomic<WakeHook> wake_hook_{nullptr};
};

KeyboardEvents& keyboard_events();

// Called by the break test for each printer echo switch request; the console installs it.
void set_echo_switch_handler(std::function<void()> handler);

// Called on the program's thread after the window changed size; the console installs it.
void set_resize_handler(std::function<void()> handler);
// Runs the resize handler once if the window changed size since the last time. The break test
// does this; waits that run no break test (the final key wait) call it themselves.
void act_on_resize();

// Called for a pending stop request with its signal and whether the terminal raised it, and
// for a continue; the program installs them. The stop handler gives the terminal back, stops
// the process and takes the terminal again once continued; the continue handler takes the
// terminal again (after a SIGSTOP).
void set_stop_handlers(std::function<void(int, bool)> stop, std::function<void()> resume);

// Acts on a pending stop or continue request; never ends the run. The break test runs it, and
// so does any wait of the program's thread that cannot end the run (the final key wait).
void act_on_stop_and_continue();

// Acts on the pending events: stop and continue requests, a new window size, switches the printer echo, waits
// while paused, and ends the run with the break end (RunEnd::break_key) on a break, or with
// RunEnd::signal after a signal that asks for the orderly end. Returns when no break was
// requested.
void break_test();

}  // namespace morvik
