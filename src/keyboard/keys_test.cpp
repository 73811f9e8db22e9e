#include "keyboard/keys.h"

#include <gtest/gtest.h>

#include "keyboard/keystroke.h"

namespace morvik {
namespace {

// Each name stands for the key it says: Ctrl with a letter or one of @ [ \ ] ^ _ is that
// character's code less 64, in either case of the letter.
TEST(Keys, ControlCodesAreTheirCtrlKeys) {
  struct Case {
    int code;
    char key;
  };
  for (Case c : {Case{keys::null, '@'},
                 Case{keys::ctrl_b, 'B'},
                 Case{keys::ctrl_c, 'c'},
                 Case{keys::ctrl_e, 'E'},
                 Case{keys::ctrl_f, 'f'},
                 Case{keys::bell, 'G'},
                 Case{keys::backspace, 'H'},
                 Case{keys::tab, 'I'},
                 Case{keys::line_feed, 'J'},
                 Case{keys::ctrl_k, 'K'},
                 Case{keys::form_feed, 'L'},
                 Case{keys::enter, 'M'},
                 Case{keys::ctrl_n, 'n'},
                 Case{keys::ctrl_r, 'R'},
                 Case{keys::ctrl_t, 'T'},
                 Case{keys::ctrl_u, 'u'},
                 Case{keys::escape, '['},
                 Case{keys::ctrl_backslash, '\\'},
                 Case{keys::ctrl_right_bracket, ']'},
                 Case{keys::ctrl_caret, '^'},
                 Case{keys::ctrl_underscore, '_'}}) {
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
  for (Case c :
       {Case{keys::bell, '\a'}, Case{keys::backspace, '\b'}, Case{keys::tab, '\t'},
        Case{keys::line_feed, '\n'}, Case{keys::form_feed, '\f'}, Case{keys::carriage_return, '\r'},
        Case{keys::escape, '\x1b'}, Case{keys::blank, ' '}, Case{keys::delete_char, '\x7f'},
        Case{keys::cursor_home, keys::ctrl('K')}, Case{keys::clear_screen, keys::ctrl('L')},
        Case{keys::cursor_right, keys::ctrl('\\')}, Case{keys::cursor_left, keys::ctrl(']')},
        Case{keys::cursor_up, keys::ctrl('^')}, Case{keys::cursor_down, keys::ctrl('_')}}) {
    EXPECT_EQ(c.code, c.expected);
  }
}

// The scan names that line entry knows are read from the keyboard's one table: they must be
// the PC keyboard's own codes.
TEST(Keys, ScanNamesAreThePcKeyboardsCodes) {
  struct Case {
    const char* name;
    int code;
    int expected;
  };
  for (Case c : {Case{"F1", scan::f1, 59},
                 Case{"F10", scan::f10, 68},
                 Case{"F11", scan::f11, 133},
                 Case{"F12", scan::f12, 134},
                 Case{"Home", scan::home, 71},
                 Case{"Up", scan::up, 72},
                 Case{"Page Up", scan::page_up, 73},
                 Case{"Left", scan::left, 75},
                 Case{"Right", scan::right, 77},
                 Case{"End", scan::end, 79},
                 Case{"Down", scan::down, 80},
                 Case{"Page Down", scan::page_down, 81},
                 Case{"Insert", scan::insert, 82},
                 Case{"Delete", scan::del, 83},
                 Case{"Ctrl+Left", scan::ctrl_left, 115},
                 Case{"Ctrl+Right", scan::ctrl_right, 116},
                 Case{"Ctrl+End", scan::ctrl_end, 117},
                 Case{"Ctrl+Page Down", scan::ctrl_page_down, 118},
                 Case{"Ctrl+Home", scan::ctrl_home, 119},
                 Case{"Ctrl+Page Up", scan::ctrl_page_up, 132}}) {
    EXPECT_EQ(c.code, c.expected) << c.name;
  }
}

}  // namespace
}  // namespace morvik
