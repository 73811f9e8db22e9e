// Keys whose bytes reach the tool in pieces, as over a slow serial line, ssh over a bad link or
// mosh: the test writes part of a key, waits until the tool has read it, lets time pass and
// writes the rest. A character of several bytes waits for its rest however long it takes; an
// escape sequence waits 500 ms (or ESCDELAY) for each next byte, and after that Esc alone acts.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "e2e/terminal_support.h"

namespace morvik::testing {
namespace {

using namespace terminal;
using namespace std::chrono_literals;

// Types bytes and waits until the tool has read all of them.
::testing::AssertionResult type_and_wait_read(PtySession& s, const std::string& bytes) {
  s.type(bytes);
  if (s.wait_until([](const PtySession& p) { return p.input_waiting() == 0; })) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "the tool did not read what was typed";
}

struct SplitCase {
  const char* name;
  std::vector<std::string> environment;
  std::vector<std::string> pieces;  // written one after the other, each read before the next
  std::chrono::milliseconds pause;  // between two pieces, once the first is read
  std::string shown;                // the answer on the screen then
  int position;                     // the cursor's place in it
  friend void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }
};

class SplitKeys : public ::testing::TestWithParam<SplitCase> {};

// The pieces typed at the first prompt after "12" give one key, and no bell.
TEST_P(SplitKeys, AreOneKey) {
  const SplitCase& c = GetParam();
  ScratchDir dir;
  write_one_file(dir);
  PtySession::Options options;
  options.extra_environment = c.environment;
  PtySession s(dir.path(), options);
  ASSERT_TRUE(at_first_prompt(s));
  s.type("12");
  ASSERT_TRUE(shows(s, kChoiceRow, kChoice + "12", kChoiceRow, kAnswerColumn + 2));
  for (std::size_t i = 0; i < c.pieces.size(); ++i) {
    if (i > 0) std::this_thread::sleep_for(c.pause);
    ASSERT_TRUE(type_and_wait_read(s, c.pieces[i]));
  }
  EXPECT_TRUE(shows(s, kChoiceRow, kChoice + c.shown, kChoiceRow, kAnswerColumn + c.position));
  EXPECT_EQ(s.bell_count(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, SplitKeys,
    ::testing::Values(
        // é, its second byte long after any wait for a sequence would have run out.
        SplitCase{"TwoByteCharacter", {}, {"\xC3", "\xA9"}, 1500ms, "12\xC3\xA9", 3},
        SplitCase{
            "ThreeByteCharacterInThree", {}, {"\xE2", "\x96", "\x92"}, 700ms, "12\xE2\x96\x92", 3},
        // Left, its last byte 150 ms after the first two: within the 500 ms.
        SplitCase{"CursorKey", {}, {"\x1b[", "D", "9"}, 150ms, "19", 2},
        SplitCase{"CursorKeyAfterEsc", {}, {"\x1b", "[D", "9"}, 150ms, "19", 2},
        // With ESCDELAY=3000 a second and a half between the bytes is still within the wait.
        SplitCase{
            "CursorKeyWithinEscdelay", {"ESCDELAY=3000"}, {"\x1b", "[1;5D", "9"}, 1500ms, "92", 1}),
    [](const auto& info) { return std::string(info.param.name); });

struct EscCase {
  const char* name;
  std::vector<std::string> environment;
  std::chrono::milliseconds wait;  // the wait for the rest of a sequence
  friend void PrintTo(const EscCase& c, std::ostream* os) { *os << c.name; }
};

class LoneEsc : public ::testing::TestWithParam<EscCase> {};

// Esc alone erases the line once the wait has passed, and not before; what comes after it is
// typed text.
TEST_P(LoneEsc, ActsOnceTheWaitHasPassed) {
  const EscCase& c = GetParam();
  ScratchDir dir;
  write_one_file(dir);
  PtySession::Options options;
  options.extra_environment = c.environment;
  PtySession s(dir.path(), options);
  ASSERT_TRUE(at_first_prompt(s));
  s.type("12");
  ASSERT_TRUE(shows(s, kChoiceRow, kChoice + "12", kChoiceRow, kAnswerColumn + 2));
  const auto typed = std::chrono::steady_clock::now();
  s.type("\x1b");
  ASSERT_TRUE(shows(s, kChoiceRow, kChoice, kChoiceRow, kAnswerColumn));
  EXPECT_GE(std::chrono::steady_clock::now() - typed, c.wait);
  s.type("[D");
  EXPECT_TRUE(shows(s, kChoiceRow, kChoice + "[D", kChoiceRow, kAnswerColumn + 2));
  EXPECT_EQ(s.bell_count(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Waits, LoneEsc,
    ::testing::Values(EscCase{"Default", {}, 500ms},
                      EscCase{"FromEscdelay", {"ESCDELAY=1200"}, 1200ms},
                      EscCase{"BadEscdelayIsTheDefault", {"ESCDELAY=soon"}, 500ms}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace morvik::testing
