// A terminal that cannot be drawn on (TERM=dumb, or an entry without cursor addressing or
// without a screen clear) gets the dialogue as plain lines, exactly as redirected output does,
// and answers are read as lines in the terminal's own cooked mode.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/terminal_support.h"

namespace morvik::testing {
namespace {

using namespace terminal;

struct DumbTerminal {
  const char* name;
  // The terminfo source compiled with tic into a private folder; empty for the system's entry.
  const char* source;
  friend void PrintTo(const DumbTerminal& t, std::ostream* os) { *os << t.name; }
};

const DumbTerminal kDumb{"dumb", ""};
const DumbTerminal kWithoutCup{"nocup",
                               "nocup|test terminal that clears but cannot address the cursor,\n"
                               "\tam, cols#80, lines#25,\n"
                               "\tbel=^G, clear=\\E[H\\E[2J, cr=\\r, el=\\E[K, ind=\\n,\n"};
const DumbTerminal kWithoutClear{
    "noclear",
    "noclear|test terminal that addresses the cursor but cannot clear,\n"
    "\tam, cols#80, lines#25,\n"
    "\tbel=^G, cr=\\r, cup=\\E[%i%p1%d;%p2%dH, el=\\E[K, ind=\\n,\n"};

// The session's options for the terminal; a compiled entry goes into terminfo_dir.
PtySession::Options options_for(const DumbTerminal& t, const ScratchDir& terminfo_dir) {
  PtySession::Options options;
  options.term = t.name;
  if (*t.source != '\0') {
    terminfo_dir.write("source.ti", t.source);
    const std::string folder = (terminfo_dir / "db").string();
    const std::string command =
        "tic -o '" + folder + "' '" + (terminfo_dir / "source.ti").string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    options.extra_environment = {"TERMINFO=" + folder};
  }
  return options;
}

// What the terminal received, with the CR that its output processing puts before each LF of a
// CR LF pair taken out again.
std::string transcript(const PtySession& s) {
  std::string text = s.raw_output();
  for (std::size_t at = text.find("\r\r\n"); at != std::string::npos;
       at = text.find("\r\r\n", at)) {
    text.erase(at, 1);
  }
  return text;
}

class OnADumbTerminal : public ::testing::TestWithParam<DumbTerminal> {};

TEST_P(OnADumbTerminal, TheWholeRunIsPlainLinesWithTheTerminalsOwnEcho) {
  ScratchDir dir;
  ScratchDir terminfo;
  write_one_file(dir, 3);
  PtySession s(dir.path(), options_for(GetParam(), terminfo));

  ASSERT_TRUE(s.wait_for_text(kChoice)) << s.screen_dump();
  EXPECT_TRUE(s.slave_modes().c_lflag & ICANON) << "the terminal stays in its cooked mode";
  // A refused answer, then one taken: each typed line is shown once, by the terminal's echo.
  s.type("1,5\r");
  ASSERT_TRUE(s.wait_for_text("Redo from start")) << s.screen_dump();
  ASSERT_TRUE(s.wait_until([](const PtySession& p) { return p.row(14) == "?"; }))
      << s.screen_dump();
  s.type("1\r");
  ASSERT_TRUE(s.wait_for_text(kDays)) << s.screen_dump();
  s.type("\r");
  ASSERT_TRUE(s.wait_for_text(kPause)) << s.screen_dump();
  s.type("OK\r");
  ASSERT_EQ(s.wait_exit(), 0) << s.screen_dump();

  std::string expected;
  for (const std::string& row : kBannerAndMenu) expected += row + "\r\n";
  expected += kChoice + "1,5\r\n\r\nRedo from start\r\n? 1\r\n\r\n";
  expected += kDays + "\r\n\r\n ABC\r\n\r\n FINISHED\r\n\r\n" + kPause + "OK\r\n";
  EXPECT_EQ(transcript(s), expected);
  EXPECT_EQ(s.raw_output().find('\x1b'), std::string::npos) << "no escape sequence at all";
  EXPECT_TRUE(modes_restored(s));
  EXPECT_EQ(line_count(dir.read("MORVIK/ABC.CSV")), 3);
  EXPECT_EQ(dir.read("MORVIK/ABC.CSV").substr(0, 10), "20060101,1") << "the date format 1";
}

INSTANTIATE_TEST_SUITE_P(Terminals, OnADumbTerminal,
                         ::testing::Values(kDumb, kWithoutCup, kWithoutClear),
                         [](const ::testing::TestParamInfo<DumbTerminal>& info) {
                           return std::string(info.param.name);
                         });

// The break and an error end without the key wait, the terminal as it was.
TEST(DumbTerminal, CtrlCIsTheBreakWithoutAKeyWait) {
  ScratchDir dir;
  ScratchDir terminfo;
  write_one_file(dir);
  PtySession s(dir.path(), options_for(kDumb, terminfo));
  ASSERT_TRUE(s.wait_for_text(kChoice)) << s.screen_dump();
  s.type("12");
  s.type(keys::ctrl('c'));
  ASSERT_EQ(s.wait_exit(), 0) << s.screen_dump();
  EXPECT_NE(transcript(s).find("*Break*"), std::string::npos) << transcript(s);
  EXPECT_EQ(transcript(s).find(kHitAnyKey), std::string::npos);
  EXPECT_EQ(s.raw_output().find('\x1b'), std::string::npos);
  EXPECT_FALSE(dir.exists("MORVIK/ABC.CSV"));
  EXPECT_TRUE(modes_restored(s));
}

TEST(DumbTerminal, AnErrorIsReportedWithoutAKeyWait) {
  ScratchDir dir;
  ScratchDir terminfo;
  dir.write("MORVIK/ABC.TXT", dated_lines(3));  // no FLIST.DAT
  PtySession s(dir.path(), options_for(kDumb, terminfo));
  ASSERT_TRUE(s.wait_for_text(kChoice)) << s.screen_dump();
  s.type("\r");
  ASSERT_TRUE(s.wait_for_text(kDays)) << s.screen_dump();
  s.type("\r");
  ASSERT_EQ(s.wait_exit(), 255) << s.screen_dump();
  const std::string text = transcript(s);
  const std::string report =
      "\r\nFile not found in line No line number in module MORVIK11 at address ";
  EXPECT_NE(text.find(kDays + "\r\n\r\n" + report), std::string::npos) << text;
  EXPECT_EQ(text.find(kHitAnyKey), std::string::npos) << text;
  EXPECT_EQ(s.raw_output().find('\x1b'), std::string::npos);
  EXPECT_TRUE(modes_restored(s));
}

TEST(DumbTerminal, TheTerminalsOwnEraseKeyEditsTheAnswer) {
  ScratchDir dir;
  ScratchDir terminfo;
  write_one_file(dir, 10);
  PtySession s(dir.path(), options_for(kDumb, terminfo));
  ASSERT_TRUE(s.wait_for_text(kChoice)) << s.screen_dump();
  s.type("\r");
  ASSERT_TRUE(s.wait_for_text(kDays)) << s.screen_dump();
  const char erase = static_cast<char>(s.slave_modes().c_cc[VERASE]);
  s.type(std::string("45") + erase + erase + "7\r");
  ASSERT_TRUE(s.wait_for_text(kPause)) << s.screen_dump();
  s.type("\r");
  ASSERT_EQ(s.wait_exit(), 0) << s.screen_dump();
  EXPECT_EQ(line_count(dir.read("MORVIK/ABC.CSV")), 7) << "the answer was 7";
}

// A window change means nothing to a terminal that is not drawn on.
TEST(DumbTerminal, WindowChangeLeavesThePlainLinesAlone) {
  ScratchDir dir;
  ScratchDir terminfo;
  write_one_file(dir);
  PtySession s(dir.path(), options_for(kDumb, terminfo));
  ASSERT_TRUE(s.wait_for_text(kChoice)) << s.screen_dump();
  s.resize(10, 40);
  s.type("\r");
  ASSERT_TRUE(s.wait_for_text(" MAXIMUM DAYS IN OUTPUT FILE [ 600")) << s.screen_dump();
  s.type("\r");
  ASSERT_TRUE(s.wait_for_text("PRESS ENTER TO CONTINUE? ")) << s.screen_dump();
  s.type("\r");
  ASSERT_EQ(s.wait_exit(), 0) << s.screen_dump();
  EXPECT_EQ(s.raw_output().find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace morvik::testing
