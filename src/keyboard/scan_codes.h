// The scan codes of the PC keyboard for the keys without a character, plain and with Shift,
// Ctrl and Alt, and of Alt with a character key: the one table of them, shared by the
// terminal's decoder, the Windows console's key translation and the names that line entry
// knows (keyboard/keystroke.h), so that every side gives one keystroke for one key.
#pragma once

#include <cstdint>

namespace morvik::pc_scan {

enum class Key { up, down, left, right, home, end, page_up, page_down, insert, del, center, f1 };
inline constexpr int key_count = static_cast<int>(Key::f1) + 12;

// F1 to F12 by number.
constexpr Key function_key(int n) { return static_cast<Key>(static_cast<int>(Key::f1) + n - 1); }

// Modifier bits: 1 Shift, 2 Alt, 4 Ctrl (as terminals send them, less one).
inline constexpr int shift = 1, alt = 2, ctrl = 4;

struct Scans {
  std::uint8_t plain, shifted, control, alternate;
};

// clang-format off
inline constexpr Scans key_scans[key_count] = {
    {72, 72, 141, 152},   // up
    {80, 80, 145, 160},   // down
    {75, 75, 115, 155},   // left
    {77, 77, 116, 157},   // right
    {71, 71, 119, 151},   // home
    {79, 79, 117, 159},   // end
    {73, 73, 132, 153},   // page up
    {81, 81, 118, 161},   // page down
    {82, 82, 146, 162},   // insert
    {83, 83, 147, 163},   // delete
    {76, 76, 143, 76},    // keypad 5
    {59, 84, 94, 104},    // F1
    {60, 85, 95, 105},
    {61, 86, 96, 106},
    {62, 87, 97, 107},
    {63, 88, 98, 108},
    {64, 89, 99, 109},
    {65, 90, 100, 110},
    {66, 91, 101, 111},
    {67, 92, 102, 112},
    {68, 93, 103, 113},   // F10
    {133, 135, 137, 139}, // F11
    {134, 136, 138, 140}, // F12
};
// clang-format on

// The scan code of a key with modifiers; Ctrl goes before Alt, Alt before Shift.
constexpr std::uint8_t scan_of(Key key, int modifiers) {
  const Scans& s = key_scans[static_cast<int>(key)];
  if (modifiers & ctrl) return s.control;
  if (modifiers & alt) return s.alternate;
  if (modifiers & shift) return s.shifted;
  return s.plain;
}

// Keys without a character that have no entry above: Ctrl+2 (also Ctrl+@ and Ctrl+Space),
// which the keyboard gives as character 0 with the 2 key's scan code, Shift+Tab, and
// Ctrl+Print Screen.
inline constexpr std::uint8_t ctrl_2 = 3, shift_tab = 15, ctrl_print_screen = 114;

// The scan code of Alt with a character key (letters in either case, digits, punctuation,
// Backspace as 127 and Enter as 13), 0 when it has none.
constexpr std::uint8_t alt_scan(unsigned char c) {
  constexpr char top[] = "qwertyuiop";    // 16..25
  constexpr char middle[] = "asdfghjkl";  // 30..38
  constexpr char bottom[] = "zxcvbnm";    // 44..50
  if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
  for (int i = 0; top[i]; ++i) {
    if (c == static_cast<unsigned char>(top[i])) return static_cast<std::uint8_t>(16 + i);
  }
  for (int i = 0; middle[i]; ++i) {
    if (c == static_cast<unsigned char>(middle[i])) return static_cast<std::uint8_t>(30 + i);
  }
  for (int i = 0; bottom[i]; ++i) {
    if (c == static_cast<unsigned char>(bottom[i])) return static_cast<std::uint8_t>(44 + i);
  }
  if (c >= '1' && c <= '9') return static_cast<std::uint8_t>(120 + (c - '1'));
  switch (c) {
    case '0': return 129;
    case '-': return 130;
    case '=': return 131;
    case '[': return 26;
    case ']': return 27;
    case ';': return 39;
    case '\'': return 40;
    case '`': return 41;
    case '\\': return 43;
    case ',': return 51;
    case '.': return 52;
    case '/': return 53;
    case 127: return 14;   // Alt+Backspace
    case '\r': return 28;  // Alt+Enter
    default: return 0;
  }
}

}  // namespace morvik::pc_scan
