#include "platform/run_events.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/thread_waits.h"

namespace morvik {
namespace {

using namespace std::chrono_literals;

// Each request is taken once, by its own take; taking it clears it.
TEST(RunEvents, EachRequestIsTakenOnce) {
  RunEvents events;
  EXPECT_FALSE(events.any_pending());
  events.request_break();
  events.request_pause();
  events.end_pause();
  events.request_echo_switch();
  events.request_resize();
  events.request_continue();
  events.request_termination(15);
  events.request_stop(21, true);
  events.note_child_ended();
  EXPECT_TRUE(events.any_pending());
  EXPECT_EQ(events.pending_termination(), 15);

  EXPECT_TRUE(events.take_break());
  EXPECT_TRUE(events.take_pause_request());
  EXPECT_TRUE(events.take_pause_end());
  EXPECT_TRUE(events.take_echo_switch());
  EXPECT_TRUE(events.take_resize());
  EXPECT_TRUE(events.take_continue());
  EXPECT_TRUE(events.take_child_ended());
  EXPECT_EQ(events.take_termination(), 15);
  bool by_terminal = false;
  EXPECT_EQ(events.take_stop(by_terminal), 21);
  EXPECT_TRUE(by_terminal);
  EXPECT_FALSE(events.any_pending());

  EXPECT_FALSE(events.take_break());
  EXPECT_FALSE(events.take_child_ended());
  EXPECT_EQ(events.take_termination(), 0);
  EXPECT_EQ(events.take_stop(by_terminal), 0);
  EXPECT_FALSE(by_terminal);
  events.request_stop(20);
  EXPECT_EQ(events.take_stop(by_terminal), 20);
  EXPECT_FALSE(by_terminal);
}

// A wait returns as soon as another thread sets an event, and at once while one is pending.
// The event is set once the waiting thread is seen blocked on a word of the events, so that it
// comes while the wait is under way (support/thread_waits.h; where a system cannot show that,
// the wait may already have begun or not, and either way it must end at once).
TEST(RunEvents, AWaitEndsWhenAnEventIsSet) {
  RunEvents events;
  const testing::WaitingThread waiter;
  std::thread monitor([&] {
    EXPECT_TRUE(waiter.wait_until_waiting_on(&events, sizeof events)) << "the wait never blocked";
    events.request_echo_switch();
  });
  const auto start = std::chrono::steady_clock::now();
  while (!events.any_pending()) events.wait(10s);
  const auto waited = std::chrono::steady_clock::now() - start;
  monitor.join();
  EXPECT_LT(waited, 5s) << "woken, not timed out";
  const auto again = std::chrono::steady_clock::now();
  events.wait(10s);
  EXPECT_LT(std::chrono::steady_clock::now() - again, 5s) << "an event is pending";
}

struct CountingWaker : Waker {
  void wake() const noexcept override { ++calls; }
  mutable std::atomic<int> calls{0};
};

TEST(RunEvents, EveryRequestWakesTheWaker) {
  RunEvents events;
  CountingWaker waker;
  const std::atomic<int>& wakes = waker.calls;
  events.set_waker(&waker);
  events.request_break();
  events.request_stop(20);
  events.wake_waits();
  EXPECT_EQ(wakes, 3);
  events.set_waker(nullptr);
  events.request_break();
  EXPECT_EQ(wakes, 3);
}

}  // namespace
}  // namespace morvik
