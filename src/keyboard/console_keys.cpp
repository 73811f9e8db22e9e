#include "keyboard/console_keys.h"

#include "keyboard/cp437.h"
#include "keyboard/keys.h"
#include "keyboard/scan_codes.h"

namespace morvik::console_keys {

namespace {

constexpr KeyPress typed(std::uint8_t character, std::uint8_t scan = 0) {
  return KeyPress::of(Keystroke{character, scan});
}

constexpr KeyPress monitor_key(KeyPress::Kind kind, Keystroke key = {}) {
  return KeyPress{kind, key};
}

// The cursor, editing and function keys, which have no character.
std::optional<pc_scan::Key> special_key(std::uint16_t virtual_key) {
  using pc_scan::Key;
  switch (virtual_key) {
    case vk::up: return Key::up;
    case vk::down: return Key::down;
    case vk::left: return Key::left;
    case vk::right: return Key::right;
    case vk::home: return Key::home;
    case vk::end: return Key::end;
    case vk::prior: return Key::page_up;
    case vk::next: return Key::page_down;
    case vk::insert: return Key::insert;
    case vk::del: return Key::del;
    case vk::clear: return Key::center;  // keypad 5 with Num Lock off
    default:
      if (virtual_key >= vk::f1 && virtual_key <= vk::f12) {
        return pc_scan::function_key(virtual_key - vk::f1 + 1);
      }
      return std::nullopt;
  }
}

// A typed character: its code page code, or the bell when the code page lacks it.
std::optional<KeyPress> character_press(char16_t character) {
  if (character == 0) return std::nullopt;
  if (character >= 0xDC00 && character <= 0xDFFF) {
    return std::nullopt;  // the second half of a character beyond the 16 bits: rung for below
  }
  if (character >= 0xD800 && character <= 0xDBFF) {
    return monitor_key(KeyPress::Kind::bell);  // the code page has nothing beyond the 16 bits
  }
  if (character == keys::delete_char) return typed(keys::backspace);
  if (character < keys::blank) return typed(static_cast<std::uint8_t>(character));
  if (auto code = cp437::from_unicode(character)) return typed(*code);
  return monitor_key(KeyPress::Kind::bell);
}

// Ctrl (without Alt) with a key whose event carries no control character.
std::optional<KeyPress> control_press(std::uint16_t virtual_key) {
  if (virtual_key >= 'A' && virtual_key <= 'Z') {
    return typed(keys::ctrl(static_cast<char>(virtual_key)));
  }
  switch (virtual_key) {
    case vk::space:
    case '2': return typed(0, pc_scan::ctrl_2);
    case '6': return typed(keys::ctrl_caret);
    case vk::oem_minus: return typed(keys::ctrl_underscore);
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<KeyPress> translate(const KeyEvent& event) {
  const std::uint16_t key = event.virtual_key;
  const bool ctrl = (event.control_keys & state::ctrl) != 0;
  const bool alt = (event.control_keys & state::alt) != 0;
  const bool shift = (event.control_keys & state::shift) != 0;

  if (!event.key_down) {
    // A character typed by its code on the keypad arrives with the release of Alt.
    if (key == vk::menu) return character_press(event.character);
    return std::nullopt;
  }

  switch (key) {
    case vk::cancel:  // Ctrl+Break
      if (alt) return std::nullopt;
      return monitor_key(KeyPress::Kind::break_key);
    case vk::scroll:  // Ctrl+Scroll Lock is the Break key of the older keyboards
      if (ctrl && !alt) return monitor_key(KeyPress::Kind::break_key);
      return std::nullopt;
    case vk::pause:
      if (alt) return std::nullopt;
      return monitor_key(ctrl ? KeyPress::Kind::break_key : KeyPress::Kind::pause_key);
    case vk::numlock:
      if (ctrl && !alt) return monitor_key(KeyPress::Kind::pause_key);
      return std::nullopt;
    case vk::snapshot:
      if (ctrl && !alt) {
        return monitor_key(KeyPress::Kind::echo_key, Keystroke{0, pc_scan::ctrl_print_screen});
      }
      return std::nullopt;
    case vk::shift:
    case vk::control:
    case vk::menu:
    case vk::capital:
    case vk::lwin:
    case vk::rwin:
    case vk::apps: return std::nullopt;
    case vk::back:
      return alt ? typed(0, pc_scan::alt_scan(keys::delete_char)) : typed(keys::backspace);
    case vk::tab: return shift ? typed(0, pc_scan::shift_tab) : typed(keys::tab);
    case vk::enter: return alt ? typed(0, pc_scan::alt_scan(keys::enter)) : typed(keys::enter);
    case vk::escape: return typed(keys::escape);
    default: break;
  }
  if (key >= vk::lshift && key <= vk::rmenu) return std::nullopt;

  if (auto special = special_key(key)) {
    const int modifiers = (shift ? pc_scan::shift : 0) | (alt ? pc_scan::alt : 0) |
                          (ctrl ? pc_scan::ctrl : 0);
    return typed(0, pc_scan::scan_of(*special, modifiers));
  }

  const char16_t character = event.character;
  if (ctrl && !alt) {
    if (character >= 1 && character < keys::blank) {
      return typed(static_cast<std::uint8_t>(character));
    }
    if (auto press = control_press(key)) return *press;
  }
  if (alt && !ctrl) {
    // The digits of a character typed by its code: the character comes with Alt's release.
    if (key >= vk::numpad0 && key <= vk::numpad9) return std::nullopt;
    unsigned char base = 0;
    if (character > 0 && character < 0x80) {
      base = static_cast<unsigned char>(character);
    } else if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) {
      base = static_cast<unsigned char>(key);
    }
    if (std::uint8_t scan = pc_scan::alt_scan(base)) return typed(0, scan);
  }
  // Ctrl with Alt and a character is AltGr on many layouts: the character it gives.
  return character_press(character);
}

std::optional<KeyPress> KeyEventReader::read(const KeyEvent& event) {
  if (event.virtual_key != vk::snapshot) return translate(event);
  const bool press_came = print_screen_down_;
  print_screen_down_ = event.key_down;
  if (event.key_down || press_came) return translate(event);
  KeyEvent as_press = event;
  as_press.key_down = true;
  return translate(as_press);
}

}  // namespace morvik::console_keys
