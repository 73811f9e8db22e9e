#include "runtime/run_control.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "runtime/run_end.h"
#include "runtime/run_error.h"

namespace morvik {
namespace {

using namespace std::chrono_literals;

class BreakTest : public ::testing::Test {
 protected:
  RunControl control;
  RunEvents& events = control.events();
};

TEST_F(BreakTest, ANewWindowSizeIsTakenOnceAlsoWhilePausedAndBeforeABreak) {
  int resizes = 0;
  control.set_resize_handler([&] { ++resizes; });
  events.request_resize();
  control.break_test();
  EXPECT_EQ(resizes, 1);
  control.break_test();
  EXPECT_EQ(resizes, 1) << "acted on once";

  // While paused the break test keeps taking new sizes until the pause ends.
  events.request_pause();
  std::thread other([&] {
    std::this_thread::sleep_for(50ms);
    events.request_resize();
    std::this_thread::sleep_for(150ms);
    events.end_pause();
  });
  control.break_test();
  other.join();
  EXPECT_EQ(resizes, 2);

  // A size change that comes with a break is taken before the run ends.
  events.request_resize();
  events.request_break();
  EXPECT_THROW(control.break_test(), RunEnd);
  EXPECT_EQ(resizes, 3);

  // Waits without a break test take it themselves.
  events.request_resize();
  control.act_on_resize();
  control.act_on_resize();
  EXPECT_EQ(resizes, 4);
}

// The end of a child is looked at by its handler at the break test, whose error ends the step.
TEST_F(BreakTest, AChildsEndIsHandedToItsHandlerOnce) {
  int looks = 0;
  control.set_child_ended_handler([&] {
    if (++looks == 2) raise_error(ErrorNumber::device_io_error);
  });
  events.note_child_ended();
  control.break_test();
  control.break_test();
  EXPECT_EQ(looks, 1);
  events.note_child_ended();
  EXPECT_THROW(control.break_test(), RunError);
}

// At the end no break test runs: the wait there acts on stops and sizes, drops the echo and
// pause keys without acting on them, and says whether the end may go on waiting.
TEST_F(BreakTest, TheWaitAtTheEndDropsTheEchoAndPauseKeys) {
  int switches = 0, resizes = 0;
  control.set_echo_switch_handler([&] { ++switches; });
  control.set_resize_handler([&] { ++resizes; });
  events.request_echo_switch();
  events.request_pause();
  events.request_resize();
  events.note_child_ended();
  EXPECT_TRUE(control.wait_at_end(10ms));
  EXPECT_EQ(switches, 0);
  EXPECT_EQ(resizes, 1);
  EXPECT_FALSE(control.paused());
  EXPECT_FALSE(events.any_pending());
  control.break_test();  // nothing left to act on
  EXPECT_EQ(switches, 0);

  events.request_break();
  EXPECT_FALSE(control.wait_at_end(1h));
  EXPECT_NO_THROW(control.break_test()) << "the break was taken";
  events.request_termination(1);
  EXPECT_FALSE(control.wait_at_end(1h));
  EXPECT_EQ(control.pending_termination(), 1);
}

TEST_F(BreakTest, ReturnsAtOnceWhenNothingIsPending) { EXPECT_NO_THROW(control.break_test()); }

TEST_F(BreakTest, ABreakEndsTheRunOnceAndIsThenForgotten) {
  events.request_break();
  try {
    control.break_test();
    FAIL() << "no break end";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.kind, RunEnd::Kind::break_key);
  }
  EXPECT_NO_THROW(control.break_test());
}

TEST_F(BreakTest, TerminationSignalEndsTheRunInOrder) {
  events.request_termination(15);
  try {
    control.break_test();
    FAIL() << "no end";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.kind, RunEnd::Kind::signal);
    EXPECT_EQ(end.signal_number, 15);
  }
  EXPECT_EQ(events.pending_termination(), 0);
}

TEST_F(BreakTest, EachEchoSwitchRequestCallsTheHandlerOnce) {
  int switches = 0;
  control.set_echo_switch_handler([&] { ++switches; });
  events.request_echo_switch();
  control.break_test();
  control.break_test();
  EXPECT_EQ(switches, 1);
}

TEST_F(BreakTest, APauseHoldsTheTestUntilItEnds) {
  events.request_pause();
  std::atomic<bool> ended{false};
  std::thread monitor([&] {
    std::this_thread::sleep_for(50ms);
    ended = true;
    events.end_pause();
  });
  control.break_test();
  EXPECT_TRUE(ended);
  EXPECT_FALSE(control.paused());
  monitor.join();
}

