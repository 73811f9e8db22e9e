#include "platform/linux/console_keyboard.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/charset.h"
#include "platform/run_events.h"
#include "support/arriving_keys.h"

namespace morvik {
namespace {

using namespace std::chrono_literals;

class ConsoleKeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(fds_), 0);
    reader_ = std::make_unique<LinuxConsoleKeyboard>(fds_[0], events_, [this] { ++bells_; });
  }
  void TearDown() override {
    reader_.reset();
    if (fds_[1] >= 0) close(fds_[1]);
    close(fds_[0]);
  }

  void type(std::string_view bytes) {
    ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void close_input() {
    close(fds_[1]);
    fds_[1] = -1;
  }

  // The keystrokes that arrive within the time, until count of them came.
  std::vector<Keystroke> keys(std::size_t count, std::chrono::milliseconds within = 2000ms) {
    return testing::arriving_keys(*reader_, count, within);
  }
  // Gives the reader time to act on what was typed.
  void settle() { std::this_thread::sleep_for(100ms); }

  RunEvents events_;
  int fds_[2] = {-1, -1};
  std::atomic<int> bells_{0};
  std::unique_ptr<LinuxConsoleKeyboard> reader_;
};

TEST_F(ConsoleKeyboardTest, TypedKeysArriveInOrder) {
  type("ab\x1b[D\r\x7f");
  EXPECT_EQ(keys(5), (std::vector<Keystroke>{{'a', 0}, {'b', 0}, {0, 75}, {13, 0}, {8, 0}}));
  EXPECT_FALSE(reader_->take().has_value());
}

// Bytes read from the terminal before the reader started come first, decoded as typed: a
// sequence they end inside goes on in what is read (the wait for its rest is long here, for a
// busy machine), and Ctrl+C among them is the break.
TEST_F(ConsoleKeyboardTest, BytesTypedBeforeTheStartComeFirst) {
  reader_.reset();
  reader_ = std::make_unique<LinuxConsoleKeyboard>(
      fds_[0], events_, [this] { ++bells_; }, 10s, std::string("a\x03\x1b["));
  type("Db");
  EXPECT_EQ(keys(4), (std::vector<Keystroke>{{'a', 0}, {3, 0}, {0, 75}, {'b', 0}}));
  EXPECT_TRUE(events_.take_break());
}

// Waits until the reader has read everything typed so far.
void wait_until_read(int fd) {
  for (;;) {
    int waiting = 0;
    ASSERT_EQ(ioctl(fd, FIONREAD, &waiting), 0);
    if (waiting == 0) return;
    std::this_thread::sleep_for(1ms);
  }
}

// A lone Esc is the Esc key once the wait for the rest of a sequence has run out, and not
// before.
TEST_F(ConsoleKeyboardTest, LoneEscapeAfterTheWait) {
  reader_.reset();
  reader_ = std::make_unique<LinuxConsoleKeyboard>(
      fds_[0], events_, [this] { ++bells_; }, 300ms);
  const auto start = std::chrono::steady_clock::now();
  type("\x1b");
  EXPECT_EQ(keys(1), (std::vector<Keystroke>{{27, 0}}));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
}

// A sequence split across reads, its rest coming within the wait (long here, for a busy
// machine), is one key; so is a character whose rest comes long after the wait ran out.
TEST_F(ConsoleKeyboardTest, SplitSequencesAndCharactersStayWhole) {
  reader_.reset();
  reader_ = std::make_unique<LinuxConsoleKeyboard>(
      fds_[0], events_, [this] { ++bells_; }, 10s);
  type("\x1b[");
  wait_until_read(fds_[0]);
  std::this_thread::sleep_for(50ms);
  type("1;5C");
  EXPECT_EQ(keys(1), (std::vector<Keystroke>{{0, 116}}));

  reader_.reset();
  reader_ = std::make_unique<LinuxConsoleKeyboard>(
      fds_[0], events_, [this] { ++bells_; }, 50ms);
  type("\xC3");
  wait_until_read(fds_[0]);
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(reader_->take().has_value());
  type("\xA9\xE2\x96");
  wait_until_read(fds_[0]);
  std::this_thread::sleep_for(300ms);
  type("\x92");
  EXPECT_EQ(keys(2), (std::vector<Keystroke>{{130, 0}, {177, 0}}));
  EXPECT_EQ(bells_, 0);
}

