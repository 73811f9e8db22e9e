// The run's events: plain flags that the keyboard monitor (the terminal's reader thread) and
// the signal handlers set, and that the program's own thread takes one by one at its break
// test (runtime/run_control.h decides what each one does). Setting one ends wait() and wakes
// the waker, so that waits on other things (a read of a pipe) end at once too.
#pragma once

#include <atomic>
#include <chrono>

#include "platform/waker.h"

namespace morvik {

class RunEvents {
 public:
  // ---- Set by the monitor or a signal handler; async-signal-safe.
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
  // A child process (a print job) has ended (SIGCHLD).
  void note_child_ended() noexcept;

  // ---- Taken by the program's thread: each take clears what it returns.
  bool take_break() noexcept { return break_requested_.exchange(false); }
  bool take_pause_request() noexcept { return pause_requested_.exchange(false); }
  bool take_pause_end() noexcept { return pause_ended_.exchange(false); }
  bool take_echo_switch() noexcept { return echo_switch_requested_.exchange(false); }
  bool take_resize() noexcept { return resize_requested_.exchange(false); }
  // The stop signal, 0 for none; by_terminal as given to request_stop.
  int take_stop(bool& by_terminal) noexcept;
  bool take_continue() noexcept { return continued_.exchange(false); }
  bool take_child_ended() noexcept { return child_ended_.exchange(false); }
  int take_termination() noexcept { return termination_signal_.exchange(0); }

  // The signal that asked for the orderly end (SIGTERM, SIGHUP and the others whose default
  // action ends the process) when the program has not taken it yet, else 0.
  int pending_termination() const noexcept { return termination_signal_.load(); }
  // Whether any event waits to be taken: a few plain loads.
  bool any_pending() const noexcept;

  // Blocks until some event is set or the timeout passes. Used by waits of the program's
  // thread so that an event is acted on at once.
  void wait(std::chrono::milliseconds timeout) noexcept;

  // Forgets every pending event.
  void reset() noexcept;

  // Wake-up of the waits that watch other things than these events (a read of a pipe): the
  // waker is woken, from any thread or a signal handler, each time an event is set, and by
  // wake_waits(). nullptr: none. Whoever sets one takes it back before it goes.
  void set_waker(const Waker* waker) noexcept { waker_.store(waker); }
  void wake_waits() const noexcept {
    if (const Waker* waker = waker_.load()) waker->wake();
  }

 private:
  void notify() noexcept;

  std::atomic<bool> break_requested_{false};
  std::atomic<bool> pause_requested_{false};
  std::atomic<bool> pause_ended_{false};
  std::atomic<bool> echo_switch_requested_{false};
  std::atomic<int> termination_signal_{0};
  std::atomic<bool> resize_requested_{false};
  std::atomic<int> stop_signal_{0};
  std::atomic<bool> stop_by_terminal_{false};
  std::atomic<bool> continued_{false};
  std::atomic<bool> child_ended_{false};
  // Bumped by every event: the word that wait() blocks on.
  std::atomic<unsigned> generation_{0};
  std::atomic<const Waker*> waker_{nullptr};
};

}  // namespace morvik
