#include "keyboard/key_decoder.h"

#include <algorithm>
#include <optional>

#include "keyboard/cp437.h"
#include "keyboard/keys.h"
#include "keyboard/scan_codes.h"

namespace morvik {

namespace {

// A sequence longer than this is not a key; it is dropped.
constexpr std::size_t max_sequence = 32;

using pc_scan::alt;
using pc_scan::alt_scan;
using pc_scan::ctrl;
using pc_scan::function_key;
using pc_scan::Key;
using pc_scan::shift;
constexpr std::uint8_t ctrl_2_scan = pc_scan::ctrl_2, shift_tab_scan = pc_scan::shift_tab;

// The bytes of a control sequence after its introducer: parameter bytes (0x30 to 0x3F) and
// intermediate bytes (0x20 to 0x2F), then one final byte (0x40 to 0x7E).
bool is_parameter_or_intermediate(unsigned char c) { return c >= 0x20 && c <= 0x3F; }
bool is_final(unsigned char c) { return c >= 0x40 && c <= 0x7E; }

constexpr DecodedKey key_of(std::uint8_t character, std::uint8_t scan) {
  return DecodedKey{DecodedKey::Kind::key, Keystroke{character, scan}};
}

DecodedKey special(Key key, int modifiers) { return key_of(0, pc_scan::scan_of(key, modifiers)); }

// A single byte below 128 as the key that sends it.
DecodedKey ascii_key(unsigned char c) {
  if (c == keys::null) return key_of(0, ctrl_2_scan);  // Ctrl+@: a key without a character
  if (c == keys::delete_char) return key_of(keys::backspace, 0);  // the Backspace key
  return key_of(c, 0);
}

// The key of a code sent with modifiers in the CSI u and modifyOtherKeys forms.
std::optional<DecodedKey> coded_key(long code, int modifiers) {
  if (code < 0 || code > 0x10FFFF) return std::nullopt;
  if (code == keys::enter || code == keys::tab || code == keys::escape) {
    return key_of(static_cast<std::uint8_t>(code), 0);
  }
  if (code == keys::delete_char || code == keys::backspace) return key_of(keys::backspace, 0);
  if (code >= keys::blank && code < keys::delete_char) {
    auto c = static_cast<unsigned char>(code);
    if (modifiers & ctrl) {
      if ((c >= '@' && c <= '_') || (c >= 'a' && c <= 'z')) {
        return ascii_key(keys::ctrl(static_cast<char>(c)));
      }
      if (c == ' ' || c == '2') return key_of(0, ctrl_2_scan);
      if (c == '6') return key_of(keys::ctrl_caret, 0);
      if (c == '-') return key_of(keys::ctrl_underscore, 0);
    }
    if (modifiers & alt) {
      if (std::uint8_t scan = alt_scan(c)) return key_of(0, scan);
    }
    return key_of(c, 0);
  }
  if (auto mapped = cp437::from_unicode(static_cast<char32_t>(code))) return key_of(*mapped, 0);
  return DecodedKey{DecodedKey::Kind::bell, {}};
}

// The key of CSI n ~ (VT220, Linux console, rxvt, tmux).
std::optional<Key> tilde_key(long n) {
  // clang-format off
  switch (n) {
    case 1: case 7: return Key::home;
    case 2: return Key::insert;
    case 3: return Key::del;
    case 4: case 8: return Key::end;
    case 5: return Key::page_up;
    case 6: return Key::page_down;
    case 11: case 12: case 13: case 14: case 15: return function_key(static_cast<int>(n - 10));
    case 17: case 18: case 19: case 20: case 21: return function_key(static_cast<int>(n - 11));
    case 23: case 24: return function_key(static_cast<int>(n - 12));
    default: return std::nullopt;
  }
  // clang-format on
}

// The Linux console sends Shift+F1 to Shift+F8 as CSI 25~ ... 34~ (the codes of F13 on).
std::optional<Key> shifted_tilde_key(long n) {
  switch (n) {
    case 25: return function_key(1);
    case 26: return function_key(2);
    case 28: return function_key(3);
    case 29: return function_key(4);
    case 31: return function_key(5);
    case 32: return function_key(6);
    case 33: return function_key(7);
    case 34: return function_key(8);
    default: return std::nullopt;
  }
}

// The key of a final letter of CSI or SS3.
std::optional<Key> letter_key(char final) {
  switch (final) {
    case 'A': return Key::up;
    case 'B': return Key::down;
    case 'C': return Key::right;
    case 'D': return Key::left;
    case 'H': return Key::home;
    case 'F': return Key::end;
    case 'E':
    case 'G': return Key::center;
    case 'P': return function_key(1);
    case 'Q': return function_key(2);
    case 'R': return function_key(3);
    case 'S': return function_key(4);
    default: return std::nullopt;
  }
}

// xterm's modifyOtherKeys form of a key with modifiers: CSI 27 ; modifiers ; code ~.
constexpr long modify_other_keys = 27;

// Parameters of a CSI sequence: numbers separated by ';' (sub-parameters after ':' ignored).
struct Params {
  long value[4] = {0, 0, 0, 0};
  int count = 0;
  bool is_private = false;  // begins with < = > or ?

