#include "platform/printer.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/scratch_dir.h"

namespace morvik {
namespace {

using namespace std::chrono_literals;

// Puts a fake lp first on PATH for the test's duration.
// The short sleeps below, and the fake lp's own, are steps of loops that look again at a state
// the test can see (the jobs, a file lp made, a write's outcome) until it holds, within a
// generous bound: no outcome depends on how soon it holds.
class PrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    saved_path_ = path != nullptr ? path : "";
  }
  void TearDown() override {
    // No job of this test is left for the next one.
    dir_.write("release", "");
    wait_for_jobs();
    setenv("PATH", saved_path_.c_str(), 1);
  }

  void fake_lp(const std::string& script) {
    const auto lp = dir_ / "lp";
    testing::write_file(lp, "#!/bin/sh\n" + script);
    chmod(lp.c_str(), 0755);
    setenv("PATH", (dir_.path().string() + ":" + saved_path_).c_str(), 1);
  }
  // A shell line that waits until the test writes the file "release".
  std::string until_released() const {
    return "while [ ! -e '" + (dir_ / "release").string() + "' ]; do sleep 0.05; done\n";
  }

  // Looks at the jobs until none is printing (at most a generous while); whether one failed.
  static bool wait_for_jobs() {
    bool failed = false;
    for (int i = 0; i < 3000; ++i) {
      const PrintJobs jobs = print_jobs();
      failed = failed || jobs.failed;
      if (!jobs.printing) break;
      std::this_thread::sleep_for(10ms);
    }
    return failed;
  }

  testing::ScratchDir dir_;
  std::string saved_path_;
};

TEST_F(PrinterTest, SendsTheBytesToLp) {
  fake_lp("echo \"$@\" > '" + (dir_ / "args").string() + "'\ncat > '" + (dir_ / "job").string() +
          "'\necho request id is lp-1\n");
  {
    auto printer = start_printer();
    ASSERT_NE(printer, nullptr);
    EXPECT_TRUE(printer->write("HELLO\r\n"));
    EXPECT_TRUE(printer->write(std::string("\x01\xE9 \x00end", 7)));
  }  // the job's input ends with the sink
  EXPECT_FALSE(wait_for_jobs());
  EXPECT_EQ(dir_.read("job"), std::string("HELLO\r\n\x01\xE9 \x00end", 14));
  EXPECT_EQ(dir_.read("args"), "\n");  // no arguments
}

TEST_F(PrinterTest, TwoJobsOneAfterTheOther) {
  fake_lp("cat >> '" + (dir_ / "job").string() + "'\n");
  start_printer()->write("ONE ");
  EXPECT_FALSE(wait_for_jobs());
  start_printer()->write("TWO");
  EXPECT_FALSE(wait_for_jobs());
  EXPECT_EQ(dir_.read("job"), "ONE TWO");
}

TEST_F(PrinterTest, MissingLpStartsNoJob) {
  setenv("PATH", (dir_.path() / "nothing-here").c_str(), 1);
  EXPECT_EQ(start_printer(), nullptr);
  EXPECT_FALSE(print_jobs().printing);
}

// A job starts lp at its first byte: an echo that carried none makes no job (the real lp
// refuses an empty one), and the empty write of a job not yet started starts nothing either.
TEST_F(PrinterTest, AJobWithNoByteStartsNoLp) {
  fake_lp("touch '" + (dir_ / "started").string() + "'\ncat > /dev/null\n");
  {
    auto printer = start_printer();
    ASSERT_NE(printer, nullptr);
    EXPECT_TRUE(printer->write(""));
    EXPECT_FALSE(print_jobs().printing);
  }
  EXPECT_FALSE(print_jobs().printing);
  EXPECT_FALSE(dir_.exists("started"));
}

