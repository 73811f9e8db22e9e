#include "keyboard/key_decoder.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace morvik {
namespace {

using Kind = DecodedKey::Kind;

DecodedKey k(int character, int scan = 0) {
  return DecodedKey{Kind::key, Keystroke{static_cast<std::uint8_t>(character),
                                         static_cast<std::uint8_t>(scan)}};
}
const DecodedKey bell{Kind::bell, {}};

std::vector<DecodedKey> decode(std::string_view bytes, bool flush = true) {
  KeyDecoder d;
  std::vector<DecodedKey> out;
  d.feed(bytes, out);
  if (flush) d.flush_pending(out);
  return out;
}

std::string show(const std::vector<DecodedKey>& keys) {
  std::string s;
  for (const DecodedKey& key : keys) {
    if (key.kind == Kind::bell) {
      s += "[bell]";
    } else {
      s += "[" + std::to_string(key.key.character) + "," + std::to_string(key.key.scan) + "]";
    }
  }
  return s;
}

struct Case {
  std::string bytes;
  std::vector<DecodedKey> keys;
};

void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // Whole, and one byte at a time: the result does not depend on how the bytes arrive.
    EXPECT_EQ(show(decode(c.bytes)), show(c.keys)) << "bytes: " << c.bytes.substr(1);
    KeyDecoder d;
    std::vector<DecodedKey> out;
    for (char ch : c.bytes) d.feed(std::string_view(&ch, 1), out);
    d.flush_pending(out);
    EXPECT_EQ(show(out), show(c.keys)) << "bytewise: " << c.bytes.substr(1);
  }
}

TEST(KeyDecoder, CharactersAndControlKeys) {
  check({
      {"a", {k('a')}},
      {"Z9 ~", {k('Z'), k('9'), k(' '), k('~')}},
      {"\r", {k(13)}},
      {"\x7f", {k(8)}},  // the Backspace key
      {"\x08", {k(8)}},
      {"\t", {k(9)}},
      {"\x03", {k(3)}},
      {"\x13\x10\x11", {k(19), k(16), k(17)}},
      {"\x0a", {k(10)}},
      {std::string(1, '\0'), {k(0, 3)}},
      {"\x1b", {k(27)}},  // a lone Esc, after the wait
  });
}

TEST(KeyDecoder, CodePageCharacters) {
  check({
      // clang-format off
      {"\xC3\xA9", {k(130)}},        // é
      {"\xC2\xA3", {k(156)}},        // £
      {"\xE2\x96\x92", {k(177)}},    // ▒
      {"\xE2\x98\xBA", {k(1)}},      // ☺ types code 1
      {"\xE2\x82\xAC", {bell}},      // € is not in the code page
      {"\xF0\x9F\x98\x80x", {bell, k('x')}},
      {"\xFF" "a", {bell, k('a')}},      // not UTF-8
      {"\xC3" "a", {bell, k('a')}},      // broken sequence
      {"\xE0\x80\x80", {bell}},          // overlong
      {"\xC3", {bell}},                  // cut off at the end
      // clang-format on
  });
}

TEST(KeyDecoder, CursorAndEditingKeys) {
  check({
      // xterm / VT220
      {"\x1b[A", {k(0, 72)}},
      {"\x1b[B", {k(0, 80)}},
      {"\x1b[C", {k(0, 77)}},
      {"\x1b[D", {k(0, 75)}},
      {"\x1b[H", {k(0, 71)}},
      {"\x1b[F", {k(0, 79)}},
      {"\x1b[2~", {k(0, 82)}},
      {"\x1b[3~", {k(0, 83)}},
      {"\x1b[5~", {k(0, 73)}},
      {"\x1b[6~", {k(0, 81)}},
      {"\x1bOA", {k(0, 72)}},  // application cursor mode
      {"\x1bOH", {k(0, 71)}},
      {"\x1bOF", {k(0, 79)}},
      // Linux console, tmux and screen
      {"\x1b[1~", {k(0, 71)}},
      {"\x1b[4~", {k(0, 79)}},
      {"\x1b[7~", {k(0, 71)}},  // rxvt
      {"\x1b[8~", {k(0, 79)}},
      {"\x1b[G", {k(0, 76)}},
      // Ctrl forms
      {"\x1b[1;5D", {k(0, 115)}},
      {"\x1b[1;5C", {k(0, 116)}},
      {"\x1b[1;5F", {k(0, 117)}},
      {"\x1b[1;5H", {k(0, 119)}},
      {"\x1b[6;5~", {k(0, 118)}},
      {"\x1b[5;5~", {k(0, 132)}},
      {"\x1b[1;5A", {k(0, 141)}},
      {"\x1b[3;5~", {k(0, 147)}},
      {"\x1bOd", {k(0, 115)}},  // rxvt
      {"\x1bOc", {k(0, 116)}},
      {"\x1b[7^", {k(0, 119)}},  // rxvt Ctrl+Home
      {"\x1b[8^", {k(0, 117)}},
      {"\x1bO5D", {k(0, 115)}},  // old xterm
      // Shift and Alt forms
      {"\x1b[1;2D", {k(0, 75)}},
      {"\x1b[d", {k(0, 75)}},
      {"\x1b[1;3D", {k(0, 155)}},
      {"\x1b[1;3H", {k(0, 151)}},
      {"\x1b[Z", {k(0, 15)}},
  });
}

