// Keys typed before the first question never answer it, however they reached the tool: waiting
// in the terminal when it starts, or typed while it asks a terminal that reports no size where
// its cursor is (read then with the terminal's answer, or while it waits in vain for one).
// The keys typed are 1 and Enter: had they answered the first prompt, the dates would be kept.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "e2e/terminal_support.h"

namespace morvik::testing {
namespace {

using namespace terminal;
using Answers = PtySession::Options::Answers;

enum class Typed {
  before_the_start,         // waiting in the terminal before the tool runs
  while_the_size_is_asked,  // after the tool's question, before any answer
};

struct TypeAheadCase {
  const char* name;
  Answers answers;  // how the terminal answers where its cursor is
  Typed typed;
  friend void PrintTo(const TypeAheadCase& c, std::ostream* os) { *os << c.name; }
};

const std::string kCursorQuestion = "\x1b[6n";
const std::string kEarlyKeys = "1\r";

class TypeAhead : public ::testing::TestWithParam<TypeAheadCase> {};

TEST_P(TypeAhead, KeysTypedBeforeTheFirstPromptDoNotAnswerIt) {
  const TypeAheadCase& c = GetParam();
  ScratchDir dir;
  write_one_file(dir);
  const std::string go = (dir.path() / "go").string();
  ASSERT_EQ(mkfifo(go.c_str(), 0600), 0);

  // A window whose size the system gives as 0 by 0, so that the tool asks the terminal. The
  // shell starts the tool when the test writes into the FIFO go; CR stays CR in the input.
  PtySession::Options options;
  options.program = "/bin/sh";
  options.arguments = {"-c",
                       "stty rows 0 cols 0 -icrnl -icanon -echo && read x < \"$1\" && "
                       "exec \"$0\"",
                       MORVIK_BINARY, go};
  options.answers = c.answers == Answers::at_once ? Answers::held : c.answers;
  PtySession s(dir.path(), options);
  ASSERT_TRUE(s.wait_until([](const PtySession& p) {
    return (p.slave_modes().c_lflag & ECHO) == 0;
  })) << "stty did not run";

  if (c.typed == Typed::before_the_start) {
    s.type(kEarlyKeys);
    ASSERT_TRUE(s.wait_until([](const PtySession& p) {
      return p.input_waiting() == static_cast<int>(kEarlyKeys.size());
    })) << "the keys do not wait in the terminal";
  }
  // Opened without waiting for the reader: the shell is reading the FIFO or about to.
  const int fd = ::open(go.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "\n", 1), 1);
  ::close(fd);

  ASSERT_TRUE(s.wait_until([](const PtySession& p) {
    return p.raw_output().find(kCursorQuestion) != std::string::npos;
  })) << "the tool did not ask for the size; screen:\n"
      << s.screen_dump();
  if (c.typed == Typed::while_the_size_is_asked) s.type(kEarlyKeys);
  if (c.answers == Answers::at_once) {
    ASSERT_TRUE(s.wait_until([](const PtySession& p) { return p.answer_held(); }));
    s.release_answers();  // after the keys: the tool reads them before the answer
  }

  ASSERT_TRUE(at_first_prompt(s));
  ASSERT_TRUE(answer_every_prompt(s));
  ASSERT_EQ(s.wait_exit(), 0) << s.screen_dump();
  EXPECT_EQ(s.row(kChoiceRow), trimmed(kChoice)) << s.screen_dump();
  EXPECT_EQ(file_text(dir, "MORVIK/ABC.CSV").substr(0, 15), "01/01/2006, 1\r\n")
      << "the early 1 kept the dates";
}

// The first byte of a two-byte character typed while the tool asks the terminal for its size,
// and its rest not yet: the flush before the first prompt drops it without waiting for the
// rest, and the rest typed later is no key either.
TEST(TypeAheadCharacter, ALoneLeadByteBeforeTheFirstPromptDoesNotHoldItUp) {
  ScratchDir dir;
  write_one_file(dir);
  PtySession::Options options;
  options.program = "/bin/sh";
  options.arguments = {"-c", "stty rows 0 cols 0 -icrnl -icanon -echo && exec \"$0\"",
                       MORVIK_BINARY};
  options.answers = Answers::held;
  PtySession s(dir.path(), options);
  ASSERT_TRUE(s.wait_until([](const PtySession& p) { return p.answer_held(); }))
      << "the tool did not ask for the size; screen:\n"
      << s.screen_dump();
  s.type("\xC3");
  s.release_answers();  // after the byte: the tool reads it before the answer

  ASSERT_TRUE(at_first_prompt(s)) << s.screen_dump();
  s.type(
      "\xA9"
      "1");
  EXPECT_TRUE(shows(s, kChoiceRow, kChoice + "1", kChoiceRow, kAnswerColumn + 1));
  ASSERT_TRUE(answer_every_prompt(s));
  ASSERT_EQ(s.wait_exit(), 0) << s.screen_dump();
  EXPECT_EQ(file_text(dir, "MORVIK/ABC.CSV").substr(0, 8), "20060101") << "the answer 1";
}

INSTANTIATE_TEST_SUITE_P(
    Keys, TypeAhead,
    ::testing::Values(TypeAheadCase{"WaitingAtTheStartAnsweringTerminal", Answers::at_once,
                                    Typed::before_the_start},
                      TypeAheadCase{"WaitingAtTheStartSilentTerminal", Answers::never,
                                    Typed::before_the_start},
                      TypeAheadCase{"TypedWhileTheSizeIsAskedAnsweringTerminal", Answers::at_once,
                                    Typed::while_the_size_is_asked},
                      TypeAheadCase{"TypedWhileTheSizeIsAskedSilentTerminal", Answers::never,
                                    Typed::while_the_size_is_asked}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace morvik::testing
