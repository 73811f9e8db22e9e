// The terminal's character set comes from the locale: in a Latin-1 locale the tool draws the
// code page glyphs as Latin-1 bytes (a question mark for those Latin-1 lacks) and reads typed
// Latin-1 characters as their code page codes; the C locale keeps UTF-8. The screen model is
// a Latin-1 terminal for the Latin-1 runs, and the bytes the tool writes are checked too.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "e2e/terminal_support.h"
#include "support/linux/latin1_locale.h"

namespace morvik::testing {
namespace {

using namespace terminal;

struct LocaleCase {
  const char* name;
  std::string lang;
  bool latin1;               // the terminal shows Latin-1
  std::string e_acute;       // é as the terminal sends and shows it
  std::string smiling_face;  // the glyph of Ctrl+A, code 1, as the screen shows it
  std::string euro_sign;     // a character the code page lacks, as the terminal sends it
  friend void PrintTo(const LocaleCase& c, std::ostream* os) { *os << c.name; }
};

// A session of the tool whose environment names the locale (LANG alone) and finds the
// Latin-1 locale compiled into a folder of its own.
PtySession::Options in_locale(PtySession::Options options, const std::string& lang, bool latin1,
                              const std::string& locale_path) {
  options.extra_environment.push_back("LANG=" + lang);
  options.extra_environment.push_back("LOCPATH=" + locale_path);
  options.removed_environment.push_back("LC_ALL");
  options.removed_environment.push_back("LC_CTYPE");
  options.latin1 = latin1;
  return options;
}

// Bytes with escapes for the ones outside printable ASCII, for failure messages.
std::string shown(const std::string& bytes) {
  std::string s;
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      s += escape;
    } else {
      s += c;
    }
  }
  return s;
}

class LocaleCharacters : public ::testing::TestWithParam<LocaleCase> {};

// A list name holding byte 0x82 (é of the code page) is echoed in the locale's set; at the
// first prompt é is typed and shown, Ctrl+A is typed and its glyph shown (a question mark
// where the set has none), and a character the code page lacks rings the bell and types
// nothing. The data file of that name is converted.
TEST_P(LocaleCharacters, AreShownAndTypedInTheLocalesSet) {
  const LocaleCase& c = GetParam();
  ScratchDir locales;
  const std::string locale_path = make_latin1_locale(locales.path());
  ScratchDir dir;
  dir.write("FLIST.DAT", "\x82T\r\n");
  dir.write("MORVIK/\x82T.TXT", dated_lines(10));
  PtySession s(dir.path(), in_locale(tool(), c.lang, c.latin1, locale_path));
  ASSERT_TRUE(at_first_prompt(s));

  s.type(c.e_acute);
  ASSERT_TRUE(shows(s, kChoiceRow, kChoice + "\u00e9", kChoiceRow, kAnswerColumn + 1));
  s.type(keys::ctrl('a'));
  const std::string answer = kChoice + "\u00e9" + c.smiling_face;
  ASSERT_TRUE(shows(s, kChoiceRow, answer, kChoiceRow, kAnswerColumn + 2));
  s.type(c.euro_sign);
  ASSERT_TRUE(s.wait_until([](const PtySession& p) { return p.bell_count() == 1; }))
      << s.screen_dump();
  s.type("x");
  ASSERT_TRUE(shows(s, kChoiceRow, answer + "x", kChoiceRow, kAnswerColumn + 3))
      << "the character the code page lacks typed nothing";

  // Back to an empty answer, then the rest of the run.
  s.type(keys::backspace + keys::backspace + keys::backspace);
  ASSERT_TRUE(shows(s, kChoiceRow, kChoice, kChoiceRow, kAnswerColumn));
  const std::size_t mark = s.raw_output().size();
  s.type("\r");
  ASSERT_TRUE(at_days_prompt(s));
  s.type("\r");
  ASSERT_TRUE(s.wait_for_text(kPause)) << s.screen_dump();
  EXPECT_TRUE(s.wait_for_text(" \u00e9T")) << s.screen_dump();
  const std::string written = s.raw_output().substr(mark);
  EXPECT_NE(written.find(c.e_acute + "T"), std::string::npos) << shown(written);
  s.type("\r");
  EXPECT_EQ(s.wait_exit(), 0) << s.screen_dump();
  EXPECT_TRUE(dir.exists("MORVIK/\x82T.CSV"));
  EXPECT_EQ(s.bell_count(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, LocaleCharacters,
    ::testing::Values(LocaleCase{"Latin1", kLatin1Locale, true, "\xE9", "?", "\xA4"},
                      LocaleCase{"CLocaleKeepsUtf8", "C", false, "\xC3\xA9", "\u263a",
                                 "\xE2\x82\xAC"}),
    [](const ::testing::TestParamInfo<LocaleCase>& info) { return std::string(info.param.name); });

// In the Latin-1 locale the typed é and £ reach the answers as codes 130 and 156, which
// redirected standard output receives as those bytes, while the terminal shows the typed
// lines in Latin-1.
TEST(Latin1Locale, TypedCharactersBecomeTheirCodePageCodes) {
  ScratchDir locales;
  const std::string locale_path = make_latin1_locale(locales.path());
  ScratchDir dir;
  write_one_file(dir);
  PtySession s(dir.path(), in_locale(output_to_file(), kLatin1Locale, true, locale_path));
  ASSERT_TRUE(file_gets(s, dir, kOutputFile, kChoice));
  ASSERT_TRUE(s.wait_until([](const PtySession& p) { return p.cursor_visible(); }));
  const auto start = s.cursor();
  s.type("\xE9");
  ASSERT_TRUE(s.wait_until([&](const PtySession& p) {
    return p.cursor() == std::make_pair(start.first, start.second + 1);
  })) << s.screen_dump();
  EXPECT_EQ(s.row(start.first), "\u00e9") << s.screen_dump();
  s.type("\r");
  ASSERT_TRUE(file_gets(s, dir, kOutputFile, kDays));
  s.type("\r");
  ASSERT_TRUE(file_gets(s, dir, kOutputFile, kPause));
  s.type("\xA3\r");
  ASSERT_EQ(s.wait_exit(), 0) << s.screen_dump();
  const std::string out = read_file(dir / kOutputFile);
  EXPECT_NE(out.find(" ENTER CHOICE [ 2 ] ? \x82\r\n"), std::string::npos) << shown(out);
  EXPECT_NE(out.find("PRESS ENTER TO CONTINUE? \x9c\r\n"), std::string::npos) << shown(out);
  // The terminal got the typed lines as Latin-1 bytes, and no UTF-8.
  const std::string& written = s.raw_output();
  EXPECT_NE(written.find("\xE9"), std::string::npos) << shown(written);
  EXPECT_NE(written.find("\xA3"), std::string::npos) << shown(written);
  EXPECT_EQ(written.find("\xC3"), std::string::npos) << shown(written);
  EXPECT_EQ(written.find("\xC2"), std::string::npos) << shown(written);
  EXPECT_EQ(s.bell_count(), 0);
}

}  // namespace
}  // namespace morvik::testing
