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
#include <vector>

#include "keyboard/entry_keys.h"
#include "keyboard/key_decoder.h"
#include "platform/keyboard_front.h"
#include "platform/run_events.h"

namespace morvik {

class LinuxConsoleKeyboard : public KeyboardFront {
 public:
  using Bell = std::function<void()>;
  // How long a sequence that has begun waits for its next byte (readline's keyseq-timeout);
  // ESCDELAY, in milliseconds, sets another.
  static constexpr std::chrono::milliseconds default_escape_wait{500};
  static std::chrono::milliseconds escape_wait_from_environment();

  // Starts reading fd (a terminal in raw mode, or any readable fd in tests), setting the monitor
  // keys' requests in events. bell is called on
  // the reader thread for a typed character the code page does not have; without one a BEL is
  // written to fd. escape_wait: how long a sequence that has begun (a lone Esc among them)
  // waits for each next byte; the rest of a character of several bytes is waited for without
  // a bound.
  // typed_before: bytes already read from fd by someone else, taken as typed first (they are
  // in the type-ahead when the constructor returns).
  // characters: the terminal's character set when it is not UTF-8. entry: the keys of the
  // terminal's entry. Throws StartError when no thread, or no descriptor to stop it with, can
  // be had.
  LinuxConsoleKeyboard(int fd, RunEvents& events, Bell bell = {},
                       std::chrono::milliseconds escape_wait = default_escape_wait,
                       std::string typed_before = {},
                       std::unique_ptr<TypedCharacters> characters = nullptr,
                       std::vector<EntryKey> entry = {});
  // The terminal of fd, whose typed characters are in that set (nothing: UTF-8), with the bytes
  // already read from it: the keys of $TERM's entry (of vt100 for a terminal the database
  // does not know), the wait of ESCDELAY.
  LinuxConsoleKeyboard(int fd, RunEvents& events, std::unique_ptr<TypedCharacters> characters,
                       std::string typed_before);
  ~LinuxConsoleKeyboard() override;
  LinuxConsoleKeyboard(const LinuxConsoleKeyboard&) = delete;
  LinuxConsoleKeyboard& operator=(const LinuxConsoleKeyboard&) = delete;

 private:
  void read_keys() override;
  void wake_reader() override;
  // How many bytes the terminal holds that this thread has not read yet.
  std::size_t input_waiting() const override;
  void handle(const DecodedKey& key);
  // What the decoder holds back, for the queue.
  KeyboardQueue::Held held() const;
  // Drops the character the decoder holds when a discard dropped it; decoded is left empty.
  void drop_discarded_character(std::vector<DecodedKey>& decoded);

  int fd_;
  std::chrono::milliseconds escape_wait_;
  int stop_fd_ = -1;
  KeyDecoder decoder_;
};

}  // namespace morvik
