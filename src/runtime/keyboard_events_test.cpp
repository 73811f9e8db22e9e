#include "runtime/keyboard_events.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "runtime/run_end.h"

namespace morvik {
namespace {

using namespace std::chrono_literals;

class BreakTest : public ::testing::Test {
 protected:
  void SetUp() override { keyboard_events().reset(); }
  void TearDown() override {
    keyboard_events().reset();
    set_echo_switch_handler(nullptr);
    set_resize_handler(nullptr);
  }
};

TEST_F(BreakTest, ANewWindowSizeIsTakenOnceAlsoWhilePausedAndBeforeABreak) {
  int resizes = 0;
  set_resize_handler([&] { ++resizes; });
  keyboard_events().request_resize();
  break_test();
  EXPECT_EQ(resizes, 1);
  break_test();
  EXPECT_EQ(resizes, 1) << "acted on once";

  // While paused the break test keeps taking new sizes until the pause ends.
  keyboard_events().request_pause();
  std::thread other([] {
    std::this_thread::sleep_for(50ms);
    keyboard_events().request_resize();
    std::this_thread::sleep_for(150ms);
    keyboard_events().end_pause();
  });
  break_test();
  other.join();
  EXPECT_EQ(resizes, 2);

  // A size change that comes with a break is taken before the run ends.
  keyboard_events().request_resize();
  keyboard_events().request_break();
  EXPECT_THROW(break_test(), RunEnd);
  EXPECT_EQ(resizes, 3);

  // Waits without a break test take it themselves.
  keyboard_events().request_resize();
  act_on_resize();
  act_on_resize();
  EXPECT_EQ(resizes, 4);
}

TEST_F(BreakTest, ReturnsAtOnceWhenNothingIsPending) { EXPECT_NO_THROW(break_test()); }

TEST_F(BreakTest, ABreakEndsTheRunOnceAndIsThenForgotten) {
  keyboard_events().request_break();
  try {
    break_test();
    FAIL() << "no break end";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.kind, RunEnd::Kind::break_key);
  }
  EXPECT_NO_THROW(break_test());
}

TEST_F(BreakTest, TerminationSignalEndsTheRunInOrder) {
  keyboard_events().request_termination(15);
  try {
    break_test();
    FAIL() << "no end";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.kind, RunEnd::Kind::signal);
    EXPECT_EQ(end.signal_number, 15);
  }
  EXPECT_EQ(keyboard_events().pending_termination(), 0);
}

TEST_F(BreakTest, EachEchoSwitchRequestCallsTheHandlerOnce) {
  int switches = 0;
  set_echo_switch_handler([&] { ++switches; });
  keyboard_events().request_echo_switch();
  break_test();
  break_test();
  EXPECT_EQ(switches, 1);
}

TEST_F(BreakTest, APauseHoldsTheTestUntilItEnds) {
  keyboard_events().request_pause();
  std::atomic<bool> ended{false};
  std::thread monitor([&] {
    std::this_thread::sleep_for(50ms);
    ended = true;
    keyboard_events().end_pause();
  });
  break_test();
  EXPECT_TRUE(ended);
  EXPECT_FALSE(keyboard_events().paused());
  monitor.join();
}

TEST_F(BreakTest, ABreakEndsAPause) {
  keyboard_events().request_pause();
  std::thread monitor([] {
    std::this_thread::sleep_for(50ms);
    keyboard_events().request_break();
  });
  EXPECT_THROW(break_test(), RunEnd);
  EXPECT_FALSE(keyboard_events().paused());
  monitor.join();
}

}  // namespace
}  // namespace morvik
