// Turns the bytes a terminal sends for key presses into keystrokes in the PC keyboard
// convention: characters (UTF-8, mapped to the code page), control characters, and the escape
// sequences of cursor, editing and function keys with their Shift, Ctrl and Alt forms, in the
// xterm/VT220, Linux console, rxvt and tmux variants.
//
// The decoder is incremental: bytes may arrive in any pieces. A sequence that has begun but
// not ended is held until more bytes come or the caller's wait runs out (flush_pending), which
// is how a lone Esc is told from the start of a sequence. Every byte string is accepted.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/key_source.h"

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

class KeyDecoder {
 public:
  // Decodes what it can of the bytes received so far and appends the results to out.
  void feed(std::string_view bytes, std::vector<DecodedKey>& out);
  // Whether an unfinished sequence is held.
  bool pending() const { return !held_.empty(); }
  // The wait for the rest of a sequence ran out: a lone Esc becomes the Esc key, Esc with one
  // more character its Alt form; an unfinished sequence is dropped.
  void flush_pending(std::vector<DecodedKey>& out);

 private:
  // Decodes one key at the start of bytes; returns the bytes it used (at least one when
  // at_end), 0 when it needs more.
  // skip is set for a sequence too long to be a key: the bytes up to its end are dropped.
  static std::size_t decode_one(std::string_view bytes, bool at_end, bool& skip,
                                std::vector<DecodedKey>& out);

  std::string held_;
  bool skipping_ = false;
};

}  // namespace morvik