TEST(KeyDecoder, FunctionKeys) {
  check({
      // clang-format off
      {"\x1bOP", {k(0, 59)}},
      {"\x1bOQ", {k(0, 60)}},
      {"\x1bOR", {k(0, 61)}},
      {"\x1bOS", {k(0, 62)}},
      {"\x1b[15~", {k(0, 63)}},
      {"\x1b[17~", {k(0, 64)}},
      {"\x1b[18~", {k(0, 65)}},
      {"\x1b[19~", {k(0, 66)}},
      {"\x1b[20~", {k(0, 67)}},
      {"\x1b[21~", {k(0, 68)}},
      {"\x1b[23~", {k(0, 133)}},
      {"\x1b[24~", {k(0, 134)}},
      {"\x1b[11~", {k(0, 59)}},  // rxvt F1
      {"\x1b[[A", {k(0, 59)}},   // Linux console F1 to F5
      {"\x1b[[B", {k(0, 60)}},
      {"\x1b[[E", {k(0, 63)}},
      {"\x1b[1;5P", {k(0, 94)}},  // Ctrl+F1
      {"\x1b[1;2P", {k(0, 84)}},  // Shift+F1
      {"\x1b[1;3P", {k(0, 104)}},  // Alt+F1
      {"\x1bO2P", {k(0, 84)}},
      {"\x1b[15;5~", {k(0, 98)}},
      {"\x1b[24;2~", {k(0, 136)}},
      {"\x1b[25~", {k(0, 84)}},  // Linux console Shift+F1
      // clang-format on
  });
}

TEST(KeyDecoder, AltAndEscape) {
  check({
      // clang-format off
      {"\x1bx", {k(0, 45)}},
      {"\x1bq", {k(0, 16)}},
      {"\x1b" "A", {k(0, 30)}},
      {"\x1bm", {k(0, 50)}},
      {"\x1b" "1", {k(0, 120)}},
      {"\x1b" "0", {k(0, 129)}},
      {"\x1b\x7f", {k(0, 14)}},
      {"\x1b[", {k(0, 26)}},   // Alt+[ once the wait ran out
      {"\x1bO", {k(0, 24)}},   // Alt+O likewise
      {"\x1b\x1b", {k(27), k(27)}},
      {"\x1b\x1b[A", {k(27), k(0, 72)}},
      {"\x1b!", {k(27), k('!')}},
      {"\x1b\r", {k(0, 28)}},
      // clang-format on
  });
}

TEST(KeyDecoder, OtherKeyForms) {
  check({
      {"\x1b[99;5u", {k(3)}},  // Ctrl+C as CSI u
      {"\x1b[13u", {k(13)}},
      {"\x1b[97;3u", {k(0, 30)}},  // Alt+a
      {"\x1b[27;5;99~", {k(3)}},   // modifyOtherKeys
      {"\x1b[233u", {k(130)}},     // é
      {"\x1bOM", {k(13)}},         // keypad Enter
      {"\x1bOp\x1bOy\x1bOk", {k('0'), k('9'), k('+')}},
  });
}