// A character of a multibyte set other than UTF-8 waits for its rest as long too: GB18030's
// four-byte form split after its first byte, the rest long after the escape wait, is the one
// character (U+263A, code 1 of the code page), with no bell.
TEST_F(ConsoleKeyboardTest, SplitCharacterOfAnotherSetStaysWhole) {
  const std::optional<TerminalCharset> set = TerminalCharset::named("GB18030");
  ASSERT_TRUE(set.has_value()) << "iconv has no GB18030";
  reader_.reset();
  reader_ = std::make_unique<LinuxConsoleKeyboard>(
      fds_[0], events_, [this] { ++bells_; }, 50ms, std::string(), set->typed_characters());
  type("\x81");
  wait_until_read(fds_[0]);
  std::this_thread::sleep_for(400ms);
  EXPECT_FALSE(reader_->take().has_value()) << "the first byte alone gave a key";
  type("\x37\xA8\x32");
  EXPECT_EQ(keys(1), (std::vector<Keystroke>{{1, 0}}));
  EXPECT_EQ(bells_, 0);
}

// ESCDELAY sets the wait in milliseconds, as for ncurses; what is no such number leaves the
// default of 500.
TEST(ConsoleKeyboardWait, ComesFromEscdelay) {
  struct Case {
    const char* value;
    long ms;
  };
  for (const Case& c :
       {Case{nullptr, 500}, Case{"", 500}, Case{"25", 25}, Case{"0", 0}, Case{"2000", 2000},
        Case{"-5", 500}, Case{"10ms", 500}, Case{"99999999", 500}}) {
    if (c.value != nullptr) {
      setenv("ESCDELAY", c.value, 1);
    } else {
      unsetenv("ESCDELAY");
    }
    EXPECT_EQ(LinuxConsoleKeyboard::escape_wait_from_environment().count(), c.ms)
        << (c.value ? c.value : "(unset)");
  }
  unsetenv("ESCDELAY");
}

TEST_F(ConsoleKeyboardTest, CtrlCQueuesItsKeystrokeAndRequestsTheBreak) {
  type("x\x03");
  EXPECT_EQ(keys(2), (std::vector<Keystroke>{{'x', 0}, {3, 0}}));
  EXPECT_TRUE(events_.take_break());
  EXPECT_FALSE(events_.any_pending());
}

TEST_F(ConsoleKeyboardTest, CtrlPSwitchesTheEchoAndIsNotTyped) {
  type(
      "\x10"
      "a");
  EXPECT_EQ(keys(1), (std::vector<Keystroke>{{'a', 0}}));
  EXPECT_TRUE(events_.take_echo_switch());
  EXPECT_FALSE(events_.any_pending());
  EXPECT_FALSE(reader_->take().has_value());
}

TEST_F(ConsoleKeyboardTest, CtrlSPausesUntilTheNextKeyWhichIsSwallowed) {
  type("\x13");
  settle();
  EXPECT_TRUE(events_.take_pause_request());
  EXPECT_FALSE(events_.any_pending()) << "the pause lasts until the next key";
  type(" ");
  settle();
  EXPECT_TRUE(events_.take_pause_end());
  type("z");
  EXPECT_EQ(keys(1), (std::vector<Keystroke>{{'z', 0}}));
  EXPECT_FALSE(reader_->take().has_value());
  EXPECT_FALSE(events_.any_pending());

  // Ctrl+Q also just ends the pause; it is not typed either.
  type(
      "\x13\x11"
      "q");
  EXPECT_EQ(keys(1), (std::vector<Keystroke>{{'q', 0}}));
  EXPECT_TRUE(events_.take_pause_request());
  EXPECT_TRUE(events_.take_pause_end());
  EXPECT_FALSE(events_.any_pending());

  // Insert is typed through a pause without ending it; the next key then ends it.
  type(
      "\x13"
      "\x1b[2~");
  EXPECT_EQ(keys(1), (std::vector<Keystroke>{{0, scan::insert}}));
  EXPECT_TRUE(events_.take_pause_request());
  EXPECT_FALSE(events_.take_pause_end());
  type(
      " "
      "w");
  EXPECT_EQ(keys(1), (std::vector<Keystroke>{{'w', 0}}));
  EXPECT_TRUE(events_.take_pause_end());
  EXPECT_FALSE(events_.any_pending());
}

