#include "platform/keyboard_queue.h"

#include <new>
#include <utility>

#include "keyboard/keys.h"
#include "keyboard/scan_codes.h"

namespace morvik {

namespace {

constexpr std::uint8_t ctrl_p = keys::ctrl('P'), ctrl_s = keys::ctrl('S');

// The keystroke the keyboard stores for Ctrl+Break.
constexpr Keystroke break_keystroke{0, 0};

// What the monitor does with a typed keystroke that it acts on; every other one is typed and
// ends a pause.
enum class Action {
  type_and_break,      // queued, then the break requested
  pause,               // the pause requested, not typed
  echo_switch,         // the printer echo switched, not typed
  type_through_pause,  // typed, also while paused, and the pause goes on
};

struct Row {
  Keystroke key;
  Action action;
};

constexpr std::uint8_t insert_with(int modifiers) {
  return pc_scan::scan_of(pc_scan::Key::insert, modifiers);
}

constexpr Row keystroke_rows[] = {
    {{keys::ctrl_c, 0}, Action::type_and_break},
    {{ctrl_s, 0}, Action::pause},
    {{ctrl_p, 0}, Action::echo_switch},
    // Insert, a toggle on the PC keyboard like the lock keys, neither ends a pause nor is
    // swallowed by it: it is typed through, with Shift, Ctrl or Alt held too.
    {{0, insert_with(0)}, Action::type_through_pause},
    {{0, insert_with(pc_scan::shift)}, Action::type_through_pause},
    {{0, insert_with(pc_scan::ctrl)}, Action::type_through_pause},
    {{0, insert_with(pc_scan::alt)}, Action::type_through_pause},
};

std::optional<Action> action_of(const KeyPress& press) {
  if (press.kind != KeyPress::Kind::keystroke) return std::nullopt;
  for (const Row& row : keystroke_rows) {
    if (row.key == press.key) return row.action;
  }
  return std::nullopt;
}

}  // namespace

KeyboardQueue::KeyboardQueue(RunEvents& events, Bell bell, std::function<bool()> input_pending)
    : run_events_(events), bell_(std::move(bell)), input_pending_(std::move(input_pending)) {}

KeyboardQueue::KeyboardQueue(RunEvents& events, Bell bell, CountedInput counted)
    : run_events_(events),
      bell_(std::move(bell)),
      input_waiting_(std::move(counted.input_waiting)) {}

void KeyboardQueue::set_busy(bool busy) {
  std::lock_guard lock(mutex_);
  busy_ = busy;
  changed_.notify_all();
}

void KeyboardQueue::begin_read() {
  std::lock_guard lock(mutex_);
  reading_ = true;
  busy_ = true;
}

void KeyboardQueue::end_read(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  reading_ = false;
  busy_ = true;
  bytes_read_ += bytes;
  changed_.notify_all();
}

void KeyboardQueue::handed_over(Held held) {
  std::lock_guard lock(mutex_);
  bytes_handed_ = bytes_read_;
  held_ = held;
  busy_ = held != Held::nothing;
  ++hand_overs_;
  changed_.notify_all();
}

bool KeyboardQueue::drop_held_character() {
  std::lock_guard lock(mutex_);
  return std::exchange(drop_held_, false);
}

void KeyboardQueue::push(Keystroke key) {
  if (keys_.size() >= max_type_ahead) return;
  try {
    keys_.push_back(key);
  } catch (const std::bad_alloc&) {
    // No memory for one more key: it is lost, as a key past the full type-ahead is.
  }
}

void KeyboardQueue::handle(const KeyPress& press) {
  using Kind = KeyPress::Kind;
  const std::optional<Action> action = action_of(press);
  bool ring = false;
  {
    std::lock_guard lock(mutex_);
    if (key_press_mode_) {
      // Any press counts; what it is does not matter, as it is dropped. It is not queued, so
      // that the wait ends even when there is no memory for one more key.
      key_pressed_ = true;
    } else if (pausing_) {
      if (press.kind == Kind::pause_key) {
        // Already paused.
      } else if (action == Action::type_through_pause) {
        push(press.key);
      } else {
        // The key ends the pause and is swallowed.
        pausing_ = false;
        run_events_.end_pause();
        count_event();
      }
    } else {
      switch (press.kind) {
        case Kind::bell: ring = true; break;
        case Kind::break_key:
          push(break_keystroke);  // first the keystroke, so line entry finds it when it wakes
          run_events_.request_break();
          count_event();
          break;
        case Kind::pause_key:
          pausing_ = true;
          run_events_.request_pause();
          count_event();
          break;
        case Kind::echo_key:
          push(press.key);
          run_events_.request_echo_switch();
          count_event();
          break;
        case Kind::keystroke:
          if (action == Action::type_and_break) {
            push(press.key);
            run_events_.request_break();
            count_event();
          } else if (action == Action::pause) {
            pausing_ = true;
            run_events_.request_pause();
            count_event();
          } else if (action == Action::echo_switch) {
            run_events_.request_echo_switch();
            count_event();
          } else {
            push(press.key);
          }
          break;
      }
    }
    changed_.notify_all();
  }
  if (ring && bell_) bell_();
}

void KeyboardQueue::mark_ended() {
  std::lock_guard lock(mutex_);
  ended_ = true;
  changed_.notify_all();
}

void KeyboardQueue::mark_out_of_memory() {
  std::lock_guard lock(mutex_);
  out_of_memory_ = true;
  ended_ = true;
  changed_.notify_all();
}

void KeyboardQueue::mark_stopped() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  changed_.notify_all();
}

