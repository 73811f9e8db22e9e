#include "platform/linux/byte_streams.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>
#include <atomic>
#include <csignal>
#include <string>
#include <thread>

#include "support/linux/blocked_thread.h"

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

TEST(LinuxByteSource, GivesEveryByteThenTheEnd) {
  Pipe pipe;
  std::string data(10000, 'x');  // more than one buffer
  data[0] = '\0';
  data[9999] = '\xFF';
  pipe.write(data.substr(0, 5000));
  LinuxByteSource source(pipe.read_end());
  std::thread writer([&] {
    pipe.write(data.substr(5000));
    pipe.close_write();
  });
  std::string got;
  for (ByteRead read = source.read(); read.kind != ByteRead::Kind::end; read = source.read()) {
    if (read.kind == ByteRead::Kind::byte) got += static_cast<char>(read.value);
  }
  writer.join();
  EXPECT_EQ(got, data);
  EXPECT_EQ(source.read(), ByteRead::end());
}

std::atomic<int> signals_taken{0};
void on_signal(int) { ++signals_taken; }

// A wait for input that gets nothing ends as interrupted (after its slice, or at once when a
// signal interrupts it), so that the caller can run its break test; the input is not at its
// end for that, and what comes later is read.
TEST(LinuxByteSource, AnInterruptedWaitIsNoEndAndLosesNothing) {
  struct sigaction action {};
  action.sa_handler = on_signal;  // no SA_RESTART: the wait is interrupted
  sigemptyset(&action.sa_mask);
  struct sigaction old {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &old), 0);

  Pipe pipe;
  LinuxByteSource source(pipe.read_end());
  EXPECT_EQ(source.read(), ByteRead::interruption()) << "nothing written yet";

  // The signal comes once the reader stands in the read's wait for input.
  signals_taken = 0;
  const pthread_t reader = pthread_self();
  const pid_t reader_id = testing::this_thread_id();
  std::thread signaller([&] {
    EXPECT_TRUE(testing::wait_until_in_call(reader_id, testing::poll_calls()));
    pthread_kill(reader, SIGUSR1);
  });
  while (signals_taken == 0) EXPECT_EQ(source.read(), ByteRead::interruption());
  signaller.join();
  EXPECT_EQ(signals_taken, 1);
  sigaction(SIGUSR1, &old, nullptr);

  pipe.write("a");
  ByteRead got = source.read();
  while (got.kind == ByteRead::Kind::interrupted) got = source.read();
  EXPECT_EQ(got, ByteRead::of('a'));
  pipe.close_write();
  got = source.read();
  while (got.kind == ByteRead::Kind::interrupted) got = source.read();
  EXPECT_EQ(got, ByteRead::end());
}

}  // namespace
}  // namespace morvik
