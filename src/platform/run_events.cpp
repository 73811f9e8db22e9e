#include "platform/run_events.h"

#include "platform/event_wait.h"

namespace morvik {

void RunEvents::notify() noexcept {
  generation_.fetch_add(1);
  wake_word_waiters(generation_);
  wake_waits();
}

void RunEvents::request_break() noexcept {
  break_requested_.store(true);
  notify();
}

void RunEvents::request_pause() noexcept {
  pause_requested_.store(true);
  notify();
}

void RunEvents::end_pause() noexcept {
  pause_ended_.store(true);
  notify();
}

void RunEvents::request_echo_switch() noexcept {
  echo_switch_requested_.store(true);
  notify();
}

void RunEvents::request_termination(int signal_number) noexcept {
  termination_signal_.store(signal_number);
  notify();
}

void RunEvents::request_resize() noexcept {
  resize_requested_.store(true);
  notify();
}

void RunEvents::request_stop(int signal_number, bool by_terminal) noexcept {
  stop_by_terminal_.store(by_terminal);
  stop_signal_.store(signal_number);
  notify();
}

void RunEvents::request_continue() noexcept {
  continued_.store(true);
  notify();
}

void RunEvents::note_child_ended() noexcept {
  child_ended_.store(true);
  notify();
}

int RunEvents::take_stop(bool& by_terminal) noexcept {
  const int sig = stop_signal_.exchange(0);
  by_terminal = sig != 0 && stop_by_terminal_.exchange(false);
  return sig;
}

void RunEvents::wait(std::chrono::milliseconds timeout) noexcept {
  const unsigned seen = generation_.load();
  if (any_pending()) return;
  wait_on_word(generation_, seen, timeout);
}

bool RunEvents::any_pending() const noexcept {
  constexpr auto relaxed = std::memory_order_relaxed;
  return break_requested_.load(relaxed) || pause_requested_.load(relaxed) ||
         pause_ended_.load(relaxed) || echo_switch_requested_.load(relaxed) ||
         termination_signal_.load(relaxed) != 0 || stop_signal_.load(relaxed) != 0 ||
         continued_.load(relaxed) || resize_requested_.load(relaxed) || child_ended_.load(relaxed);
}

void RunEvents::reset() noexcept {
  break_requested_ = false;
  pause_requested_ = false;
  pause_ended_ = false;
  echo_switch_requested_ = false;
  termination_signal_ = 0;
  resize_requested_ = false;
  stop_signal_ = 0;
  stop_by_terminal_ = false;
  continued_ = false;
  child_ended_ = false;
}

}  // namespace morvik
