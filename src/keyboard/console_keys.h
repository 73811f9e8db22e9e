// A Windows console key event as the PC keystroke it stands for, with the same keystroke for a
// key as the terminal's decoder (key_decoder.h) gives: characters mapped to the code page, the
// control characters, and the cursor, editing and function keys with their Shift, Ctrl and Alt
// forms as character 0 with a scan code. The monitor keys come out as their KeyPress kinds:
// Ctrl+Break (and Ctrl+Scroll Lock) the break key, Pause and Ctrl+Num Lock the pause key,
// Ctrl+Print Screen the echo key (also by its release alone: KeyEventReader below). Plain C++,
// so that it is built and tested on both systems.
#pragma once

#include <cstdint>
#include <optional>

#include "keyboard/key_press.h"

namespace morvik::console_keys {

// Virtual-key codes, as Windows numbers them.
namespace vk {
inline constexpr std::uint16_t cancel = 0x03, back = 0x08, tab = 0x09, clear = 0x0C, enter = 0x0D,
                               shift = 0x10, control = 0x11, menu = 0x12, pause = 0x13,
                               capital = 0x14, escape = 0x1B, space = 0x20, prior = 0x21,
                               next = 0x22, end = 0x23, home = 0x24, left = 0x25, up = 0x26,
                               right = 0x27, down = 0x28, snapshot = 0x2C, insert = 0x2D,
                               del = 0x2E, lwin = 0x5B, rwin = 0x5C, apps = 0x5D, numpad0 = 0x60,
                               numpad9 = 0x69, f1 = 0x70, f12 = 0x7B, f24 = 0x87, numlock = 0x90,
                               scroll = 0x91, lshift = 0xA0, rmenu = 0xA5, oem_minus = 0xBD,
                               oem_4 = 0xDB, oem_5 = 0xDC, oem_6 = 0xDD, oem_102 = 0xE2;
}  // namespace vk

// The control-key state bits of a key event.
namespace state {
inline constexpr std::uint32_t right_alt = 0x0001, left_alt = 0x0002, right_ctrl = 0x0004,
                               left_ctrl = 0x0008, shift = 0x0010, numlock_on = 0x0020,
                               scrolllock_on = 0x0040, capslock_on = 0x0080, enhanced_key = 0x0100;
inline constexpr std::uint32_t alt = right_alt | left_alt, ctrl = right_ctrl | left_ctrl;
}  // namespace state

// The fields of a KEY_EVENT_RECORD.
struct KeyEvent {
  bool key_down = true;
  std::uint16_t repeat_count = 1;
  std::uint16_t virtual_key = 0;
  std::uint16_t scan_code = 0;
  char16_t character = 0;
  std::uint32_t control_keys = 0;
};

// What one press of the event's key gives; nothing for a key release, a lone Shift, Ctrl, Alt,
// Windows or lock key, and the keys that have no keystroke. A release of Alt that carries a
// character (a character typed by its code with Alt and the keypad) gives that character.
std::optional<KeyPress> translate(const KeyEvent& event);

// The key events of one console input, taken in their order: translate() for each, and the
// release of Print Screen, whose meaning depends on what came before it. Print Screen is a
// hotkey of the system: Windows takes its press for a screenshot (Windows 11 for the Snipping
// Tool), and the console then gets only its release. So a release of Ctrl+Print Screen that no
// press of the key came before is taken as the press; after a press (or its repeats, each a
// press of its own) the release gives nothing more.
class KeyEventReader {
 public:
  std::optional<KeyPress> read(const KeyEvent& event);

 private:
  bool print_screen_down_ = false;  // a press of Print Screen came and its release not yet
};

}  // namespace morvik::console_keys
