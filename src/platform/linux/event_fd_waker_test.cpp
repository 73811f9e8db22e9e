#include "platform/linux/event_fd_waker.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace morvik {
namespace {

using namespace std::chrono_literals;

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
  std::thread waker([this] {
    std::this_thread::sleep_for(20ms);
    wakeup.wake();
  });
  EXPECT_FALSE(wakeup.wait_ready(reader(), POLLIN));
  waker.join();
  // Taken back: the next wait ends only when the handle is ready.
  std::thread writer([this] {
    std::this_thread::sleep_for(20ms);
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
void ignore_signal(int) {}

// A signal whose handler wakes ends the wait; one whose handler does not only interrupts the
// system call, and the wait goes on.
TEST_F(EventFdWakerTest, SignalHandlersEndTheWaitOnlyWhenTheyWake) {
  woken_by_signal = &wakeup;
  struct sigaction wake {}, quiet {}, old_wake {}, old_quiet {};
  wake.sa_handler = wake_on_signal;
  quiet.sa_handler = ignore_signal;
  sigaction(SIGUSR1, &wake, &old_wake);
  sigaction(SIGUSR2, &quiet, &old_quiet);
  const pthread_t waiter = pthread_self();

  std::thread signaller([&] {
    std::this_thread::sleep_for(20ms);
    pthread_kill(waiter, SIGUSR2);
    std::this_thread::sleep_for(20ms);
    put_byte();
  });
  EXPECT_TRUE(wakeup.wait_ready(reader(), POLLIN));
  signaller.join();
  char byte;
  ASSERT_EQ(::read(reader(), &byte, 1), 1);

  signaller = std::thread([&] {
    std::this_thread::sleep_for(20ms);
    pthread_kill(waiter, SIGUSR1);
  });
  EXPECT_FALSE(wakeup.wait_ready(reader(), POLLIN));
  signaller.join();

  sigaction(SIGUSR1, &old_wake, nullptr);
  sigaction(SIGUSR2, &old_quiet, nullptr);
}

}  // namespace
}  // namespace morvik
