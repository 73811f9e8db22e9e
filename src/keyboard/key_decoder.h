// Turns the bytes a terminal sends for key presses into keystrokes in the PC keyboard
// convention: characters (UTF-8 or the terminal's own character set, mapped to the code page),
// control characters, and the escape
// sequences of cursor, editing and function keys with their Shift, Ctrl and Alt forms, in the
// xterm/VT220, Linux console, rxvt and tmux variants, and beside them the keys the terminal's
// entry names (keyboard/entry_keys.h), which win where the two disagree.
//
// The decoder is incremental: bytes may arrive in any pieces. A sequence that has begun but
// not ended is held until more bytes come or the caller's wait runs out (flush_pending), which
// is how a lone Esc is told from the start of a sequence. A character of several bytes is held
// until it is whole or a byte comes that cannot go on with it. Mouse reports (X10, UTF-8, SGR
// and urxvt forms) and cursor position reports are dropped whole. Every byte string is
// accepted.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "keyboard/entry_keys.h"
#include "keyboard/keystroke.h"

namespace morvik {

struct DecodedKey {
  enum class Kind {
    key,   // a keystroke
    bell,  // a character the code page does not have: ring the bell
  };
  Kind kind = Kind::key;
  Keystroke key;
  friend bool operator==(const DecodedKey&, const DecodedKey&) = default;
};

// A terminal character set other than UTF-8, for the characters typed as bytes from 0x80 up
// (bytes below are ASCII and the control keys in every set a terminal uses).
class TypedCharacters {
 public:
  struct Character {
    std::size_t length = 0;             // bytes taken; 0: the bytes so far need more
    std::optional<char32_t> character;  // nothing: the bytes are no character of the set
  };
  virtual ~TypedCharacters() = default;
  // The character at the start of bytes, whose first byte is 0x80 or above. Takes at least one
  // byte, and at most bytes.size(), when at_end (no more bytes are coming) or when the bytes
  // are no character.
  virtual Character decode(std::string_view bytes, bool at_end) = 0;
};

class KeyDecoder {
 public:
  // Typed characters are UTF-8 unless another set is given; entry: the keys of the terminal's
  // entry.
  explicit KeyDecoder(std::unique_ptr<TypedCharacters> characters = nullptr,
                      std::vector<EntryKey> entry = {})
      : characters_(std::move(characters)), entry_(std::move(entry)) {}

  // Decodes what it can of the bytes received so far and appends the results to out.
  void feed(std::string_view bytes, std::vector<DecodedKey>& out);
  // Whether an unfinished sequence is held.
  bool pending() const { return !held_.empty(); }
  // Whether what is held is the start of a character of several bytes, which has no wait that
  // runs out: it is whole once its last byte comes, broken by any other byte.
  bool holds_character() const;
  // The wait for the rest of a sequence ran out: a lone Esc becomes the Esc key, Esc with one
  // more character its Alt form; an unfinished sequence is dropped.
  void flush_pending(std::vector<DecodedKey>& out);

 private:
  // Decodes one key at the start of bytes; returns the bytes it used (at least one when
  // at_end), 0 when it needs more.
  // skip is set for a sequence too long to be a key: the bytes up to its end are dropped.
  std::size_t decode_one(std::string_view bytes, bool at_end, bool& skip,
                         std::vector<DecodedKey>& out);

  // A key of the entry at the start of bytes: its length in *length, 0 with none; true when
  // more bytes could still make one (not asked when at_end).
  bool entry_key(std::string_view bytes, bool at_end, std::size_t& length, Keystroke& key) const;

  std::unique_ptr<TypedCharacters> characters_;
  std::vector<EntryKey> entry_;
  std::string held_;
  bool skipping_ = false;
};

}  // namespace morvik
