#include "platform/printer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "support/run_error_matchers.h"
#include "support/scratch_dir.h"

namespace morvik {
namespace {

// Puts a fake lp first on PATH for the test's duration.
class PrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    saved_path_ = path != nullptr ? path : "";
  }
  void TearDown() override { setenv("PATH", saved_path_.c_str(), 1); }

  void fake_lp(const std::string& script) {
    const auto lp = dir_ / "lp";
    testing::write_file(lp, "#!/bin/sh\n" + script);
    chmod(lp.c_str(), 0755);
    setenv("PATH", (dir_.path().string() + ":" + saved_path_).c_str(), 1);
  }

  testing::ScratchDir dir_;
  std::string saved_path_;
};

TEST_F(PrinterTest, SendsTheBytesToLp) {
  fake_lp("echo \"$@\" > '" + (dir_ / "args").string() + "'\ncat > '" +
          (dir_ / "job").string() + "'\necho request id is lp-1\n");
  {
    auto printer = start_printer();
    ASSERT_NE(printer, nullptr);
    EXPECT_TRUE(printer->write("HELLO\r\n"));
    EXPECT_TRUE(printer->write(std::string("\x01\xE9 \x00end", 7)));
  }  // the job closes with the sink
  EXPECT_EQ(dir_.read("job"), std::string("HELLO\r\n\x01\xE9 \x00end", 14));
  EXPECT_EQ(dir_.read("args"), "\n");  // no arguments
}

TEST_F(PrinterTest, TwoJobsOneAfterTheOther) {
  fake_lp("cat >> '" + (dir_ / "job").string() + "'\n");
  start_printer()->write("ONE ");
  start_printer()->write("TWO");
  EXPECT_EQ(dir_.read("job"), "ONE TWO");
}

TEST_F(PrinterTest, MissingLpStartsNoJob) {
  setenv("PATH", (dir_.path() / "nothing-here").c_str(), 1);
  EXPECT_EQ(start_printer(), nullptr);
}

TEST_F(PrinterTest, LpThatStoppedFailsTheWrite) {
  fake_lp("exit 1\n");
  auto printer = start_printer();
  ASSERT_NE(printer, nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // lp has gone by now
  bool failed = false;
  for (int i = 0; i < 100 && !failed; ++i) failed = !printer->write(std::string(4096, 'x'));
  EXPECT_TRUE(failed);
}

}  // namespace
}  // namespace morvik
