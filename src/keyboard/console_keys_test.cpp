#include "keyboard/console_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keyboard/key_decoder.h"

namespace morvik::console_keys {
namespace {

using Kind = KeyPress::Kind;

KeyPress key(int character, int scan = 0) {
  return KeyPress::of(
      Keystroke{static_cast<std::uint8_t>(character), static_cast<std::uint8_t>(scan)});
}
KeyPress monitor(Kind kind, int scan = 0) {
  return KeyPress{kind, Keystroke{0, static_cast<std::uint8_t>(scan)}};
}
const KeyPress bell{Kind::bell, {}};

KeyEvent down(std::uint16_t virtual_key, char16_t character = 0, std::uint32_t keys = 0) {
  KeyEvent event;
  event.virtual_key = virtual_key;
  event.character = character;
  event.control_keys = keys;
  return event;
}
KeyEvent up(KeyEvent event) {
  event.key_down = false;
  return event;
}

std::string show(const std::optional<KeyPress>& press) {
  if (!press) return "nothing";
  return "kind " + std::to_string(static_cast<int>(press->kind)) + " [" +
         std::to_string(press->key.character) + "," + std::to_string(press->key.scan) + "]";
}

// What the terminal's decoder gives for the bytes of one key, as a press.
std::optional<KeyPress> terminal_press(std::string_view bytes) {
  KeyDecoder decoder;
  std::vector<DecodedKey> out;
  decoder.feed(bytes, out);
  decoder.flush_pending(out);
  if (out.size() != 1) return std::nullopt;
  if (out[0].kind == DecodedKey::Kind::bell) return bell;
  return KeyPress::of(out[0].key);
}

constexpr std::uint32_t shift = state::shift, ctrl = state::left_ctrl, alt = state::left_alt,
                        altgr = state::right_alt | state::left_ctrl, enhanced = state::enhanced_key,
                        numlock = state::numlock_on;

struct Case {
  const char* name;
  KeyEvent event;
  std::optional<KeyPress> expected;
  // The same key as an xterm sends it, for the decoder of the Linux build to agree; empty
  // where a terminal has no form of the key (the monitor keys, Alt codes).
  std::string_view terminal;
};

const Case cases[] = {
    // Characters, through the code page.
    {"letter", down('A', u'a'), key('a'), "a"},
    {"shifted letter", down('A', u'A', shift), key('A'), "A"},
    {"caps lock letter", down('A', u'A', state::capslock_on), key('A'), "A"},
    {"digit", down('5', u'5'), key('5'), "5"},
    {"blank", down(vk::space, u' '), key(' '), " "},
    {"punctuation", down(vk::oem_minus, u'-'), key('-'), "-"},
    {"accented letter", down(0xDE, u'\u00e9'), key(130), "\xC3\xA9"},
    {"box drawing", down(0, u'\u2500'), key(196), "\xE2\x94\x80"},
    {"character the code page lacks", down('E', u'\u20ac', altgr), bell, "\xE2\x82\xAC"},
    {"first half of a character beyond 16 bits", down(0, u'\xD83D'), bell, "\xF0\x9F\x98\x80"},
    {"second half of it", down(0, u'\xDE00'), std::nullopt, ""},
    {"AltGr character", down('Q', u'@', altgr), key('@'), "@"},
    {"keypad digit with Num Lock", down(vk::numpad0 + 7, u'7', numlock), key('7'), "7"},
    {"keypad divide", down(0x6F, u'/', enhanced), key('/'), "/"},

    // The keys with a control character.
    {"Enter", down(vk::enter, u'\r'), key(13), "\r"},
    {"keypad Enter", down(vk::enter, u'\r', enhanced), key(13), "\r"},
    {"Ctrl+Enter", down(vk::enter, u'\n', ctrl), key(13), "\x1b[27;5;13~"},
    {"Alt+Enter", down(vk::enter, u'\r', alt), key(0, 28), "\x1b\r"},
    {"Esc", down(vk::escape, u'\x1b'), key(27), "\x1b"},
    {"Backspace", down(vk::back, u'\b'), key(8), "\x7f"},
    {"Ctrl+Backspace", down(vk::back, u'\x7f', ctrl), key(8), "\x08"},
    {"Alt+Backspace", down(vk::back, u'\b', alt), key(0, 14), "\x1b\x7f"},
    {"Tab", down(vk::tab, u'\t'), key(9), "\t"},
    {"Shift+Tab", down(vk::tab, u'\t', shift), key(0, 15), "\x1b[Z"},
    {"Ctrl+A", down('A', u'\x01', ctrl), key(1), "\x01"},
    {"Ctrl+Z", down('Z', u'\x1a', ctrl), key(26), "\x1a"},
    {"Ctrl+letter without its character", down('K', 0, state::right_ctrl), key(11), "\x0b"},
    {"Ctrl+Shift+letter", down('E', u'\x05', ctrl | shift), key(5), "\x05"},
    {"Ctrl+J", down('J', u'\n', ctrl), key(10), "\n"},
    {"Ctrl+[", down(vk::oem_4, u'\x1b', ctrl), key(27), "\x1b"},
    {"Ctrl+\\", down(vk::oem_5, u'\x1c', ctrl), key(28), "\x1c"},
    {"Ctrl+]", down(vk::oem_6, u'\x1d', ctrl), key(29), "\x1d"},
    {"Ctrl+6", down('6', 0, ctrl), key(30), "\x1e"},
    {"Ctrl+minus", down(vk::oem_minus, 0, ctrl), key(31), "\x1f"},
    {"Ctrl+2", down('2', 0, ctrl), key(0, 3), std::string_view("\0", 1)},
    {"Ctrl+Space", down(vk::space, u' ', ctrl), key(0, 3), std::string_view("\0", 1)},

    // The cursor and editing keys: character 0, from the separate keys and the keypad alike.
    {"Left", down(vk::left, 0, enhanced), key(0, 75), "\x1b[D"},
    {"keypad Left", down(vk::left), key(0, 75), "\x1bOD"},
    {"Right", down(vk::right, 0, enhanced), key(0, 77), "\x1b[C"},
    {"Up", down(vk::up, 0, enhanced), key(0, 72), "\x1b[A"},
    {"Down", down(vk::down, 0, enhanced), key(0, 80), "\x1b[B"},
    {"Home", down(vk::home, 0, enhanced), key(0, 71), "\x1b[H"},
    {"End", down(vk::end, 0, enhanced), key(0, 79), "\x1b[F"},
    {"PgUp", down(vk::prior, 0, enhanced), key(0, 73), "\x1b[5~"},
    {"PgDn", down(vk::next, 0, enhanced), key(0, 81), "\x1b[6~"},
    {"Del", down(vk::del, 0, enhanced), key(0, 83), "\x1b[3~"},
    {"keypad 5 without Num Lock", down(vk::clear), key(0, 76), "\x1b[E"},
    {"Shift+Left", down(vk::left, 0, enhanced | shift), key(0, 75), "\x1b[1;2D"},
    {"Ctrl+Left", down(vk::left, 0, enhanced | ctrl), key(0, 115), "\x1b[1;5D"},
    {"Ctrl+Right", down(vk::right, 0, enhanced | ctrl), key(0, 116), "\x1b[1;5C"},
    {"Ctrl+Home", down(vk::home, 0, enhanced | ctrl), key(0, 119), "\x1b[1;5H"},
    {"Ctrl+End", down(vk::end, 0, enhanced | ctrl), key(0, 117), "\x1b[1;5F"},
    {"Ctrl+PgUp", down(vk::prior, 0, enhanced | ctrl), key(0, 132), "\x1b[5;5~"},
    {"Ctrl+PgDn", down(vk::next, 0, enhanced | ctrl), key(0, 118), "\x1b[6;5~"},
    {"Ctrl+Up", down(vk::up, 0, enhanced | ctrl), key(0, 141), "\x1b[1;5A"},
    {"Alt+Down", down(vk::down, 0, enhanced | alt), key(0, 160), "\x1b[1;3B"},
    {"Ctrl+Alt+Del goes as Ctrl", down(vk::del, 0, enhanced | ctrl | alt), key(0, 147),
     "\x1b[3;7~"},

    // Function keys and their Shift, Ctrl and Alt forms.
    {"F1", down(vk::f1), key(0, 59), "\x1bOP"},
    {"F5", down(vk::f1 + 4), key(0, 63), "\x1b[15~"},
    {"F10", down(vk::f1 + 9), key(0, 68), "\x1b[21~"},
    {"F11", down(vk::f1 + 10), key(0, 133), "\x1b[23~"},
    {"F12", down(vk::f12), key(0, 134), "\x1b[24~"},
    {"Shift+F1", down(vk::f1, 0, shift), key(0, 84), "\x1b[1;2P"},
    {"Ctrl+F2", down(vk::f1 + 1, 0, ctrl), key(0, 95), "\x1b[1;5Q"},
    {"Alt+F4", down(vk::f1 + 3, 0, alt), key(0, 107), "\x1b[1;3S"},
    {"Shift+F12", down(vk::f12, 0, shift), key(0, 136), "\x1b[24;2~"},
    {"Ctrl+F11", down(vk::f1 + 10, 0, ctrl), key(0, 137), "\x1b[23;5~"},
    {"Alt+F12", down(vk::f12, 0, alt), key(0, 140), "\x1b[24;3~"},
    {"F13 has no keystroke", down(vk::f12 + 1), std::nullopt, ""},

    // Alt with a character key.
    {"Alt+letter", down('X', u'x', alt), key(0, 45), "\x1bx"},
    {"Alt+Shift+letter", down('Q', u'Q', alt | shift), key(0, 16), "\x1bQ"},
    {"right Alt+letter", down('M', u'm', state::right_alt), key(0, 50), "\x1bm"},
    // clang-format off
    {"Alt+letter without its character", down('A', 0, alt), key(0, 30), "\x1b" "a"},
    {"Alt+digit", down('1', u'1', alt), key(0, 120), "\x1b" "1"},
    {"Alt+0", down('0', u'0', alt), key(0, 129), "\x1b" "0"},
    // clang-format on
    {"Alt+equals", down(0xBB, u'=', alt), key(0, 131), "\x1b="},
    {"Alt+comma", down(0xBC, u',', alt), key(0, 51), "\x1b,"},

    // A character typed by its code: the keypad digits give nothing, the release of Alt the
    // character.
    {"Alt with a keypad digit", down(vk::numpad0 + 1, 0, alt | numlock), std::nullopt, ""},
    {"release of Alt with its character", up(down(vk::menu, u'\u00e9', numlock)), key(130), ""},
    {"release of Alt alone", up(down(vk::menu)), std::nullopt, ""},

    // Releases and the keys that give nothing by themselves.
    {"release of a letter", up(down('A', u'a')), std::nullopt, ""},
    {"release of Enter", up(down(vk::enter, u'\r')), std::nullopt, ""},
    {"Shift", down(vk::shift, 0, shift), std::nullopt, ""},
    {"Ctrl", down(vk::control, 0, ctrl), std::nullopt, ""},
    {"Alt", down(vk::menu, 0, alt), std::nullopt, ""},
    {"left Shift by side", down(vk::lshift, 0, shift), std::nullopt, ""},
    {"Caps Lock", down(vk::capital), std::nullopt, ""},
    {"Num Lock", down(vk::numlock), std::nullopt, ""},
    {"Scroll Lock", down(vk::scroll), std::nullopt, ""},
    {"Windows key", down(vk::lwin), std::nullopt, ""},
    {"Print Screen alone", down(vk::snapshot, 0, enhanced), std::nullopt, ""},
    {"dead key", down(0xDE, 0), std::nullopt, ""},
    {"Ctrl+Alt+letter", down('A', 0, ctrl | alt), std::nullopt, ""},

    // The monitor keys.
    {"Ctrl+Break", down(vk::cancel, u'\x03', ctrl | enhanced), monitor(Kind::break_key), ""},
    {"Ctrl+Alt+Break", down(vk::cancel, 0, ctrl | alt), std::nullopt, ""},
    {"Ctrl+Scroll Lock", down(vk::scroll, 0, ctrl), monitor(Kind::break_key), ""},
    {"Ctrl+Pause", down(vk::pause, 0, ctrl), monitor(Kind::break_key), ""},
    {"Pause", down(vk::pause), monitor(Kind::pause_key), ""},
    {"Ctrl+Num Lock", down(vk::numlock, 0, ctrl | enhanced), monitor(Kind::pause_key), ""},
    {"Ctrl+Alt+Num Lock", down(vk::numlock, 0, ctrl | alt), std::nullopt, ""},
    {"Ctrl+Print Screen", down(vk::snapshot, 0, ctrl | enhanced), monitor(Kind::echo_key, 114), ""},
    {"Ctrl+C", down('C', u'\x03', ctrl), key(3), "\x03"},
    {"Ctrl+S", down('S', u'\x13', ctrl), key(19), "\x13"},
    {"Ctrl+P", down('P', u'\x10', ctrl), key(16), "\x10"},
    {"Insert", down(vk::insert, 0, enhanced), key(0, 82), "\x1b[2~"},
    {"Shift+Insert", down(vk::insert, 0, shift), key(0, 82), ""},
    {"Ctrl+Insert", down(vk::insert, 0, ctrl | enhanced), key(0, 146), "\x1b[2;5~"},
};

TEST(ConsoleKeys, EachKeyGivesItsKeystroke) {
  for (const Case& c : cases) {
    EXPECT_EQ(show(translate(c.event)), show(c.expected)) << c.name;
  }
}

TEST(ConsoleKeys, TheTerminalGivesTheSameKeystrokeForTheSameKey) {
  for (const Case& c : cases) {
    if (c.terminal.empty()) continue;
    EXPECT_EQ(show(terminal_press(c.terminal)), show(c.expected)) << c.name;
  }
}

TEST(ConsoleKeys, ScanCodeAndRepeatCountOfTheEventDoNotChangeTheKeystroke) {
  KeyEvent left = down(vk::left, 0, enhanced);
  left.scan_code = 75;
  left.repeat_count = 3;
  EXPECT_EQ(translate(left), key(0, 75));
  KeyEvent letter = down('A', u'a');
  letter.scan_code = 30;
  letter.repeat_count = 0;
  EXPECT_EQ(translate(letter), key('a'));
}

}  // namespace
}  // namespace morvik::console_keys