  int modifiers(int index) const {
    long m = index < count ? value[index] : 0;
    return m >= 2 && m <= 256 ? static_cast<int>((m - 1) & 7) : 0;
  }
};

Params parse_params(std::string_view text) {
  Params p;
  if (!text.empty() && text[0] >= '<' && text[0] <= '?') p.is_private = true;
  bool sub = false;
  int index = 0;
  bool any = false;
  for (char ch : text) {
    if (ch >= '0' && ch <= '9') {
      if (!sub && index < 4 && p.value[index] < 100000)
        p.value[index] = p.value[index] * 10 + (ch - '0');
      any = true;
    } else if (ch == ';') {
      ++index;
      sub = false;
      any = true;
    } else if (ch == ':') {
      sub = true;
    }
  }
  p.count = any ? std::min(index + 1, 4) : 0;
  return p;
}

std::optional<DecodedKey> csi_key(std::string_view params, char final) {
  Params p = parse_params(params);
  if (p.is_private) return std::nullopt;  // mouse reports, device answers
  switch (final) {
    case '~':
    case '^':    // rxvt: Ctrl
    case '$':    // rxvt: Shift
    case '@': {  // rxvt: Ctrl+Shift
      int modifiers = p.modifiers(1);
      if (final == '^' || final == '@') modifiers |= ctrl;
      if (final == '$' || final == '@') modifiers |= shift;
      if (p.value[0] == modify_other_keys && p.count >= 3) {
        return coded_key(p.value[2], p.modifiers(1));
      }
      if (auto key = tilde_key(p.value[0])) return special(*key, modifiers);
      if (auto key = shifted_tilde_key(p.value[0])) return special(*key, modifiers | shift);
      return std::nullopt;
    }
    case 'u': return coded_key(p.value[0], p.modifiers(1));
    case 'Z': return key_of(0, shift_tab_scan);
    case 'R':
      // A cursor position report (row ; column R), such as a late answer to the question of
      // the terminal's size, is no key; F3 with modifiers (1 ; 2 R to 1 ; 16 R) is.
      if (p.count == 2 && !(p.value[0] == 1 && p.value[1] >= 2 && p.value[1] <= 16)) {
        return std::nullopt;
      }
      return special(*letter_key(final), p.modifiers(1));
    case 'a':
    case 'b':
    case 'c':
    case 'd':  // rxvt: Shift with an arrow
      return special(*letter_key(static_cast<char>(final - 'a' + 'A')), shift);
    default:
      if (auto key = letter_key(final)) return special(*key, p.modifiers(1));
      return std::nullopt;
  }
}

std::optional<DecodedKey> ss3_key(int modifiers, char final) {
  if (final >= 'a' && final <= 'd') {  // rxvt: Ctrl with an arrow
    return special(*letter_key(static_cast<char>(final - 'a' + 'A')), ctrl);
  }
  if (auto key = letter_key(final)) return special(*key, modifiers);
  // The keypad in application mode.
  if (final == 'M') return key_of(keys::enter, 0);
  if (final == 'X') return key_of('=', 0);
  if (final >= 'j' && final <= 'y') {
    static constexpr char keypad[] = "*+,-./0123456789";
    return key_of(static_cast<std::uint8_t>(keypad[final - 'j']), 0);
  }
  return std::nullopt;
}

constexpr DecodedKey bell_key{DecodedKey::Kind::bell, {}};
constexpr DecodedKey escape_key = key_of(keys::escape, 0);

// The decoders of one key below each take the bytes from its first one on and return how many
// they used, 0 when they need more (never when at_end: then every byte held is decided).

// A UTF-8 character, as its code page character; one that the code page does not have, or
// broken or overlong UTF-8, rings the bell.
std::size_t decode_utf8(std::string_view b, bool at_end, std::vector<DecodedKey>& out) {
  const auto c0 = static_cast<unsigned char>(b[0]);
  std::size_t length = 0;
  char32_t cp = 0;
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    length = 2;
    cp = c0 & 0x1F;
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    length = 3;
    cp = c0 & 0x0F;
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    length = 4;
    cp = c0 & 0x07;
  } else {
    out.push_back(bell_key);
    return 1;
  }
  std::size_t i = 1;
  for (; i < length && i < b.size(); ++i) {
    auto c = static_cast<unsigned char>(b[i]);
    if ((c & 0xC0) != 0x80) break;
    cp = (cp << 6) | (c & 0x3F);
  }
  if (i < length) {
    if (i == b.size() && !at_end) return 0;  // more to come
    out.push_back(bell_key);                 // broken: drop what was valid of it
    return i;
  }
  const bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    out.push_back(bell_key);
  } else if (auto code = cp437::from_unicode(cp)) {
    out.push_back(key_of(*code, 0));
  } else {
    out.push_back(bell_key);
  }
  return length;
}

