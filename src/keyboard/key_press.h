// One key press as a keyboard front hands it to the keyboard monitor: a typed keystroke, or
// one of the keys that the keyboard monitor acts on.
#pragma once

#include <cstdint>

#include "keyboard/keystroke.h"

namespace morvik {

// What one key press gives the monitor.
struct KeyPress {
  enum class Kind : std::uint8_t {
    keystroke,  // a typed key (Ctrl+C, Ctrl+S and Ctrl+P by their character with scan 0)
    bell,       // a character the code page lacks: ring the bell
    break_key,  // Ctrl+Break
    pause_key,  // Pause, Ctrl+Num Lock
    echo_key,   // Ctrl+Print Screen, typed as key
  };
  Kind kind = Kind::keystroke;
  Keystroke key;

  static constexpr KeyPress of(Keystroke key) { return {Kind::keystroke, key}; }
  friend bool operator==(const KeyPress&, const KeyPress&) = default;
};

}  // namespace morvik
