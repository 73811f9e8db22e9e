// The keyboard monitor of a terminal: a thread that reads the terminal, decodes what it sends
// into keystrokes and hands them to the monitor logic of keyboard_queue.h, which keeps them as
// type-ahead for the program's thread and acts on the monitor keys (Ctrl+C the break, Ctrl+S
// the pause, Ctrl+P the printer echo switch).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "keyboard/key_decoder.h"
#include "platform/key_source.h"
#include "platform/keyboard_events.h"
#include "platform/keyboard_queue.h"

namespace morvik {

class KeyboardReader : public KeyboardMonitor {
 public:
  using Bell = std::function<void()>;
  static constexpr std::size_t max_type_ahead = KeyboardQueue::max_type_ahead;
  static constexpr std::chrono::milliseconds default_escape_wait{30};

  // Starts reading fd (a terminal in raw mode, or any readable fd in tests), setting the monitor
  // keys' requests in events. bell is called on
  // the reader thread for a typed character the code page does not have; without one a BEL is
  // written to fd. escape_wait: how long a lone Esc waits for the rest of a sequence.
  // typed_before: bytes already read from fd by someone else, taken as typed first.
  // characters: the terminal's character set when it is not UTF-8. Throws std::system_error
  // when no thread, or no descriptor to stop it with, can be had.
  KeyboardReader(int fd, KeyboardEvents& events, Bell bell = {},
                 std::chrono::milliseconds escape_wait = default_escape_wait,
                 std::string typed_before = {},
                 std::unique_ptr<TypedCharacters> characters = nullptr);
  // The terminal of fd, whose typed characters are in that set (nothing: UTF-8), with the bytes
  // already read from it.
  KeyboardReader(int fd, KeyboardEvents& events, std::unique_ptr<TypedCharacters> characters,
                 std::string typed_before)
      : KeyboardReader(fd, events, {}, default_escape_wait, std::move(typed_before),
                       std::move(characters)) {}
  ~KeyboardReader() override;
  KeyboardReader(const KeyboardReader&) = delete;
  KeyboardReader& operator=(const KeyboardReader&) = delete;

  // Stops and joins the thread; the type-ahead stays. Safe to call more than once.
  void stop() override;

  std::optional<Keystroke> take() override { return queue_.take(); }
  // Also returns early when this monitor has just set a keyboard event.
  bool wait(std::chrono::milliseconds timeout) override { return queue_.wait(timeout); }
  void discard() override { queue_.discard(); }

  // The final key wait: drops the type-ahead, waits for one key press of any kind (the monitor
  // keys included, and not acted on), then drops what is left. False when the input ended, the
  // reader stopped or cancelled() (asked every 100 ms) said so.
  bool wait_for_key_press(const std::function<bool()>& cancelled = {}) override {
    return queue_.wait_for_key_press(cancelled);
  }

  // Whether the terminal's input has ended (end of file or a read error).
  bool ended() const { return queue_.ended(); }
  End end() const override { return queue_.end(); }

 private:
  void run();
  void read_keys();
  void handle(const DecodedKey& key);
  // Whether the terminal holds bytes this thread has not read yet.
  bool input_pending() const;

  int fd_;
  std::chrono::milliseconds escape_wait_;
  std::string typed_before_;
  int stop_fd_ = -1;
  KeyDecoder decoder_;
  KeyboardQueue queue_;
  std::thread thread_;
};

}  // namespace morvik