// A character of the terminal's own set, as its code page character; one that the code page
// does not have, or bytes that are no character of the set, ring the bell.
std::size_t decode_typed(TypedCharacters& set, std::string_view b, bool at_end,
                         std::vector<DecodedKey>& out) {
  TypedCharacters::Character typed = set.decode(b, at_end);
  if (typed.length == 0) {
    if (!at_end) return 0;  // more to come
    typed = {b.size(), std::nullopt};
  }
  const std::size_t length = std::min(typed.length, b.size());
  std::optional<std::uint8_t> code;
  if (typed.character) code = cp437::from_unicode(*typed.character);
  out.push_back(code ? key_of(*code, 0) : bell_key);
  return length;
}

// Esc [ and what follows: a control sequence up to its final byte; Esc [ alone is Alt+[, and
// Esc [ [ with a letter is one of F1 to F5 of the Linux console. Bytes that cannot stand in a
// sequence end it without a key; skip is set for one too long to be a key.
std::size_t decode_csi(std::string_view b, bool at_end, bool& skip, std::vector<DecodedKey>& out) {
  if (b.size() == 2) {
    if (!at_end) return 0;
    out.push_back(key_of(0, alt_scan('[')));
    return 2;
  }
  if (b[2] == '[') {  // Linux console: F1 to F5
    if (b.size() == 3) return at_end ? 3 : 0;
    if (b[3] >= 'A' && b[3] <= 'E') out.push_back(special(function_key(b[3] - 'A' + 1), 0));
    return 4;
  }
  if (b[2] == 'M') {
    // A mouse report: Esc [ M and three values (button, column, row), any of which may look
    // like a key. In the X10 form each is one byte; in the UTF-8 form (mode 1005) one past 95
    // is the two bytes of a UTF-8 character. No key of the fixed set sends Esc [ M, so the
    // whole report is dropped.
    std::size_t i = 3;
    for (int value = 0; value < 3; ++value) {
      if (i >= b.size()) return at_end ? b.size() : 0;
      const auto c = static_cast<unsigned char>(b[i]);
      if (c >= 0xC2 && c <= 0xDF) {
        if (i + 1 >= b.size()) return at_end ? b.size() : 0;
        if ((static_cast<unsigned char>(b[i + 1]) & 0xC0) == 0x80) {
          i += 2;
          continue;
        }
      }
      ++i;
    }
    return i;
  }
  for (std::size_t i = 2; i < b.size(); ++i) {
    auto c = static_cast<unsigned char>(b[i]);
    if (is_final(c)) {
      if (auto key = csi_key(b.substr(2, i - 2), static_cast<char>(c))) out.push_back(*key);
      return i + 1;
    }
    if (!is_parameter_or_intermediate(c)) {
      // Not a sequence after all: drop what came so far; the byte is decoded anew.
      return i;
    }
    if (i + 1 >= max_sequence) {
      // Too long for a key: dropped up to its final byte.
      skip = true;
      return i + 1;
    }
  }
  return at_end ? b.size() : 0;
}