TEST_F(ConsoleKeyboardTest, CharacterOutsideTheCodePageRingsTheBell) {
  type(
      "\xE2\x82\xAC"
      "\xC3\xA9");  // € then é
  EXPECT_EQ(keys(1), (std::vector<Keystroke>{{130, 0}}));
  EXPECT_EQ(bells_, 1);
}

TEST_F(ConsoleKeyboardTest, DiscardDropsTheTypeAhead) {
  type("abc");
  settle();
  reader_->discard();
  EXPECT_FALSE(reader_->take().has_value());
  type("d");
  EXPECT_EQ(keys(1), (std::vector<Keystroke>{{'d', 0}}));
}

// The first bytes of a character typed before a discard, whose rest has not come: the
// discard does not wait for it (that could be for ever), and the character is dropped, its
// late rest too; what is typed after it arrives as typed.
TEST_F(ConsoleKeyboardTest, DiscardDropsAHeldPartOfACharacterWithoutWaitingForItsRest) {
  type("ab\xE2\x96");
  reader_->discard();  // waits for the bytes typed, until they are keys or held
  EXPECT_FALSE(reader_->take().has_value());
  type("\x92x\xC3\xA9");
  EXPECT_EQ(keys(2), (std::vector<Keystroke>{{'x', 0}, {130, 0}}));
  EXPECT_FALSE(reader_->take().has_value());
}

TEST_F(ConsoleKeyboardTest, WaitReturnsWhenAKeyComes) {
  EXPECT_FALSE(reader_->wait(50ms));
  std::thread later([this] {
    std::this_thread::sleep_for(50ms);
    type("k");
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(reader_->wait(5000ms));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2000ms);
  later.join();
}

TEST_F(ConsoleKeyboardTest, FinalKeyWaitTakesAnyKeyAndLeavesNothing) {
  type("typed ahead");
  settle();
  std::thread later([this] {
    std::this_thread::sleep_for(100ms);
    type("\x13");  // Ctrl+S is just a key press here
  });
  EXPECT_TRUE(reader_->wait_for_key_press());
  later.join();
  EXPECT_FALSE(reader_->take().has_value());
  EXPECT_FALSE(events_.any_pending()) << "no pause was requested";

  // A function key's sequence is one press; nothing of it is left.
  std::thread again([this] {
    std::this_thread::sleep_for(50ms);
    type("\x1b[15~");
  });
  EXPECT_TRUE(reader_->wait_for_key_press());
  again.join();
  settle();
  EXPECT_FALSE(reader_->take().has_value());

  bool asked = false;
  EXPECT_FALSE(reader_->wait_for_key_press([&] { return asked = true; }));
  EXPECT_TRUE(asked);
}

TEST_F(ConsoleKeyboardTest, EndOfInput) {
  type("\x1b");
  close_input();
  EXPECT_EQ(keys(1), (std::vector<Keystroke>{{27, 0}}));
  EXPECT_FALSE(reader_->wait_for_key_press());
  EXPECT_TRUE(reader_->ended());
}

TEST_F(ConsoleKeyboardTest, StopsWhileBlocked) {
  auto start = std::chrono::steady_clock::now();
  reader_->stop();
  reader_->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms);
  EXPECT_FALSE(reader_->wait_for_key_press());
}

}  // namespace
}  // namespace morvik
