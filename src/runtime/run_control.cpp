#include "runtime/run_control.h"

#include "runtime/run_end.h"

namespace morvik {

void RunControl::act_on_stop_and_continue() {
  bool by_terminal = false;
  if (int sig = events_.take_stop(by_terminal); sig != 0 && stop_handler_) {
    // The stop handler takes the terminal again itself, so a continue that comes with it is
    // already done.
    stop_handler_(sig, by_terminal);
    events_.take_continue();
  }
  if (events_.take_continue() && resume_handler_) resume_handler_();
}

void RunControl::act_on_resize() {
  if (events_.take_resize() && resize_handler_) resize_handler_();
}

bool RunControl::wait_at_end(std::chrono::milliseconds timeout) {
  auto dropped = [this] {
    act_on_stop_and_continue();
    act_on_resize();
    events_.take_echo_switch();
    events_.take_pause_request();
    events_.take_pause_end();
    events_.take_child_ended();
  };
  auto ending = [this] {
    return ending_signal_ != 0 || events_.take_break() || events_.pending_termination() != 0;
  };
  dropped();
  if (ending()) return false;
  events_.wait(timeout);
  dropped();
  return !ending();
}

void RunControl::act_on_events() {
  for (;;) {
    act_on_stop_and_continue();
    act_on_resize();
    if (events_.take_echo_switch() && echo_switch_handler_) echo_switch_handler_();
    if (events_.take_child_ended() && child_ended_handler_) child_ended_handler_();
    if (events_.take_pause_request()) paused_ = true;
    if (events_.take_pause_end()) paused_ = false;
    if (int sig = events_.take_termination(); sig != 0) {
      paused_ = false;
      ending_signal_ = sig;
      events_.wake_waits();
      throw RunEnd{RunEnd::Kind::signal, sig};
    }
    if (events_.take_break()) {
      paused_ = false;
      events_.wake_waits();
      break_end();
    }
    if (!paused_) return;
    events_.wait(std::chrono::milliseconds(100));
  }
}

}  // namespace morvik
