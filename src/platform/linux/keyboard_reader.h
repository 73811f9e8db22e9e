// The keyboard monitor of a terminal: the front whose thread reads the terminal, decodes what it
// sends into keystrokes and hands them to the monitor logic of platform/keyboard_queue.h, which
// keeps them as type-ahead for the program's thread and acts on the monitor keys (Ctrl+C the
// break, Ctrl+S the pause, Ctrl+P the printer echo switch).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "keyboard/key_decoder.h"
#include "platform/keyboard_events.h"
#include "platform/keyboard_front.h"

namespace morvik {

class KeyboardReader : public KeyboardFront {
 public:
  using Bell = std::function<void()>;
  static constexpr std::chrono::milliseconds default_escape_wait{30};

  // Starts reading fd (a terminal in raw mode, or any readable fd in tests), setting the monitor
  // keys' requests in events. bell is called on
  // the reader thread for a typed character the code page does not have; without one a BEL is
  // written to fd. escape_wait: how long a lone Esc waits for the rest of a sequence.
  // typed_before: bytes already read from fd by someone else, taken as typed first (they are
  // in the type-ahead when the constructor returns).
  // characters: the terminal's character set when it is not UTF-8. Throws StartError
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

 private:
  void read_keys() override;
  void wake_reader() override;
  // How many bytes the terminal holds that this thread has not read yet.
  std::size_t input_waiting() const override;
  void handle(const DecodedKey& key);

  int fd_;
  std::chrono::milliseconds escape_wait_;
  int stop_fd_ = -1;
  KeyDecoder decoder_;
};

}  // namespace morvik
