#include "platform/linux/event_fd_waker.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/linux/blocked_thread.h"

namespace morvik {
namespace {

using testing::poll_calls;
using testing::this_thread_id;
using testing::wait_until_in_call;

class EventFdWakerTest : public ::testing::Test {
 protected:
  EventFdWakerTest() { EXPECT_EQ(pipe(fds_), 0); }
  ~EventFdWakerTest() override {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  int reader() const { return fds_[0]; }
  void put_byte() const { ASSERT_EQ(::write(fds_[1], "x", 1), 1); }

  EventFdWaker wakeup;
  int fds_[2] = {-1, -1};
};

// Each event below is given by another thread once the test's thread stands in the wait's
// poll, so that it comes while the wait is under way.

TEST_F(EventFdWakerTest, AReadyHandleEndsTheWaitAsReady) {
  ASSERT_GE(wakeup.fd(), 0);
  put_byte();
  EXPECT_TRUE(wakeup.wait_ready(reader(), POLLIN));
  ::close(fds_[1]);
  fds_[1] = -1;
  char byte;
  ASSERT_EQ(::read(reader(), &byte, 1), 1);
  // The writer has gone: the end is ready too.
  EXPECT_TRUE(wakeup.wait_ready(reader(), POLLIN));
}

TEST_F(EventFdWakerTest, AWakeFromAnotherThreadEndsTheWaitOnceAndIsTakenBack) {
  const pid_t waiter = this_thread_id();
  std::thread waker([this, waiter] {
    EXPECT_TRUE(wait_until_in_call(waiter, poll_calls()));
    wakeup.wake();
  });
  EXPECT_FALSE(wakeup.wait_ready(reader(), POLLIN));
  waker.join();
  // Taken back: the next wait ends only when the handle is ready.
  std::thread writer([this, waiter] {
    EXPECT_TRUE(wait_until_in_call(waiter, poll_calls()));
    put_byte();
  });
  EXPECT_TRUE(wakeup.wait_ready(reader(), POLLIN));
  writer.join();
}

TEST_F(EventFdWakerTest, AWakeBeforeTheWaitIsNotLost) {
  wakeup.wake();
  wakeup.wake();
  EXPECT_FALSE(wakeup.wait_ready(reader(), POLLIN));
  put_byte();
  EXPECT_TRUE(wakeup.wait_ready(reader(), POLLIN));
}

// The wake-up the signal handler of the test below wakes.
const EventFdWaker* woken_by_signal = nullptr;
void wake_on_signal(int) { woken_by_signal->wake(); }
std::atomic<int> quiet_signals{0};
void ignore_signal(int) { ++quiet_signals; }

// A signal whose handler wakes ends the wait; one whose handler does not only interrupts the
// system call, and the wait goes on.
TEST_F(EventFdWakerTest, SignalHandlersEndTheWaitOnlyWhenTheyWake) {
  woken_by_signal = &wakeup;
  struct sigaction wake {
  }, quiet{}, old_wake{}, old_quiet{};
  wake.sa_handler = wake_on_signal;
  quiet.sa_handler = ignore_signal;
  sigaction(SIGUSR1, &wake, &old_wake);
  sigaction(SIGUSR2, &quiet, &old_quiet);
  const pthread_t waiter = pthread_self();
  const pid_t waiter_id = this_thread_id();
  quiet_signals = 0;

  // The quiet signal comes during the wait; the byte once the wait, its handler run, has gone
  // back to its poll.
  std::thread signaller([&] {
    EXPECT_TRUE(wait_until_in_call(waiter_id, poll_calls()));
    pthread_kill(waiter, SIGUSR2);
    while (quiet_signals == 0) std::this_thread::yield();
    EXPECT_TRUE(wait_until_in_call(waiter_id, poll_calls()));
    put_byte();
  });
  EXPECT_TRUE(wakeup.wait_ready(reader(), POLLIN));
  signaller.join();
  char byte;
  ASSERT_EQ(::read(reader(), &byte, 1), 1);

  EXPECT_EQ(quiet_signals, 1);

  signaller = std::thread([&] {
    EXPECT_TRUE(wait_until_in_call(waiter_id, poll_calls()));
    pthread_kill(waiter, SIGUSR1);
  });
  EXPECT_FALSE(wakeup.wait_ready(reader(), POLLIN));
  signaller.join();

  sigaction(SIGUSR1, &old_wake, nullptr);
  sigaction(SIGUSR2, &old_quiet, nullptr);
}

}  // namespace
}  // namespace morvik
