#include "platform/keys.h"

#include <gtest/gtest.h>

namespace morvik {
namespace {

// Each name stands for the key it says: Ctrl with a letter or one of @ [ \ ] ^ _ is that
// character's code less 64, in either case of the letter.
TEST(Keys, ControlCodesAreTheirCtrlKeys) {
  struct Case {
    int code;
    char key;
  };
  for (Case c : {Case{keys::null, '@'}, Case{keys::ctrl_b, 'B'}, Case{keys::ctrl_c, 'c'},
                 Case{keys::ctrl_e, 'E'}, Case{keys::ctrl_f, 'f'}, Case{keys::bell, 'G'},
                 Case{keys::backspace, 'H'}, Case{keys::tab, 'I'}, Case{keys::line_feed, 'J'},
                 Case{keys::ctrl_k, 'K'}, Case{keys::form_feed, 'L'}, Case{keys::enter, 'M'},
                 Case{keys::ctrl_n, 'n'}, Case{keys::ctrl_r, 'R'}, Case{keys::ctrl_t, 'T'},
                 Case{keys::ctrl_u, 'u'}, Case{keys::escape, '['},
                 Case{keys::ctrl_backslash, '\\'}, Case{keys::ctrl_right_bracket, ']'},
                 Case{keys::ctrl_caret, '^'}, Case{keys::ctrl_underscore, '_'}}) {
    EXPECT_EQ(c.code, keys::ctrl(c.key)) << c.key;
  }
}

// The names that the character set gives a character of its own, and the codes of console
// output named by what they do, which share the Ctrl keys' codes.
TEST(Keys, NamedCharactersAndOutputCodes) {
  struct Case {
    int code;
    int expected;
  };
  for (Case c : {Case{keys::bell, '\a'}, Case{keys::backspace, '\b'}, Case{keys::tab, '\t'},
                 Case{keys::line_feed, '\n'}, Case{keys::form_feed, '\f'},
                 Case{keys::carriage_return, '\r'}, Case{keys::escape, '\x1b'},
                 Case{keys::blank, ' '}, Case{keys::delete_char, '\x7f'},
                 Case{keys::cursor_home, keys::ctrl('K')},
                 Case{keys::clear_screen, keys::ctrl('L')},
                 Case{keys::cursor_right, keys::ctrl('\\')},
                 Case{keys::cursor_left, keys::ctrl(']')}, Case{keys::cursor_up, keys::ctrl('^')},
                 Case{keys::cursor_down, keys::ctrl('_')}}) {
    EXPECT_EQ(c.code, c.expected);
  }
}

}  // namespace
}  // namespace morvik