TEST(KeyDecoder, UnknownAndBrokenSequencesAreDropped) {
  check({
      {"\x1b[99~a", {k('a')}},
      {"\x1b[<0;10;5Mb", {k('b')}},       // a mouse report, SGR form
      {"\x1b[M !!x", {k('x')}},           // X10 form: Esc [ M and three bytes
      {"\x1b[M\x1b\xA9\xC3q", {k('q')}},  // its bytes may look like Esc or broken UTF-8
      // The UTF-8 form (1005): a value past 95 is two bytes.
      {"\x1b[M \xC3\xA8H2", {k('2')}},                    // pressed at column 200, row 40
      {"\x1b[M \xC3\xA8\xC3\xA8x", {k('x')}},             // column and row 200
      {"\x1b[M\xC3\xA0\xDF\xBF\xDF\xBFx", {k('x')}},      // the highest values
      {"\x1b[M \xC3", {}},                                // cut off inside a value
      {"\x1b[M\x7f !\x1b[A", {k(0, 72)}},                 // only three of them belong to it
      {"\x1b[32;10;5Mz", {k('z')}},                       // urxvt form
      {"\x1b[M#", {}},                                    // cut off: dropped when the wait runs out
      {"\x1b[?1;2cq", {k('q')}},                          // a device answer
      {"\x1b[1;", {}},                                    // cut off: dropped when the wait runs out
      {"\x1b[12\rx", {k(13), k('x')}},                    // a control byte ends a broken sequence
      {"\x1b[" + std::string(40, '1') + "~z", {k('z')}},  // too long: dropped to its end
      {"\x1b[[Zx", {k('x')}},
      // Cursor position reports, such as a late answer to the question of the size.
      {"\x1b[30;100R1", {k('1')}},
      {"\x1b[1;17R\x1b[2;5R", {}},
  });
}

TEST(KeyDecoder, CursorPositionReportsAreNotF3) {
  check({
      {"\x1b[1;2R", {k(0, 86)}},  // Shift+F3
      {"\x1b[1;5R", {k(0, 96)}},  // Ctrl+F3
      {"\x1b[R", {k(0, 61)}},
  });
}

// The keys of an entry, as the decoder takes them: keys of the entry beside the fixed set.
std::vector<DecodedKey> decode_with(const std::map<std::string, std::string>& entry,
                                    std::string_view bytes, bool bytewise) {
  KeyDecoder d(nullptr, entry_keys(entry));
  std::vector<DecodedKey> out;
  if (bytewise) {
    for (char ch : bytes) d.feed(std::string_view(&ch, 1), out);
  } else {
    d.feed(bytes, out);
  }
  d.flush_pending(out);
  return out;
}

struct EntryCase {
  const char* name;
  std::map<std::string, std::string> entry;
  std::string bytes;
  std::vector<DecodedKey> keys;
};

