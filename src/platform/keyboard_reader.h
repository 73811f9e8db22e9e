// The keyboard monitor: a thread that reads the terminal, decodes what it sends into
// keystrokes and keeps them as type-ahead for the program's thread. It acts on the monitor
// keys itself: Ctrl+C requests the break (after queueing the keystroke 3, which line entry
// handles while it waits), Ctrl+S the pause (any next key ends it and is swallowed), Ctrl+P
// the printer echo switch; Ctrl+S, Ctrl+P and the key ending a pause never become type-ahead.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/key_source.h"
#include "platform/key_decoder.h"
#include "platform/keyboard_events.h"

namespace morvik {

class KeyboardReader : public KeyboardMonitor {
 public:
  using Bell = std::function<void()>;
  static constexpr std::size_t max_type_ahead = 256;

  // Starts reading fd (a terminal in raw mode, or any readable fd in tests), setting the monitor
  // keys' requests in events. bell is called on
  // the reader thread for a typed character the code page does not have; without one a BEL is
  // written to fd. escape_wait: how long a lone Esc waits for the rest of a sequence. Throws
  // std::system_error when no thread, or no descriptor to stop it with, can be had.
  KeyboardReader(int fd, KeyboardEvents& events, Bell bell = {},
                 std::chrono::milliseconds escape_wait = std::chrono::milliseconds(30));
  ~KeyboardReader() override;
  KeyboardReader(const KeyboardReader&) = delete;
  KeyboardReader& operator=(const KeyboardReader&) = delete;

  // Stops and joins the thread; the type-ahead stays. Safe to call more than once.
  void stop() override;

  std::optional<Keystroke> take() override;
  // Also returns early when this monitor has just set a keyboard event.
  bool wait(std::chrono::milliseconds timeout) override;
  void discard() override;

  // The final key wait: drops the type-ahead, waits for one key press of any kind (the monitor
  // keys included, and not acted on), then drops what is left. False when the input ended, the
  // reader stopped or cancelled() (asked every 100 ms) said so.
  bool wait_for_key_press(const std::function<bool()>& cancelled = {}) override;

  // Whether the terminal's input has ended (end of file or a read error).
  bool ended() const;

 private:
  void run();
  void read_keys();
  void handle(const DecodedKey& key);
  void push(Keystroke key);
  // Whether the terminal holds bytes this thread has not read yet.
  bool input_pending() const;
  // Waits, briefly, until this thread has turned the bytes the terminal holds into keys.
  void catch_up(std::unique_lock<std::mutex>& lock);

  int fd_;
  KeyboardEvents& keyboard_events_;
  Bell bell_;
  std::chrono::milliseconds escape_wait_;
  int stop_fd_ = -1;
  KeyDecoder decoder_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Keystroke> keys_;
  unsigned long events_ = 0;  // counts the keyboard events this monitor set
  bool pausing_ = false;
  bool busy_ = false;  // bytes read but not yet handed out, or an Esc waiting for more

  bool key_press_mode_ = false;
  bool ended_ = false;
  bool stopped_ = false;

  std::thread thread_;
};

}  // namespace morvik
