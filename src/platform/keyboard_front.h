// The keyboard monitor of a console session as both systems have it: the monitor logic of
// keyboard_queue.h, and the thread that reads the system's keys into it. A front (the
// terminal's reader on Linux, the console's on Windows) only reads: read_keys() runs on the
// thread, hands each key press to queue() and returns when the input ended or once
// wake_reader() was called.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <thread>

#include "platform/key_source.h"
#include "platform/keyboard_queue.h"
#include "platform/run_events.h"

namespace morvik {

class KeyboardFront : public KeyboardMonitor {
 public:
  static constexpr std::size_t max_type_ahead = KeyboardQueue::max_type_ahead;

  KeyboardFront(const KeyboardFront&) = delete;
  KeyboardFront& operator=(const KeyboardFront&) = delete;

  // Wakes the reader and joins its thread; the type-ahead stays. Safe to call more than once;
  // the front's destructor calls it while what the reader uses is still there.
  void stop() override;

  std::optional<Keystroke> take() override { return queue_.take(); }
  // Also returns early when this monitor has just set a keyboard event.
  bool wait(std::chrono::milliseconds timeout) override { return queue_.wait(timeout); }
  void discard() override { queue_.discard(); }
  // The final key wait: drops the type-ahead, waits for one key press of any kind (the monitor
  // keys included, and not acted on), then drops what is left. False when the input ended, the
  // front stopped or cancelled() (asked every 100 ms) said so.
  bool wait_for_key_press(const std::function<bool()>& cancelled = {}) override {
    return queue_.wait_for_key_press(cancelled);
  }
  // Whether the system's input has ended (end of file, a failing handle).
  bool ended() const { return queue_.ended(); }
  End end() const override { return queue_.end(); }

 protected:
  // A front counts its input in units of the system's own (the terminal's bytes, the console's
  // input records): it tells the queue of each read and hand-over (KeyboardQueue::begin_read
  // and the rest), and input_waiting() how many units the system holds that it has not read
  // yet. bell is called on the reader's thread for a typed character the code page lacks.
  struct CountsInput {};
  KeyboardFront(RunEvents& events, KeyboardQueue::Bell bell, CountsInput);
  ~KeyboardFront() override;

  // Starts the thread, at the end of the front's constructor. Throws StartError when no thread
  // can be had.
  void start_reading();
  KeyboardQueue& queue() { return queue_; }

  // Reads the system's keys until the input ends or wake_reader() is called.
  virtual void read_keys() = 0;
  // Makes read_keys() return soon; called on the program's thread.
  virtual void wake_reader() = 0;
  virtual std::size_t input_waiting() const = 0;

 private:
  KeyboardQueue queue_;
  std::thread thread_;
};

}  // namespace morvik
