/*
 * Runs the tool as a child process under chosen limits, signal settings and user, and lets a test
 * feed it, watch it and end it. The constructor forks and then starts a reader thread that drains
 * the tool's output into output_; mutex_ guards that text and changed_ wakes wait_for_output().
 * wait() sets end_ once the child is reaped, and from then on the pid is left alone. The free
 * functions detect a sleeping process, open a named pipe, hand files to another user, or run a
 * body in a forked child with its own tmpfs.
 */
#include "support/linux/fault_process.h"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

extern char** environ;

namespace morvik::testing {

namespace {

constexpr uid_t nobody_uid = 65534;
constexpr gid_t nobody_gid = 65534;

// An exit with 3 gives exited true and exit_status 3; a death by SIGKILL leaves exited as it was
// and gives signal 9.
ProcessEnd end_of(int status) {
  ProcessEnd end;
  if (WIFEXITED(status)) {
    end.exited = true;
    end.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    end.signal = WTERMSIG(status);
  }
  return end;
}

// Writes a text to a descriptor, in a child after fork (no allocation).
void child_say(int fd, const char* text) {
  std::size_t size = std::strlen(text);
  while (size > 0) {
    ssize_t n = ::write(fd, text, size);
    if (n <= 0) return;
    text += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Says what the child could not do and why (the text of errno), and ends it with 77: the mount
// cannot be made here, which the test reports as its reason to skip.
[[noreturn]] void child_give_up(int fd, const char* what) {
  // Taken first, because the writes below may change errno.
  const char* why = std::strerror(errno);
  child_say(fd, what);
  child_say(fd, ": ");
  child_say(fd, why);
  _exit(77);
}

bool write_proc_file(const char* path, const std::string& text) {
  int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // One write carries the whole text, as the kernel wants for an id map; a short write counts as
  // failure.
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

}  // namespace

ToolProcess::ToolProcess(const std::filesystem::path& folder, const ToolOptions& options) {
  int in_pipe[2];
  int out_pipe[2];
  // Close-on-exec keeps the pipe ends out of the tool; a copy of in_pipe[1] there would keep it
  // from ever seeing the end of its input. The dup2 copies at 0 and 1 lose the flag and stay open.
  if (pipe2(in_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const std::string dir = folder.string();
  // Opened before the fork, so that a user without access to the build folder can still run
  // the tool once the child has dropped to that user.
  const int binary = ::open(MORVIK_BINARY, O_RDONLY | O_CLOEXEC);
  if (binary < 0) throw std::runtime_error("cannot open " + std::string(MORVIK_BINARY));
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    // The tool answers these signals itself; start it with the default actions.
    signal(SIGPIPE, SIG_DFL);
    if (chdir(dir.c_str()) != 0) _exit(126);
    if (options.open_files) {
      // Soft and hard limit are equal, so a tool without privileges cannot raise it again.
      rlimit limit{*options.open_files, *options.open_files};
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
    }
    for (const auto& [resource, value] : options.limits) {
      rlimit limit{value, value};
      if (setrlimit(resource, &limit) != 0) _exit(126);
    }
    // Ignored signals stay ignored across exec. This comes after the SIGPIPE reset, so SIGPIPE may
    // be in the list too.
    for (int sig : options.ignored_signals) signal(sig, SIG_IGN);
    // Groups go before the user: once setuid has dropped root, setgroups and setgid would be
    // refused.
    if (options.gid) {
      if (setgroups(0, nullptr) != 0 || setgid(*options.gid) != 0) _exit(126);
    }
    if (options.uid && setuid(*options.uid) != 0) _exit(126);
    char* argv[] = {const_cast<char*>(MORVIK_BINARY), nullptr};
    // Returns only on failure. The test then sees status 127, against 126 for a failed step before
    // it.
    fexecve(binary, argv, environ);
    _exit(127);
  }
  ::close(binary);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  // With the child's ends closed here, the reader gets end of file when the tool's side of the
  // pipe closes.
  input_fd_ = in_pipe[1];
  output_fd_ = out_pipe[0];
  reader_ = std::thread([this] { read_output(); });
}

ToolProcess::~ToolProcess() {
  // Without end_ the child is not reaped yet, so the pid is still its own and the kill cannot hit
  // another process.
  if (!end_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  close_input();
  if (reader_.joinable()) reader_.join();
  ::close(output_fd_);
}

void ToolProcess::read_output() {
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(output_fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Locked only after the read, so output() and wait_for_output() are not held up while the tool
    // is silent.
    std::lock_guard lock(mutex_);
    if (n <= 0) {
      output_ended_ = true;
      changed_.notify_all();
      return;
    }
    output_.append(buffer, static_cast<std::size_t>(n));
    changed_.notify_all();
  }
}

void ToolProcess::write_input(std::string_view bytes) {
  // A tool that has already ended (one that could not even start under a tight limit) takes no
  // more input; how it ended is for the test to read from wait(), not a SIGPIPE of the test.
  signal(SIGPIPE, SIG_IGN);
  while (!bytes.empty()) {
    ssize_t n = ::write(input_fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EPIPE) return;
    if (n <= 0) throw std::runtime_error("cannot write the tool's input");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Tells the tool that its input ends. The -1 makes a second call harmless, as when the destructor
// follows wait().
void ToolProcess::close_input() {
  if (input_fd_ >= 0) ::close(input_fd_);
  input_fd_ = -1;
}

bool ToolProcess::wait_for_output(std::string_view text, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // Searches all output so far, so text printed before the call counts, and so does text split
  // over two reads ("rea", "dy"). The end of output wakes the wait early; the second search then
  // tells a match from a mere end.
  return changed_.wait_for(lock, timeout, [&] {
    return output_.find(text) != std::string::npos || output_ended_;
  }) && output_.find(text) != std::string::npos;
}

std::string ToolProcess::output() const {
  std::lock_guard lock(mutex_);
  return output_;
}

void ToolProcess::send_signal(int signal_number) {
  if (!end_ && ::kill(pid_, signal_number) != 0) throw std::runtime_error("kill failed");
}

// Past the timeout the tool is killed, and the result shows signal 9. The reader is joined before
// returning, so output() is complete afterwards. Later calls return the stored end.
ProcessEnd ToolProcess::wait(std::chrono::milliseconds timeout) {
  if (end_) return *end_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  for (;;) {
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    if (done < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  end_ = end_of(status);
  close_input();
  if (reader_.joinable()) reader_.join();
  return *end_;
}

namespace {

// The state letter of a thread from /proc ('R', 'S', 'D', ...), or 0 when it is gone.
char thread_state(pid_t pid) {
  const std::string path =
      "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat";
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The name in parentheses may hold blanks; the state follows the last ')'.
  std::size_t close = text.rfind(')');
  // For "42 (my tool) S 1" the state stands two characters after the ')'. A vanished process gives
  // an empty text and so 0.
  if (close == std::string::npos || close + 2 >= text.size()) return 0;
  return text[close + 2];
}

}  // namespace

bool wait_until_asleep(pid_t pid, std::chrono::milliseconds timeout,
                       std::string* what_it_waits_in) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int asleep_samples = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    const char state = thread_state(pid);
    if (state == 0 || state == 'Z') return false;
    // Any other state starts the count again, so only an unbroken sleep reaches 10.
    asleep_samples = state == 'S' ? asleep_samples + 1 : 0;
    // Asleep for 100 ms on end: no passing wait for output or a lock.
    if (asleep_samples >= 10) {
      if (what_it_waits_in != nullptr) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/wchan");
        std::getline(in, *what_it_waits_in);
      }
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

int open_pipe_writer(const std::filesystem::path& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    // Without O_NONBLOCK the open would hang until a reader comes; with it, ENXIO says that there
    // is none yet, and the loop tries again. Other errors return -1 at once.
    int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      // Later writes shall wait for room in the pipe instead of failing with EAGAIN.
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return fd;
    }
    if (errno != ENXIO || std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Stops silently at an error, so the caller does not learn how much was written.
void write_some(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Looks for the names of the sanitizers' runtime functions in the bytes of the binary.
bool tool_is_sanitized() {
  std::ifstream in(MORVIK_BINARY, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return bytes.find("__asan_init") != std::string::npos ||
         bytes.find("__ubsan_handle") != std::string::npos;
}

// Root passes file permission checks, so under root another user is named; otherwise both ids stay
// empty and the current user is kept.
TestUser unprivileged_user() {
  TestUser user;
  if (geteuid() == 0) {
    user.uid = nobody_uid;
    user.gid = nobody_gid;
  }
  return user;
}

void give_to(const std::filesystem::path& path, const TestUser& user) {
  if (!user.dropped()) return;
  auto give = [&](const std::filesystem::path& p) {
    // Changes a symbolic link itself, not its target, which may lie outside the folder.
    if (lchown(p.c_str(), *user.uid, *user.gid) != 0) {
      throw std::runtime_error("chown failed: " + p.string());
    }
  };
  give(path);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) give(entry.path());
}

// The child reports through a pipe: exactly "mounted", or the reason why not. The body runs in the
// child, so its changes to memory do not reach the caller; only its status does.
MountedRun run_with_tmpfs(const std::filesystem::path& mount_point, const std::string& options,
                          const std::function<int()>& body) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // Read before unshare, since in a new user namespace the ids show as unmapped until the maps are
  // written.
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  const std::string target = mount_point.string();
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::close(report[0]);
    // The child is single-threaded, so it may also enter a user namespace.
    if (uid == 0) {
      if (unshare(CLONE_NEWNS) != 0) {
        child_give_up(report[1], "unshare(CLONE_NEWNS) refused");
      }
    } else {
      if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        child_give_up(report[1], "unshare(CLONE_NEWUSER | CLONE_NEWNS) refused");
      }
      // The kernel accepts gid_map from an unprivileged process only after this.
      write_proc_file("/proc/self/setgroups", "deny");
      // With uid 1000 the line is "0 1000 1": id 0 inside stands for 1000 outside, for a range of
      // one id.
      if (!write_proc_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
          !write_proc_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
        child_give_up(report[1], "cannot map the user into a new user namespace");
      }
    }
    // Nothing mounted here may reach the test's own namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      child_give_up(report[1], "cannot make the mounts private");
    }
    if (mount("tmpfs", target.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      child_give_up(report[1], "cannot mount a tmpfs");
    }
    child_say(report[1], "mounted");
    ::close(report[1]);
    int status = 1;
    // An exception must not unwind into the child's copy of the test program; it becomes status 1.
    try {
      status = body();
    } catch (...) {
      status = 1;
    }
    _exit(status);
  }
  ::close(report[1]);
  std::string said;
  char buffer[256];
  // Reads to end of file, which comes when the child closes its end, before the body starts or by
  // ending.
  for (;;) {
    ssize_t n = ::read(report[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    said.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(report[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  MountedRun run;
  run.mounted = said == "mounted";
  if (!run.mounted) {
    run.skip_reason = said.empty() ? "the child ended before mounting" : said;
  } else {
    // A body killed by SIGKILL gives 128 + 9 = 137.
    run.body_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return run;
}

}  // namespace morvik::testing
