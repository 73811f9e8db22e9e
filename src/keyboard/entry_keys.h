// The keys a terminal's entry names (terminfo's key capabilities: kcub1, khome, kf1 and the
// rest, with their Shift, Alt and Ctrl forms such as kLFT and kLFT5), as keystrokes in the PC
// keyboard convention, for the decoder to take beside its fixed set.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "keyboard/keystroke.h"

namespace morvik {

// One key of the entry: the bytes the terminal sends for it, and the keystroke it is.
struct EntryKey {
  std::string bytes;
  Keystroke key;
  friend bool operator==(const EntryKey&, const EntryKey&) = default;
};

// The names of the key capabilities taken from an entry.
const std::vector<std::string>& entry_key_names();

// The keys of an entry, from its capabilities by name (names that are no key capability are
// passed over). Only keys that begin with Esc, and Delete or Backspace as the byte DEL, are
// taken: a key that sends a control character (the arrows of adm3a and wyse60, which send
// Ctrl+H, Ctrl+J, Ctrl+K and Ctrl+L) or begins with one keeps that character's meaning in line
// entry, and one that sends a printable character stays that character. Where two keys send the
// same bytes, Delete comes first: kdch1 = DEL is Delete, and Backspace is then what kbs names.
std::vector<EntryKey> entry_keys(const std::map<std::string, std::string>& capabilities);

}  // namespace morvik