// An lp gone before it read the job fails the write. That failure is the one told: the job
// is given up, and how lp ended is not told again.
TEST_F(PrinterTest, AnLpGoneFailsTheWriteOnce) {
  fake_lp("exit 1\n");
  auto printer = start_printer();
  ASSERT_NE(printer, nullptr);
  bool failed = false;
  for (int i = 0; i < 3000 && !failed; ++i) {
    failed = !printer->write(std::string(4096, 'x'));
    if (!failed) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(failed);
  EXPECT_FALSE(printer->write("more")) << "a failed job takes nothing more";
  EXPECT_FALSE(wait_for_jobs());
}

// An lp that reads nothing: the job holds what lp has not read, 64 KiB, and the write that
// finds no room fails at once instead of waiting for lp. The job is given up: lp is ended,
// so that no part of the job is printed, and neither awaited nor told as a failure again.
TEST_F(PrinterTest, AnLpThatStopsReadingFailsTheWriteWithoutWaiting) {
  fake_lp("trap 'touch \"" + (dir_ / "terminated").string() + "\"; exit 143' TERM\ntouch '" +
          (dir_ / "ready").string() + "'\n" + until_released());
  auto printer = start_printer();
  ASSERT_NE(printer, nullptr);
  // The first byte starts lp; the rest is written once lp is ready for its end.
  ASSERT_TRUE(printer->write("x"));
  for (int i = 0; i < 3000 && !dir_.exists("ready"); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(dir_.exists("ready"));
  std::size_t taken = 1;
  const std::string block(4096, 'x');
  while (taken < (std::size_t{1} << 24) && printer->write(block)) taken += block.size();
  // The pipe took whole blocks while one fitted.
  EXPECT_GT(taken, (std::size_t{1} << 16) - block.size()) << "what the job holds";
  EXPECT_LE(taken, std::size_t{1} << 16) << "what the job holds";
  EXPECT_FALSE(print_jobs().printing) << "a job given up is not awaited";
  EXPECT_FALSE(printer->write("x"));
  for (int i = 0; i < 3000 && !dir_.exists("terminated"); ++i) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(dir_.exists("terminated")) << "lp was not ended";
  printer.reset();
  EXPECT_FALSE(wait_for_jobs());
}

// How lp ended decides whether the job failed, and each failure is told once.
TEST_F(PrinterTest, AJobFailsWhenLpEndsWithAFailureStatusOrBySignal) {
  struct Case {
    const char* after_reading;  // what the fake lp does once its input has ended
    bool failed;
  };
  const Case cases[] = {
      {"exit 0\n", false},       {"exit 1\n", true},        {"exit 255\n", true},
      {"kill -TERM $$\n", true}, {"kill -KILL $$\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after_reading);
    fake_lp("cat > /dev/null\n" + std::string(c.after_reading));
    {
      auto printer = start_printer();
      ASSERT_NE(printer, nullptr);
      EXPECT_TRUE(printer->write("PAGE\r\n"));
    }
    EXPECT_EQ(wait_for_jobs(), c.failed);
    EXPECT_FALSE(print_jobs().failed) << "told once";
  }
}

// Ending the input does not wait for lp, nor stop it: a slow job prints on by itself.
TEST_F(PrinterTest, ASlowJobIsLeftToFinishOnItsOwn) {
  fake_lp("cat > '" + (dir_ / "job").string() + "'\n" + until_released() + "touch '" +
          (dir_ / "done").string() + "'\n");
  {
    auto printer = start_printer();
    ASSERT_NE(printer, nullptr);
    EXPECT_TRUE(printer->write("SLOW"));
  }  // returns while lp still waits for its release
  EXPECT_TRUE(print_jobs().printing);
  for (int i = 0; i < 3000 && !(dir_.exists("job") && dir_.read("job") == "SLOW"); ++i) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(dir_.read("job"), "SLOW") << "the input ended with every byte";
  EXPECT_TRUE(print_jobs().printing) << "lp is left running";
  EXPECT_FALSE(dir_.exists("done"));
  dir_.write("release", "");
  EXPECT_FALSE(wait_for_jobs());
  EXPECT_TRUE(dir_.exists("done")) << "lp ran to its end";
}

// lp may outlive the run, so it holds none of the caller's descriptors: a pipe that the
// caller had open without close-on-exec still ends when the caller closes its end.
TEST_F(PrinterTest, LpHoldsNoneOfTheCallersDescriptors) {
  fake_lp("cat > /dev/null\n" + until_released());
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  auto printer = start_printer();
  ASSERT_NE(printer, nullptr);
  ASSERT_TRUE(printer->write("x"));  // lp starts at the first byte
  close(ends[1]);
  pollfd reader{ends[0], POLLIN, 0};
  EXPECT_EQ(poll(&reader, 1, 20000), 1);
  EXPECT_NE(reader.revents & POLLHUP, 0) << "lp holds the pipe's other end";
  close(ends[0]);
}

}  // namespace
}  // namespace morvik