// Each entry's own key strings (as terminfo has them) give the keys they name; the fixed set
// still holds for what the entry does not name; keys that clash with control keys, or that
// send printable characters, keep the meaning of those characters.
TEST(KeyDecoder, TakesTheKeysOfTheTerminalsEntry) {
  // clang-format off
  const std::map<std::string, std::string> vt52 = {
      {"kcub1", "\x1b" "D"}, {"kcuf1", "\x1b" "C"}, {"kcuu1", "\x1b" "A"},
      {"kcud1", "\x1b" "B"}, {"kbs", "\b"},         {"kf1", "\x1bP"},
      {"kf5", "\x1b?t"},     {"kb2", "\x1b?r"}};
  const std::map<std::string, std::string> sun = {
      {"khome", "\x1b[214z"}, {"kend", "\x1b[220z"}, {"kich1", "\x1b[247z"},
      {"kdch1", "\x7f"},      {"kbs", "\b"},         {"knp", "\x1b[222z"},
      {"kpp", "\x1b[216z"},   {"kf12", "\x1b[235z"}, {"kcub1", "\x1b[D"}};
  const std::map<std::string, std::string> cons25 = {
      {"kich1", "\x1b[L"}, {"kdch1", "\x7f"}, {"kbs", "\b"}, {"khome", "\x1b[H"},
      {"kf1", "\x1b[M"},   {"kf6", "\x1b[R"}, {"knp", "\x1b[G"}};
  const std::map<std::string, std::string> adm3a = {
      {"kcub1", "\b"}, {"kcud1", "\n"}, {"kcuu1", "\v"}, {"kcuf1", "\f"}};
  const std::map<std::string, std::string> xterm = {
      {"kLFT5", "\x1b[1;5D"}, {"kRIT", "\x1b[1;2C"}, {"kDC", "\x1b[3;2~"},
      {"kUP", "\x1b[1;2A"},   {"kHOM3", "\x1b[1;3H"}, {"kEND5", "\x1b[1;5F"},
      {"kIC", "\x1b[2;2~"},   {"kcbt", "\x1b[Z"},    {"kbs", "\x7f"}};
  const std::map<std::string, std::string> odd = {
      {"kf1", "\x01@\r"},  // wyse60: Ctrl+A, @ and Enter
      {"kf2", "Q"},          // a printable character
      {"kf3", "\x1b"},      // Esc alone
      {"kf4", "\x1b[15~"},  // what the fixed set calls F5: the entry wins
      {"kf5", "\x1b[15~"},  // the same bytes again: the first key named keeps them
      {"kdch1", "\x1b[3~"}, {"kbs", "\x7f"}};
  const EntryCase cases[] = {
      {"Vt52Arrows", vt52, "12\x1b" "D9\x1b" "C", {k('1'), k('2'), k(0, 75), k('9'), k(0, 77)}},
      {"Vt52UpDownFunctionKeys", vt52, "\x1b" "A\x1b" "B\x1bP\x1b?t\x1b?r\b",
       {k(0, 72), k(0, 80), k(0, 59), k(0, 63), k(0, 76), k(8)}},
      {"Vt52AltWithOtherLetters", vt52, "\x1bx", {k(0, 45)}},
      {"SunEditingKeys", sun, "\x1b[214z\x1b[220z\x1b[247z\x7f\b",
       {k(0, 71), k(0, 79), k(0, 82), k(0, 83), k(8)}},
      {"SunPagesAndF12", sun, "\x1b[222z\x1b[216z\x1b[235z\x1b[D",
       {k(0, 81), k(0, 73), k(0, 134), k(0, 75)}},
      {"SunFixedSetBeside", sun, "\x1b[3~\x1b[1;5C", {k(0, 83), k(0, 116)}},
      {"Cons25InsertAndDelete", cons25, "\x1b[L\x7f\x1b[H", {k(0, 82), k(0, 83), k(0, 71)}},
      {"Cons25F1IsNoMouseReport", cons25, "\x1b[M12", {k(0, 59), k('1'), k('2')}},
      {"Cons25F6IsNoCursorReport", cons25, "\x1b[R\x1b[G", {k(0, 64), k(0, 81)}},
      {"Adm3aArrowsKeepTheirControlKeys", adm3a, "\b\n\v\f",
       {k(8), k(10), k(11), k(12)}},
      {"XtermModifiedForms", xterm,
       "\x1b[1;5D\x1b[1;2C\x1b[3;2~\x1b[1;2A\x1b[1;3H\x1b[1;5F\x1b[2;2~\x1b[Z\x7f",
       {k(0, 115), k(0, 77), k(0, 83), k(0, 72), k(0, 151), k(0, 117), k(0, 82), k(0, 15),
        k(8)}},
      {"ControlAndPrintableKeysAreNotTaken", odd, "\x01@\rQ\x1b",
       {k(1), k('@'), k(13), k('Q'), k(27)}},
      {"TheEntryWinsOverTheFixedSet", odd, "\x1b[15~\x1b[3~\x7f",
       {k(0, 62), k(0, 83), k(8)}},
  };
  // clang-format on
  for (const EntryCase& c : cases) {
    for (bool bytewise : {false, true}) {
      EXPECT_EQ(show(decode_with(c.entry, c.bytes, bytewise)), show(c.keys))
          << c.name << (bytewise ? ", byte by byte" : ", whole");
    }
  }
}

