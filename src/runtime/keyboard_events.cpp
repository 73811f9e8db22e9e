#include "runtime/keyboard_events.h"

#include <climits>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "runtime/run_end.h"

namespace morvik {

namespace {

std::function<void()>& echo_switch_handler() {
  static std::function<void()> handler;
  return handler;
}

std::function<void()>& resize_handler() {
  static std::function<void()> handler;
  return handler;
}

// The generation counter doubles as a futex word: a set event bumps it and wakes the waiter.
void futex_wake(std::atomic<unsigned>* word) {
  syscall(SYS_futex, reinterpret_cast<unsigned*>(word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr,
          nullptr, 0);
}

void futex_wait(std::atomic<unsigned>* word, unsigned expected, std::chrono::milliseconds timeout) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  ts.tv_nsec = static_cast<long>((timeout.count() % 1000) * 1000000);
  syscall(SYS_futex, reinterpret_cast<unsigned*>(word), FUTEX_WAIT_PRIVATE, expected, &ts, nullptr,
          0);
}

struct StopHandlers {
  std::function<void(int, bool)> stop;
  std::function<void()> resume;
};

StopHandlers& stop_handlers() {
  static StopHandlers handlers;
  return handlers;
}

}  // namespace

KeyboardEvents& keyboard_events() {
  static KeyboardEvents events;
  return events;
}

void set_echo_switch_handler(std::function<void()> handler) {
  echo_switch_handler() = std::move(handler);
}

void set_resize_handler(std::function<void()> handler) {
  resize_handler() = std::move(handler);
}

void set_stop_handlers(std::function<void(int, bool)> stop, std::function<void()> resume) {
  stop_handlers() = StopHandlers{std::move(stop), std::move(resume)};
}

void KeyboardEvents::notify() noexcept {
  generation_.fetch_add(1);
  futex_wake(&generation_);
  call_wake_hook();
}

void KeyboardEvents::request_break() noexcept {
  break_requested_.store(true);
  notify();
}

void KeyboardEvents::request_pause() noexcept {
  pause_requested_.store(true);
  notify();
}

void KeyboardEvents::end_pause() noexcept {
  pause_ended_.store(true);
  notify();
}

void KeyboardEvents::request_echo_switch() noexcept {
  echo_switch_requested_.store(true);
  notify();
}

void KeyboardEvents::request_termination(int signal_number) noexcept {
  termination_signal_.store(signal_number);
  notify();
}

void KeyboardEvents::request_resize() noexcept {
  resize_requested_.store(true);
  notify();
}

void KeyboardEvents::request_stop(int signal_number, bool by_terminal) noexcept {
  stop_by_terminal_.store(by_terminal);
  stop_signal_.store(signal_number);
  notify();
}

void KeyboardEvents::request_continue() noexcept {
  continued_.store(true);
  notify();
}

void KeyboardEvents::wait(std::chrono::milliseconds timeout) {
  unsigned seen = generation_.load();
  if (any_pending()) return;
  futex_wait(&generation_, seen, timeout);
}

bool KeyboardEvents::any_pending() const noexcept {
  constexpr auto relaxed = std::memory_order_relaxed;
  return break_requested_.load(relaxed) || pause_requested_.load(relaxed) ||
         pause_ended_.load(relaxed) || echo_switch_requested_.load(relaxed) ||
         termination_signal_.load(relaxed) != 0 || stop_signal_.load(relaxed) != 0 ||
         continued_.load(relaxed) || resize_requested_.load(relaxed);
}

void KeyboardEvents::reset() noexcept {
  break_requested_ = false;
  pause_requested_ = false;
  pause_ended_ = false;
  echo_switch_requested_ = false;
  termination_signal_ = 0;
  resize_requested_ = false;
  stop_signal_ = 0;
  stop_by_terminal_ = false;
  continued_ = false;
  paused_ = false;
}

void act_on_stop_and_continue() {
  KeyboardEvents& events = keyboard_events();
  StopHandlers& handlers = stop_handlers();
  if (int sig = events.stop_signal_.exchange(0); sig != 0) {
    // The stop handler takes the terminal again itself, so a continue that comes with it is
    // already done.
    const bool by_terminal = events.stop_by_terminal_.exchange(false);
    if (handlers.stop) {
      handlers.stop(sig, by_terminal);
      events.continued_ = false;
    }
  }
  if (events.continued_.exchange(false) && handlers.resume) handlers.resume();
}

void act_on_resize() {
  if (keyboard_events().resize_requested_.exchange(false) && resize_handler()) resize_handler()();
}

void break_test() {
  KeyboardEvents& events = keyboard_events();
  // The common case, nothing pending, costs a few plain loads: the extraction runs this for
  // every few kilobytes of data.
  if (!events.any_pending() && !events.paused_.load(std::memory_order_relaxed)) return;
  for (;;) {
    act_on_stop_and_continue();
    act_on_resize();
    if (events.echo_switch_requested_.exchange(false)) {
      if (echo_switch_handler()) echo_switch_handler()();
    }
    if (events.pause_requested_.exchange(false)) events.paused_ = true;
    if (events.pause_ended_.exchange(false)) events.paused_ = false;
    if (int sig = events.termination_signal_.exchange(0); sig != 0) {
      events.paused_ = false;
      events.call_wake_hook();
      throw RunEnd{RunEnd::Kind::signal, sig};
    }
    if (events.break_requested_.exchange(false)) {
      events.paused_ = false;
      events.call_wake_hook();
      break_end();
    }
    if (!events.paused_) return;
    events.wait(std::chrono::milliseconds(100));
  }
}

}  // namespace morvik