// Esc O and what follows: SS3 with an optional modifier digit (Esc O 5 D) and a final byte;
// Esc O alone is Alt+O.
std::size_t decode_ss3(std::string_view b, bool at_end, std::vector<DecodedKey>& out) {
  if (b.size() == 2) {
    if (!at_end) return 0;
    out.push_back(key_of(0, alt_scan('o')));
    return 2;
  }
  std::size_t i = 2;
  int modifiers = 0;
  while (i < b.size() && b[i] >= '0' && b[i] <= '9' && i < 4) {
    modifiers = (b[i] - '0') >= 2 ? ((b[i] - '0') - 1) & 7 : 0;
    ++i;
  }
  if (i == b.size()) return at_end ? b.size() : 0;
  auto c = static_cast<unsigned char>(b[i]);
  if (!is_final(c)) return i;
  if (auto key = ss3_key(modifiers, static_cast<char>(c))) out.push_back(*key);
  return i + 1;
}

// Esc and what follows it: a lone Esc (once no more bytes come) is the Esc key, Esc with a
// character key its Alt form; Esc with anything else is the Esc key, and that byte is decoded
// on its own.
std::size_t decode_escape(std::string_view b, bool at_end, bool& skip,
                          std::vector<DecodedKey>& out) {
  if (b.size() == 1) {
    if (!at_end) return 0;
    out.push_back(escape_key);
    return 1;
  }
  const auto c1 = static_cast<unsigned char>(b[1]);
  if (c1 == '[') return decode_csi(b, at_end, skip, out);
  if (c1 == 'O') return decode_ss3(b, at_end, out);
  if (c1 == keys::escape) {
    out.push_back(escape_key);  // and the second Esc starts anew
    return 1;
  }
  if (std::uint8_t scan = alt_scan(c1)) {
    out.push_back(key_of(0, scan));
    return 2;
  }
  out.push_back(escape_key);
  return 1;
}

}  // namespace

bool KeyDecoder::entry_key(std::string_view b, bool at_end, std::size_t& length,
                           Keystroke& key) const {
  length = 0;
  bool more = false;
  for (const EntryKey& k : entry_) {
    if (b.starts_with(k.bytes)) {
      if (k.bytes.size() > length) {
        length = k.bytes.size();
        key = k.key;
      }
    } else if (!at_end && k.bytes.size() > b.size() && std::string_view(k.bytes).starts_with(b)) {
      more = true;
    }
  }
  return more;
}

bool KeyDecoder::holds_character() const {
  return !held_.empty() && static_cast<unsigned char>(held_[0]) != keys::escape;
}

std::size_t KeyDecoder::decode_one(std::string_view b, bool at_end, bool& skip,
                                   std::vector<DecodedKey>& out) {
  const auto c0 = static_cast<unsigned char>(b[0]);
  if (!entry_.empty() && (c0 == keys::escape || c0 == keys::delete_char)) {
    // The entry's keys first: the longest that the bytes begin with, once no longer one can
    // still come.
    std::size_t length = 0;
    Keystroke key;
    if (entry_key(b, at_end, length, key)) return 0;
    if (length > 0) {
      out.push_back(DecodedKey{DecodedKey::Kind::key, key});
      return length;
    }
  }
  if (c0 == keys::escape) return decode_escape(b, at_end, skip, out);
  if (c0 < 0x80) {
    out.push_back(ascii_key(c0));
    return 1;
  }
  if (characters_) return decode_typed(*characters_, b, at_end, out);
  return decode_utf8(b, at_end, out);
}

void KeyDecoder::feed(std::string_view bytes, std::vector<DecodedKey>& out) {
  held_.append(bytes);
  std::size_t used = 0;
  while (used < held_.size()) {
    if (skipping_) {
      auto c = static_cast<unsigned char>(held_[used]);
      if (is_parameter_or_intermediate(c) || is_final(c)) {
        ++used;
        if (is_final(c)) skipping_ = false;
        continue;
      }
      skipping_ = false;
    }
    std::size_t n = decode_one(std::string_view(held_).substr(used), false, skipping_, out);
    if (n == 0) break;
    used += n;
  }
  held_.erase(0, used);
}

void KeyDecoder::flush_pending(std::vector<DecodedKey>& out) {
  while (!held_.empty()) {
    std::size_t n = decode_one(held_, true, skipping_, out);
    held_.erase(0, n);
  }
}

}  // namespace morvik
