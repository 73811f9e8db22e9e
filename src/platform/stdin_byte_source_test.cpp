#include "platform/stdin_byte_source.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "runtime/keyboard_events.h"
#include "runtime/run_end.h"

namespace morvik {
namespace {

class Pipe {
 public:
  Pipe() { EXPECT_EQ(pipe(fds_), 0); }
  ~Pipe() {
    close_write();
    ::close(fds_[0]);
  }
  int read_end() const { return fds_[0]; }
  void write(const std::string& bytes) {
    ASSERT_EQ(::write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void close_write() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
};

TEST(StdinByteSource, GivesEveryByteThenTheEnd) {
  Pipe pipe;
  std::string data(10000, 'x');  // more than one buffer
  data[0] = '\0';
  data[9999] = '\xFF';
  pipe.write(data.substr(0, 5000));
  StdinByteSource source(pipe.read_end());
  std::thread writer([&] {
    pipe.write(data.substr(5000));
    pipe.close_write();
  });
  std::string got;
  while (std::optional<std::uint8_t> byte = source.read()) got += static_cast<char>(*byte);
  writer.join();
  EXPECT_EQ(got, data);
  EXPECT_FALSE(source.read().has_value());
}

void on_signal(int) { keyboard_events().request_break(); }

TEST(StdinByteSource, ASignalDuringTheReadRunsTheBreakTest) {
  keyboard_events().reset();
  struct sigaction action {};
  action.sa_handler = on_signal;  // no SA_RESTART: the read is interrupted
  sigemptyset(&action.sa_mask);
  struct sigaction old {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &old), 0);

  Pipe pipe;
  StdinByteSource source(pipe.read_end());
  pthread_t reader = pthread_self();
  std::atomic<bool> done{false};
  std::thread signaller([&] {
    // Repeat until the reader has left the read, in case the first signal comes too early.
    while (!done) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      pthread_kill(reader, SIGUSR1);
    }
  });
  bool broke = false;
  try {
    source.read();
  } catch (const RunEnd& end) {
    broke = end.kind == RunEnd::Kind::break_key;
  }
  done = true;
  signaller.join();
  sigaction(SIGUSR1, &old, nullptr);
  keyboard_events().reset();
  EXPECT_TRUE(broke);
}

// A request that interrupts no read (set by another thread, or by a signal just before the
// read began) is acted on while the source waits.
TEST(StdinByteSource, ARequestWhileWaitingIsActedOnWithoutASignal) {
  keyboard_events().reset();
  Pipe pipe;
  StdinByteSource source(pipe.read_end());
  std::thread requester([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    keyboard_events().request_termination(SIGTERM);
  });
  int signal_number = 0;
  try {
    source.read();
  } catch (const RunEnd& end) {
    signal_number = end.signal_number;
  }
  requester.join();
  keyboard_events().reset();
  EXPECT_EQ(signal_number, SIGTERM);
}

}  // namespace
}  // namespace morvik
