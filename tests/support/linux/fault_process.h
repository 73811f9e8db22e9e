// Test helpers for fault runs on the real system: the built tool as a live process that a
// test talks to and signals, run with a low limit of open files or as an unprivileged user,
// and a child process with a private mount namespace in which a small tmpfs is mounted.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace morvik::testing {

// Every option has its default, so a caller names only those it sets.
struct ToolOptions {
  // Run as this user and group (needs root); none: as the test's own user.
  std::optional<uid_t> uid = {};
  std::optional<gid_t> gid = {};
  // RLIMIT_NOFILE of the tool's process.
  std::optional<unsigned long> open_files = {};
  // Further resource limits (soft and hard), such as {RLIMIT_FSIZE, 65536}.
  std::vector<std::pair<int, unsigned long>> limits = {};
  // Signals the tool inherits as ignored, as from nohup or trap '' INT.
  std::vector<int> ignored_signals = {};
};

// How a process ended.
struct ProcessEnd {
  bool exited = false;  // true: exit_status holds the status; false: killed by signal
  int exit_status = -1;
  int signal = 0;
};

// The built morvik-convert running in a folder, its standard input and output pipes held by
// the test. The destructor kills a tool still running.
class ToolProcess {
 public:
  explicit ToolProcess(const std::filesystem::path& folder, const ToolOptions& options = {});
  ~ToolProcess();
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;

  pid_t pid() const { return pid_; }
  void write_input(std::string_view bytes);
  void close_input();
  // Waits until the output holds text; false when timeout passes first or the output ended.
  bool wait_for_output(std::string_view text,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20));
  std::string output() const;
  void send_signal(int signal_number);
  // Waits for the end of the process (and of its output); kills it when timeout passes and
  // reports that as a death by SIGKILL.
  ProcessEnd wait(std::chrono::milliseconds timeout = std::chrono::seconds(60));

 private:
  void read_output();

  pid_t pid_ = -1;
  int input_fd_ = -1;
  int output_fd_ = -1;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string output_;
  bool output_ended_ = false;
  std::optional<ProcessEnd> end_;
};

// Waits until the main thread of process pid has been asleep (blocked in the kernel) for a
// while, as it is when it waits for a file; false when timeout passes first or it ended.
// what_it_waits_in, if given, gets the kernel function it sleeps in (for failure messages).
bool wait_until_asleep(pid_t pid, std::chrono::milliseconds timeout = std::chrono::seconds(20),
                       std::string* what_it_waits_in = nullptr);

// Whether the built tool carries a sanitizer runtime (which needs free file handles of its own
// to check memory, so it cannot run at the limit of open files).
bool tool_is_sanitized();

// The user and group the tool is run as when a test must not be root: nobody when the test
// runs as root (then files are given to that user), else the test's own user.
struct TestUser {
  std::optional<uid_t> uid;  // set only when the test drops from root
  std::optional<gid_t> gid;
  bool dropped() const { return uid.has_value(); }
};
TestUser unprivileged_user();
// Gives every file and folder beneath path (path included) to the user, when dropped.
void give_to(const std::filesystem::path& path, const TestUser& user);

// The writing end of a named pipe, opened once a reader has opened it (-1 after 20 s).
int open_pipe_writer(const std::filesystem::path& path);
// Writes what the reader takes; a reader that went away ends the writing (SIGPIPE must be
// ignored by the caller).
void write_some(int fd, std::string_view bytes);

// Outcome of a child run in a private mount namespace.
struct MountedRun {
  bool mounted = false;
  std::string skip_reason;  // why the mount could not be made (mounted is false)
  int body_status = -1;     // what body returned
};

// Forks a child that enters a private mount namespace (as root directly, otherwise inside a
// new user namespace), mounts a tmpfs with the given mount options (such as "size=64k") on
// mount_point, and runs body there; body's return value is the child's exit status. The
// mount is gone with the child. Call it while the test process has no other threads.
MountedRun run_with_tmpfs(const std::filesystem::path& mount_point, const std::string& options,
                          const std::function<int()>& body);

}  // namespace morvik::testing