TEST_F(BreakTest, ABreakEndsAPause) {
  events.request_pause();
  std::thread monitor([&] {
    std::this_thread::sleep_for(50ms);
    events.request_break();
  });
  EXPECT_THROW(control.break_test(), RunEnd);
  EXPECT_FALSE(control.paused());
  monitor.join();
}

struct CountingWaker : Waker {
  void wake() const noexcept override { ++calls; }
  mutable std::atomic<int> calls{0};
};

// The waker is woken for every event set, and again when the break test ends the run, so that
// a wait on a file during the end is not kept waiting either; a test that returns calls none.
TEST_F(BreakTest, TheWakerIsWokenForEachEventAndWhenTheRunEnds) {
  CountingWaker waker;
  std::atomic<int>& wake_calls = waker.calls;
  events.set_waker(&waker);
  events.request_echo_switch();
  events.request_pause();
  events.end_pause();
  EXPECT_EQ(wake_calls, 3);
  control.break_test();
  EXPECT_EQ(wake_calls, 3);
  events.request_break();
  EXPECT_EQ(wake_calls, 4);
  EXPECT_THROW(control.break_test(), RunEnd);
  EXPECT_EQ(wake_calls, 5);
  events.request_termination(1);
  EXPECT_THROW(control.break_test(), RunEnd);
  EXPECT_EQ(wake_calls, 7);
  events.set_waker(nullptr);
  events.request_break();
  EXPECT_EQ(wake_calls, 7);
}

// A stop request calls the stop handler with its signal, once; the continue that the stop
// itself brings is then no second resume. A continue alone (after SIGSTOP) resumes.
TEST_F(BreakTest, StopAndContinueRequestsCallTheirHandlersOnce) {
  std::vector<std::string> calls;
  control.set_stop_handlers(
      [&](int sig, bool) {
        calls.push_back("stop " + std::to_string(sig));
        events.request_continue();  // as SIGCONT does while the process is stopped
      },
      [&] { calls.push_back("resume"); });
  events.request_stop(20);
  EXPECT_NO_THROW(control.break_test());
  control.break_test();
  EXPECT_EQ(calls, (std::vector<std::string>{"stop 20"}));

  events.request_continue();
  control.break_test();
  control.break_test();
  EXPECT_EQ(calls, (std::vector<std::string>{"stop 20", "resume"}));
}

// A stop comes before a termination that is pending with it, and a pause holds no stop back.
TEST_F(BreakTest, AStopIsActedOnWhilePausedAndBeforeTheEnd) {
  int stops = 0;
  control.set_stop_handlers([&](int, bool) { ++stops; }, [] {});
  events.request_pause();
  std::thread monitor([&] {
    std::this_thread::sleep_for(30ms);
    events.request_stop(21);
    std::this_thread::sleep_for(30ms);
    events.request_termination(15);
  });
  try {
    control.break_test();
    FAIL() << "no end";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.signal_number, 15);
  }
  EXPECT_EQ(stops, 1);
  monitor.join();
}

// The stop handler learns whether the terminal raised the stop (a background process using
// it) or it was sent.
TEST_F(BreakTest, AStopTellsWhetherTheTerminalRaisedIt) {
  std::vector<std::pair<int, bool>> stops;
  control.set_stop_handlers([&](int sig,
                                bool by_terminal) { stops.emplace_back(sig, by_terminal); },
                            [] {});
  events.request_stop(21, true);
  control.break_test();
  events.request_stop(21);
  control.break_test();
  EXPECT_EQ(stops, (std::vector<std::pair<int, bool>>{{21, true}, {21, false}}));
}

// The final key wait acts on stop requests without ending the run.
TEST_F(BreakTest, ActingOnStopAndContinueNeverEndsTheRun) {
  int stops = 0, resumes = 0;
  control.set_stop_handlers([&](int, bool) { ++stops; }, [&] { ++resumes; });
  events.request_termination(1);
  events.request_stop(22);
  EXPECT_NO_THROW(control.act_on_stop_and_continue());
  events.request_continue();
  EXPECT_NO_THROW(control.act_on_stop_and_continue());
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(resumes, 1);
  EXPECT_EQ(events.pending_termination(), 1);
}

}  // namespace
}  // namespace morvik
