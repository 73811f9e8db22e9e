#include "keyboard/cp437.h"

#include <gtest/gtest.h>

namespace morvik {
namespace {

TEST(Cp437, GlyphsOfCodes) {
  struct Case {
    int code;
    char32_t glyph;
  };
  for (Case c :
       {Case{0, U' '},   Case{1, U'☺'},       Case{2, U'☻'},   Case{3, U'♥'},   Case{7, U'•'},
        Case{13, U'♪'},  Case{27, U'←'},      Case{31, U'▼'},  Case{32, U' '},  Case{65, U'A'},
        Case{126, U'~'}, Case{127, U'⌂'},     Case{128, U'Ç'}, Case{130, U'é'}, Case{156, U'£'},
        Case{177, U'▒'}, Case{201, U'╔'},     Case{219, U'█'}, Case{225, U'ß'}, Case{227, U'π'},
        Case{254, U'■'}, Case{255, U'\u00A0'}}) {
    EXPECT_EQ(cp437::to_unicode(static_cast<std::uint8_t>(c.code)), c.glyph) << c.code;
  }
}

TEST(Cp437, EveryCodeComesBackFromItsGlyph) {
  for (int code = 1; code < 256; ++code) {
    auto back = cp437::from_unicode(cp437::to_unicode(static_cast<std::uint8_t>(code)));
    ASSERT_TRUE(back.has_value()) << code;
    EXPECT_EQ(*back, code);
  }
}

TEST(Cp437, TypedCharacters) {
  EXPECT_EQ(cp437::from_unicode(U'é'), 130);
  EXPECT_EQ(cp437::from_unicode(U'£'), 156);
  EXPECT_EQ(cp437::from_unicode(U'β'), 225);  // look-alike of sharp s
  EXPECT_EQ(cp437::from_unicode(U'μ'), 230);
  EXPECT_EQ(cp437::from_unicode(U' '), 32);
  EXPECT_FALSE(cp437::from_unicode(U'€').has_value());
  EXPECT_FALSE(cp437::from_unicode(U'ő').has_value());
  EXPECT_FALSE(cp437::from_unicode(U'\U0001F600').has_value());
}

TEST(Cp437, Utf8) {
  struct Case {
    char32_t c;
    std::string bytes;
  };
  for (const Case& c :
       {Case{U'A', "A"}, Case{U'é', "\xC3\xA9"}, Case{U'▒', "\xE2\x96\x92"},
        Case{U'\U0001F600', "\xF0\x9F\x98\x80"}, Case{char32_t{0xD800}, "\xEF\xBF\xBD"},
        Case{char32_t{0x110000}, "\xEF\xBF\xBD"}}) {
    std::string out;
    cp437::append_utf8(out, c.c);
    EXPECT_EQ(out, c.bytes) << static_cast<unsigned>(c.c);
  }
}

}  // namespace
}  // namespace morvik
