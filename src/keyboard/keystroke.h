// A keystroke as the PC keyboard gives it, and the names of the scan codes that line entry
// knows, taken from the keyboard's table (keyboard/scan_codes.h).
#pragma once

#include <cstdint>

#include "keyboard/scan_codes.h"

namespace morvik {

// A keystroke in the PC keyboard convention: a key with a character has a non-zero character
// code; a key without one has character 0 (or 224) and a scan code.
struct Keystroke {
  std::uint8_t character = 0;
  std::uint8_t scan = 0;
  friend bool operator==(const Keystroke&, const Keystroke&) = default;
};

// Scan codes of the keys without a character that line entry knows.
namespace scan {
using pc_scan::function_key;
using pc_scan::Key;
using pc_scan::scan_of;
inline constexpr std::uint8_t f1 = scan_of(function_key(1), 0), f10 = scan_of(function_key(10), 0),
                              f11 = scan_of(function_key(11), 0),
                              f12 = scan_of(function_key(12), 0);
inline constexpr std::uint8_t home = scan_of(Key::home, 0), up = scan_of(Key::up, 0),
                              page_up = scan_of(Key::page_up, 0), left = scan_of(Key::left, 0),
                              right = scan_of(Key::right, 0), end = scan_of(Key::end, 0),
                              down = scan_of(Key::down, 0), page_down = scan_of(Key::page_down, 0),
                              insert = scan_of(Key::insert, 0), del = scan_of(Key::del, 0);
inline constexpr std::uint8_t ctrl_left = scan_of(Key::left, pc_scan::ctrl),
                              ctrl_right = scan_of(Key::right, pc_scan::ctrl),
                              ctrl_end = scan_of(Key::end, pc_scan::ctrl),
                              ctrl_page_down = scan_of(Key::page_down, pc_scan::ctrl),
                              ctrl_home = scan_of(Key::home, pc_scan::ctrl),
                              ctrl_page_up = scan_of(Key::page_up, pc_scan::ctrl);
}  // namespace scan

}  // namespace morvik