void KeyboardQueue::catch_up(std::unique_lock<std::mutex>& lock, bool all) {
  if (input_waiting_) {
    catch_up_counted(lock, all);
    return;
  }
  // Input the system already holds was typed before now: it counts as waiting keys once the
  // front has read and turned it into keys, which takes it a moment, or longer on a busy
  // machine; the wait has a bound in case the front cannot run at all. A take needs the first
  // of those keys only; dropping the type-ahead needs all of them, or the rest would come in
  // after it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  auto caught_up = [&] { return !all && !keys_.empty(); };
  // input_pending_ is asked under the lock: it only looks at the system's input.
  while (!caught_up() && !stopped_ && !ended_ && (busy_ || (input_pending_ && input_pending_()))) {
    if (changed_.wait_until(lock,
                            std::min(deadline, std::chrono::steady_clock::now() +
                                                   std::chrono::milliseconds(2)),
                            caught_up) ||
        std::chrono::steady_clock::now() >= deadline) {
      break;
    }
  }
}

void KeyboardQueue::catch_up_counted(std::unique_lock<std::mutex>& lock, bool all) {
  // What was typed before now is what the front has read so far and what the system still
  // holds. Between its read and telling of it the front holds bytes that neither counts, so
  // that moment is waited out first; it is short, as a read of waiting input does not block.
  auto gone = [&] { return stopped_ || ended_; };
  auto caught_up = [&] { return !all && !keys_.empty(); };
  changed_.wait(lock, [&] { return !reading_ || gone() || caught_up(); });
  if (gone() || caught_up()) return;
  // input_waiting_ is asked under the lock: it only looks at the system's input.
  const std::uint64_t typed = bytes_read_ + input_waiting_();
  changed_.wait(lock, [&] { return bytes_handed_ >= typed || gone() || caught_up(); });
  if (gone() || caught_up() || held_ == Held::nothing) return;
  // A character still being typed becomes a key only with its rest, which may never come: a
  // take does not wait for it, and a discard drops it (its first bytes were typed before the
  // discard), telling the front to forget what it holds of it.
  if (held_ == Held::character) {
    if (all) {
      drop_held_ = true;
      held_ = Held::nothing;
    }
    return;
  }
  // An unfinished sequence is held: its end, or the wait for it running out, is the front's
  // next hand-over, which comes whatever is typed meanwhile.
  const std::uint64_t seen = hand_overs_;
  changed_.wait(lock, [&] {
    return hand_overs_ != seen || held_ == Held::nothing || gone() || caught_up();
  });
}

std::optional<Keystroke> KeyboardQueue::take() {
  std::unique_lock lock(mutex_);
  if (keys_.empty()) catch_up(lock, false);
  if (keys_.empty()) return std::nullopt;
  Keystroke key = keys_.front();
  keys_.pop_front();
  return key;
}

bool KeyboardQueue::wait(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  const unsigned long seen = events_;
  changed_.wait_for(lock, timeout, [&] { return !keys_.empty() || events_ != seen || stopped_; });
  return !keys_.empty();
}

void KeyboardQueue::discard() {
  std::unique_lock lock(mutex_);
  catch_up(lock, true);
  keys_.clear();
}

bool KeyboardQueue::wait_for_key_press(const std::function<bool()>& cancelled) {
  std::unique_lock lock(mutex_);
  catch_up(lock, true);
  keys_.clear();
  key_press_mode_ = true;
  key_pressed_ = false;
  for (;;) {
    if (changed_.wait_for(lock, std::chrono::milliseconds(100),
                          [&] { return key_pressed_ || ended_ || stopped_; })) {
      break;
    }
    if (cancelled) {
      lock.unlock();
      const bool stop = cancelled();
      lock.lock();
      if (stop) break;
    }
  }
  const bool pressed = key_pressed_;
  keys_.clear();
  key_press_mode_ = false;
  key_pressed_ = false;
  return pressed;
}

bool KeyboardQueue::ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

KeySource::End KeyboardQueue::end() const {
  std::lock_guard lock(mutex_);
  if (!ended_) return KeySource::End::none;
  return out_of_memory_ ? KeySource::End::out_of_memory : KeySource::End::input_ended;
}

}  // namespace morvik
