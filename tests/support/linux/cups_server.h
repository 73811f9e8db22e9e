// A print queue of the tests' own CUPS server, which tests/cups/cups_server.sh starts below the
// build folder (the ctest fixture cups_server). Each queue prints into a device file of the
// test's folder, so tests running at the same time keep apart. The tool prints on it through
// the real lp with the environment() given here.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace morvik::testing {

class CupsQueue {
 public:
  // The server's socket, made by the fixture in this folder.
  static std::filesystem::path socket() {
    return std::filesystem::path(MORVIK_CUPS_FOLDER) / "cups.sock";
  }

  // A queue named after this process, printing into device.
  explicit CupsQueue(std::filesystem::path device)
      : name_("morvik-" + std::to_string(getpid()) + "-" + std::to_string(++count())),
        device_(std::move(device)) {}
  ~CupsQueue() {
    if (made_) run("lpadmin -x " + name_);
  }
  CupsQueue(const CupsQueue&) = delete;
  CupsQueue& operator=(const CupsQueue&) = delete;

  // Makes the queue and waits until the server says that it accepts jobs.
  ::testing::AssertionResult make() {
    if (!std::filesystem::exists(socket())) {
      return ::testing::AssertionFailure()
             << "no CUPS server at " << socket()
             << " (the ctest fixture cups_server starts it: ctest -R cups_server_start)";
    }
    const std::string ppd = (std::filesystem::path(MORVIK_CUPS_FOLDER) / "printer.ppd").string();
    std::string out =
        run("lpadmin -p " + name_ + " -v 'file://" + device_.string() + "' -P '" + ppd + "' -E");
    made_ = true;
    const std::string accepting = run("lpstat -a " + name_);
    if (accepting.find(name_ + " accepting requests") == std::string::npos) {
      return ::testing::AssertionFailure()
             << "the queue does not accept jobs: " << out << accepting;
    }
    return ::testing::AssertionSuccess();
  }

  // The variables under which lp prints on this queue.
  std::vector<std::string> environment() const {
    return {"CUPS_SERVER=" + socket().string(), "LPDEST=" + name_};
  }

  // The queue refuses new jobs: lp then fails.
  void reject() { run("cupsreject " + name_); }

  // The jobs of the queue: all of them, or only the completed ones.
  int jobs(bool completed_only = false) const {
    const std::string list =
        run("lpstat -W " + std::string(completed_only ? "completed" : "all") + " -o " + name_);
    int count = 0;
    std::istringstream lines(list);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind(name_ + "-", 0) == 0) ++count;
    }
    return count;
  }

  // Looks at the queue until n jobs have completed and none waits (a generous while at most).
  ::testing::AssertionResult wait_for_completed(int n) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int done = 0;
    int all = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      done = jobs(true);
      all = jobs();
      if (done >= n && all == done) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (done == n && all == n) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << done << " of " << all << " jobs completed, not " << n << ":\n"
           << run("lpstat -W all -l -o " + name_);
  }

  // What the printer got from the last job.
  std::string printed() const {
    std::ifstream in(device_, std::ios::binary);
    if (!in) return "<nothing printed>";
    return {std::istreambuf_iterator<char>(in), {}};
  }

  const std::string& name() const { return name_; }

 private:
  static int& count() {
    static int n = 0;
    return n;
  }
  // Runs a CUPS command against the server; its output and messages.
  static std::string run(const std::string& command) {
    const std::string line =
        "CUPS_SERVER='" + socket().string() + "' PATH=$PATH:/usr/sbin " + command + " 2>&1";
    std::string out;
    if (FILE* p = popen(line.c_str(), "r")) {
      char buffer[4096];
      for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
      pclose(p);
    }
    return out;
  }

  std::string name_;
  std::filesystem::path device_;
  bool made_ = false;
};

}  // namespace morvik::testing
