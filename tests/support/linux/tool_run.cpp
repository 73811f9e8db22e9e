/*
 * Forks and executes the built program with its standard streams on pipes, then collects what it
 * writes and how it ended. The argument and environment arrays are built before the fork, so the
 * child only wires descriptors, changes folder and calls execve. The parent feeds the input from a
 * second thread while its own loop polls the outputs until they end or the deadline passes. After
 * that it reaps the child, joins the feeder and closes the remaining pipe ends.
 */
#include "support/linux/tool_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

extern char** environ;

namespace morvik::testing {
namespace {

// The inherited environment with the extra entries, each replacing an inherited one of its
// name.
std::vector<std::string> environment_with(const std::vector<std::string>& extra) {
  std::vector<std::string> entries;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // The name keeps its '=', so an extra "PATH=/x" replaces an inherited "PATH=..." but leaves
    // "PATHEXT=..." alone.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const std::string& x : extra) replaced = replaced || x.rfind(name, 0) == 0;
    if (!replaced) entries.push_back(entry);
  }
  entries.insert(entries.end(), extra.begin(), extra.end());
  return entries;
}

// The result points into strings, which must outlive it and stay unchanged; execve needs the null
// at the end.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (auto& s : strings) result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

}  // namespace

RunResult run_tool(const std::filesystem::path& folder, const ToolRun& run) {
  int in[2], out[2], err[2] = {-1, -1};
  // Close-on-exec leaves the program only the dup2 copies on 0, 1 and 2; a stray copy of a write
  // end would keep its reader from seeing the end.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 ||
      (run.capture_errors && pipe2(err, O_CLOEXEC) != 0)) {
    throw std::runtime_error("pipe failed");
  }
  std::vector<std::string> argv_strings{MORVIK_BINARY};
  argv_strings.insert(argv_strings.end(), run.arguments.begin(), run.arguments.end());
  std::vector<std::string> env_strings = environment_with(run.extra_environment);
  std::vector<char*> argv = pointers(argv_strings);
  std::vector<char*> env = pointers(env_strings);

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in[0], 0);
    // Opened before chdir, so a relative input_file counts from the test's current folder, not
    // from the run's.
    if (!run.input_file.empty()) {
      const int fd = open(run.input_file.c_str(), O_RDONLY);
      if (fd < 0) _exit(126);
      dup2(fd, 0);
    }
    dup2(out[1], 1);
    if (run.capture_errors) dup2(err[1], 2);
    if (chdir(folder.c_str()) != 0) _exit(127);
    execve(MORVIK_BINARY, argv.data(), env.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  if (run.capture_errors) close(err[1]);
  // The input is written while the output is read, so a large input cannot fill both pipes.
  std::thread feeder;
  if (run.input) {
    feeder = std::thread([fd = in[1], input = *run.input] {
      std::size_t done = 0;
      while (done < input.size()) {
        const ssize_t n = ::write(fd, input.data() + done, input.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      close(fd);
    });
    // The thread closes the write end itself; without input it stays open here until the program
    // has ended.
    in[1] = -1;
  }

  RunResult result;
  // poll skips negative descriptors, which covers both uncaptured errors and a stream that has
  // already ended.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.output, &result.errors};
  int open_streams = run.capture_errors ? 2 : 1;
  const auto deadline = std::chrono::steady_clock::now() + run.timeout;
  bool timed_out = false;
  while (open_streams > 0) {
    int wait = -1;
    if (run.timeout.count() > 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        timed_out = true;
        break;
      }
      wait = static_cast<int>(left.count());
    }
    if (poll(fds, 2, wait) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        fds[i].fd = -1;
        --open_streams;
      }
    }
  }
  if (timed_out) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  if (feeder.joinable()) feeder.join();
  // A program ended by signal 15, for instance, gives 128 + 15 = 143.
  result.status = timed_out ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (in[1] >= 0) close(in[1]);
  close(out[0]);
  if (run.capture_errors) close(err[0]);
  return result;
}

}  // namespace morvik::testing