// A key of the entry that a longer one begins with waits for the longer one; the wait running
// out gives the shorter.
TEST(KeyDecoder, EntryKeysTakeTheLongestMatch) {
  const std::map<std::string, std::string> entry = {{"kf1", "\x1b[5"}, {"kf2", "\x1b[5z"}};
  KeyDecoder d(nullptr, entry_keys(entry));
  std::vector<DecodedKey> out;
  d.feed("\x1b[5", out);
  EXPECT_TRUE(d.pending());
  d.feed("z", out);
  EXPECT_EQ(show(out), show({k(0, 60)}));
  out.clear();
  d.feed("\x1b[5", out);
  d.flush_pending(out);
  EXPECT_EQ(show(out), show({k(0, 59)}));
}

TEST(EntryKeys, DeleteAsDelWinsOverBackspace) {
  EXPECT_EQ(entry_keys({{"kdch1", "\x7f"}, {"kbs", "\x7f"}}),
            (std::vector<EntryKey>{{"\x7f", Keystroke{0, 83}}}));
  EXPECT_EQ(entry_keys({{"kbs", "\x7f"}, {"kdch1", "\x1b[3~"}, {"smkx", "\x1b[?1h"}}),
            (std::vector<EntryKey>{{"\x1b[3~", Keystroke{0, 83}}, {"\x7f", Keystroke{8, 0}}}));
}

// A character of several bytes is held without a wait that runs out; an escape sequence is
// held for the caller's wait.
TEST(KeyDecoder, TellsAHeldCharacterFromAHeldSequence) {
  KeyDecoder d;
  std::vector<DecodedKey> out;
  d.feed("\xC3", out);
  EXPECT_TRUE(d.pending());
  EXPECT_TRUE(d.holds_character());
  d.feed("\xA9\x1b[", out);
  EXPECT_EQ(show(out), show({k(130)}));
  EXPECT_TRUE(d.pending());
  EXPECT_FALSE(d.holds_character());
  d.feed("D\xF0\x9F", out);
  EXPECT_TRUE(d.holds_character());
  d.feed("x", out);  // cannot go on with it: broken
  EXPECT_EQ(show(out), show({k(130), k(0, 75), bell, k('x')}));
  EXPECT_FALSE(d.pending());
}

TEST(KeyDecoder, HoldsAnUnfinishedSequenceUntilTheWaitRunsOut) {
  KeyDecoder d;
  std::vector<DecodedKey> out;
  d.feed("a\x1b", out);
  EXPECT_EQ(show(out), show({k('a')}));
  EXPECT_TRUE(d.pending());
  d.feed("[", out);
  EXPECT_TRUE(d.pending());
  d.feed("1;5", out);
  EXPECT_TRUE(d.pending());
  d.feed("D", out);
  EXPECT_FALSE(d.pending());
  EXPECT_EQ(show(out), show({k('a'), k(0, 115)}));
  out.clear();
  d.feed("\x1b", out);
  d.flush_pending(out);
  EXPECT_FALSE(d.pending());
  d.feed("[A", out);  // after the wait: a lone Esc, then [ and A as typed
  EXPECT_EQ(show(out), show({k(27), k('['), k('A')}));
  out.clear();
  d.feed("\xE2\x96", out);
  EXPECT_TRUE(d.pending());
  d.feed("\x92", out);
  EXPECT_EQ(show(out), show({k(177)}));
}

TEST(KeyDecoder, NeverFailsOnRandomBytes) {
  std::mt19937 random(12345);
  const std::string alphabet =
      "\x1b[O;0123456789~ABCDHFPQRSu^$@<?\xC3\xA9\xE2\x96\x92\x80\xFF\r\x7f";
  for (int round = 0; round < 2000; ++round) {
    KeyDecoder d;
    std::vector<DecodedKey> out;
    std::string bytes;
    const int length = static_cast<int>(random() % 64);
    for (int i = 0; i < length; ++i) {
      bytes += random() % 4 == 0 ? static_cast<char>(random() % 256)
                                 : alphabet[random() % alphabet.size()];
    }
    std::size_t at = 0;
    while (at < bytes.size()) {
      std::size_t n = 1 + random() % 5;
      d.feed(std::string_view(bytes).substr(at, n), out);
      at += n;
      if (random() % 3 == 0) d.flush_pending(out);
    }
    d.flush_pending(out);
    EXPECT_FALSE(d.pending());
    EXPECT_LE(out.size(), bytes.size());
  }
}

}  // namespace
}  // namespace morvik
