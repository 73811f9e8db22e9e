// The character codes below 32 (and 127) that the tool gives a meaning, by name: as keys typed
// at line entry (Ctrl with a letter is the letter's code less 64, Ctrl+A = 1 to Ctrl+Z = 26), as
// control codes in console output, and as bytes a terminal sends for a key press.
#pragma once

#include <cstdint>

namespace morvik::keys {

enum KeyCode : std::uint8_t {
  null = 0,  // Ctrl+@; as a keystroke's character: a key without a character
  ctrl_b = 2,
  ctrl_c = 3,
  ctrl_e = 5,
  ctrl_f = 6,
  bell = 7,        // Ctrl+G
  backspace = 8,   // Ctrl+H
  tab = 9,         // Ctrl+I
  line_feed = 10,  // Ctrl+J
  ctrl_k = 11,
  form_feed = 12,  // Ctrl+L
  enter = 13,      // Ctrl+M, carriage return
  ctrl_n = 14,
  ctrl_r = 18,
  ctrl_t = 20,
  ctrl_u = 21,
  escape = 27,  // Ctrl+[
  ctrl_backslash = 28,
  ctrl_right_bracket = 29,
  ctrl_caret = 30,       // Ctrl+6
  ctrl_underscore = 31,  // Ctrl+minus
  blank = 32,            // the first code that is not a control code
  delete_char = 127,     // what most terminals send for the Backspace key

  // The same codes by what they do in console output.
  carriage_return = enter,
  cursor_home = ctrl_k,
  clear_screen = form_feed,
  cursor_right = ctrl_backslash,
  cursor_left = ctrl_right_bracket,
  cursor_up = ctrl_caret,
  cursor_down = ctrl_underscore,

  // The character code of the separate cursor and editing keys of an enhanced keyboard (with
  // a scan code), and the one some keyboards report in its place.
  enhanced = 224,
  enhanced_alternate = 240,
};

// The code of Ctrl with a letter (either case) or with one of @ [ \ ] ^ _.
constexpr std::uint8_t ctrl(char key) { return static_cast<std::uint8_t>(key & 0x1f); }

}  // namespace morvik::keys
