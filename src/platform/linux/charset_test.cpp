#include "platform/linux/charset.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "keyboard/cp437.h"
#include "keyboard/key_decoder.h"
#include "support/linux/latin1_locale.h"
#include "support/scratch_dir.h"

namespace morvik {
namespace {

TerminalCharset set_named(const std::string& name) {
  auto set = TerminalCharset::named(name);
  if (!set) throw std::runtime_error("iconv has no " + name);
  return *set;
}

struct GlyphCase {
  int code;
  std::string bytes;
};

void expect_glyphs(const TerminalCharset& set, const std::vector<GlyphCase>& cases) {
  for (const GlyphCase& c : cases) {
    EXPECT_EQ(set.glyph(static_cast<std::uint8_t>(c.code)), c.bytes)
        << set.name() << ", code " << c.code;
  }
}

TEST(TerminalCharset, Latin1ShowsTheGlyphsItHasAndAQuestionMarkForTheRest) {
  const TerminalCharset set = set_named("ISO-8859-1");
  EXPECT_FALSE(set.is_utf8());
  expect_glyphs(set, {
                         {0x82, "\xE9"},  // é
                         {0x9C, "\xA3"},  // £
                         {0xE1, "\xDF"},  // sharp s
                         {0xE6, "\xB5"},  // micro sign
                         {0xFF, "\xA0"},  // no-break space
                         {0x14, "\xB6"},  // pilcrow, the glyph of Ctrl+T
                         {0x01, "?"},     // the smiling face of Ctrl+A
                         {0xB1, "?"},     // shading
                         {0xC4, "?"},     // box drawing
                         {0x7F, "?"},     // the house
                         {0x00, " "},
                         {'A', "A"},
                         {'~', "~"},
                     });
  // Every glyph fills one cell: one byte of the set, never a control byte.
  for (int code = 0; code < 256; ++code) {
    const std::string& bytes = set.glyph(static_cast<std::uint8_t>(code));
    ASSERT_EQ(bytes.size(), 1u) << "code " << code;
    const auto byte = static_cast<unsigned char>(bytes[0]);
    EXPECT_TRUE(byte >= 0x20 && byte != 0x7F && (byte < 0x80 || byte >= 0xA0)) << "code " << code;
  }
}

TEST(TerminalCharset, OtherSetsAndMultibyteSets) {
  expect_glyphs(set_named("KOI8-R"), {{0xC4, "\x80"}, {0x82, "?"}, {'a', "a"}});
  expect_glyphs(set_named("GB18030"),
                {{0x82, "\xA8\xA6"}, {0xC4, "\xA9\xA4"}, {0x01, "\x81\x37\xA8\x32"}});
}

TEST(TerminalCharset, Utf8IsTheDecodersOwnAndDrawsEveryGlyph) {
  for (const char* name : {"UTF-8", "utf8", "Utf-8"}) {
    const TerminalCharset set = set_named(name);
    EXPECT_TRUE(set.is_utf8()) << name;
    EXPECT_EQ(set.typed_characters(), nullptr) << name;
  }
  const TerminalCharset set = TerminalCharset::utf8();
  expect_glyphs(set, {{0x01, "\xE2\x98\xBA"},
                      {0x82, "\xC3\xA9"},
                      {0xC4, "\xE2\x94\x80"},
                      {0x00, " "},
                      {'A', "A"}});
}

TEST(TerminalCharset, NoSetForAnUnknownNameOrOneThatChangesAscii) {
  EXPECT_FALSE(TerminalCharset::named("NO-SUCH-SET").has_value());
  EXPECT_FALSE(TerminalCharset::named("UTF-16").has_value());
  EXPECT_FALSE(TerminalCharset::named("EBCDIC-US").has_value());
}

using Kind = DecodedKey::Kind;

DecodedKey k(int character, int scan = 0) {
  return DecodedKey{Kind::key, Keystroke{static_cast<std::uint8_t>(character),
                                         static_cast<std::uint8_t>(scan)}};
}
const DecodedKey bell{Kind::bell, {}};

// Decodes bytes typed in the set, all at once and then one byte at a time.
void expect_typed(const std::string& set_name, const std::string& bytes,
                  const std::vector<DecodedKey>& keys) {
  const TerminalCharset set = set_named(set_name);
  for (bool bytewise : {false, true}) {
    KeyDecoder decoder(set.typed_characters());
    std::vector<DecodedKey> out;
    if (bytewise) {
      for (char c : bytes) decoder.feed(std::string_view(&c, 1), out);
    } else {
      decoder.feed(bytes, out);
    }
    decoder.flush_pending(out);
    EXPECT_EQ(out, keys) << set_name << (bytewise ? " bytewise" : "") << ", " << out.size()
                         << " keys";
    EXPECT_FALSE(decoder.pending());
  }
}

TEST(TerminalCharset, TypedCharactersBecomeTheirCodePageCodes) {
  expect_typed("ISO-8859-1",
               "\xE9\xA3"
               "a",
               {k(0x82), k(0x9C), k('a')});
  // Characters the code page lacks ring the bell: the currency sign, a C1 control.
  expect_typed("ISO-8859-1",
               "\xA4\x85"
               "b",
               {bell, bell, k('b')});
  // Escape sequences and control keys are read as before.
  expect_typed("ISO-8859-1", "\xE9\x1b[D\x7f\r", {k(0x82), k(0, 75), k(8), k(13)});
  expect_typed("KOI8-R", "\x80\xC1", {k(0xC4), bell});  // box drawing; Cyrillic a
  expect_typed("GB18030",
               "\xA8\xA6"
               "x\x81\x37\xA8\x32",
               {k(0x82), k('x'), k(0x01)});
  expect_typed("GB18030", "\xA8", {bell});  // cut off
  expect_typed("GB18030",
               "\xFF"
               "c",
               {bell, k('c')});  // no character of the set
}

// The environment's locale names the set; the C locale, or one that is not installed, says
// nothing, and UTF-8 stays.
class LocaleSet : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("LOCPATH", morvik::testing::make_latin1_locale(dir_.path()).c_str(), 1);
    ::unsetenv("LANG");
    ::unsetenv("LC_CTYPE");
  }
  void TearDown() override {
    ::unsetenv("LOCPATH");
    ::unsetenv("LC_ALL");
  }
  morvik::testing::ScratchDir dir_;
};

TEST_F(LocaleSet, ComesFromTheEnvironment) {
  struct Case {
    const char* variable;
    const char* value;
    bool utf8;
  };
  for (const Case& c :
       {Case{"LC_ALL", "en_US.ISO-8859-1", false}, Case{"LC_ALL", "C", true},
        Case{"LC_ALL", "POSIX", true}, Case{"LC_ALL", "C.UTF-8", true},
        Case{"LC_ALL", "xx_XX.ISO-8859-1", true}, Case{"LC_CTYPE", "en_US.ISO-8859-1", false},
        Case{"LANG", "en_US.ISO-8859-1", false}}) {
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_CTYPE");
    ::unsetenv("LANG");
    ::setenv(c.variable, c.value, 1);
    const TerminalCharset set = TerminalCharset::from_locale();
    EXPECT_EQ(set.is_utf8(), c.utf8) << c.variable << "=" << c.value;
    EXPECT_EQ(set.glyph(0x82), c.utf8 ? "\xC3\xA9" : "\xE9") << c.variable << "=" << c.value;
    ::unsetenv(c.variable);
  }
}

}  // namespace
}  // namespace morvik
