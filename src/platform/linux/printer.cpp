#include "platform/printer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace morvik {

namespace {

// What a job holds that lp has not read yet: the pipe to lp is made this large. When lp leaves
// that much unread, it has stopped taking the job, and the write fails instead of waiting.
constexpr int job_hold_bytes = 1 << 16;

// The lp processes started and not yet reaped, and whether one of those reaped since the last
// look failed. A job given up (its write failed, which was told then) is still reaped, but
// neither awaited nor told again. Only the program's thread starts, ends and looks at jobs.
std::vector<pid_t> running_jobs;
std::vector<pid_t> given_up_jobs;
bool failure_seen = false;

// Whether the process has ended; reaps it. A failed end is noted in *failed.
bool reaped(pid_t pid, bool* failed) {
  int status = 0;
  pid_t done;
  do {
    done = waitpid(pid, &status, WNOHANG);
  } while (done < 0 && errno == EINTR);
  if (done == 0) return false;  // still printing
  // ECHILD: the system reaped it itself (the caller had SIGCHLD ignored), and its end cannot
  // be told.
  if (done == pid && !(WIFEXITED(status) && WEXITSTATUS(status) == 0) && failed != nullptr) {
    *failed = true;
  }
  return true;
}

void reap_jobs() {
  std::erase_if(running_jobs, [](pid_t pid) { return reaped(pid, &failure_seen); });
  std::erase_if(given_up_jobs, [](pid_t pid) { return reaped(pid, nullptr); });
}

// A write that never raises SIGPIPE, whatever the caller does with that signal: it is blocked
// for the call, and one that the call raised is taken back before it is unblocked.
ssize_t write_without_sigpipe(int fd, std::string_view bytes) {
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  sigset_t pending;
  sigpending(&pending);
  const bool already_pending = sigismember(&pending, SIGPIPE) == 1;
  sigset_t former;
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &former);
  ssize_t n = ::write(fd, bytes.data(), bytes.size());
  const int error = errno;
  if (n < 0 && error == EPIPE && !already_pending) {
    const timespec none{};
    while (sigtimedwait(&pipe_signal, nullptr, &none) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &former, nullptr);
  errno = error;
  return n;
}

// Starts lp (the program at path) reading the read end of a new pipe; gives the pipe's write
// end, without blocking, or -1.
int start_lp(const std::string& path, pid_t* pid) {
  running_jobs.reserve(running_jobs.size() + 1);  // no allocation left once lp runs
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return -1;
  fcntl(ends[1], F_SETPIPE_SZ, job_hold_bytes);  // else the pipe's own size is the bound
  fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) | O_NONBLOCK);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[0], 0);
  // lp's messages ("request id is ...") must not reach the screen.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // lp may outlive the run: it holds nothing of the caller's open (a terminal, a pipe that
  // someone reads to its end).
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The job runs with the default signal actions, also of those the caller ignored, and apart
  // from the terminal's signals.
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGXFSZ, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD}) {
    sigaddset(&defaults, sig);
  }
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

  std::string program = path;
  char* arguments[] = {program.data(), nullptr};
  const int status = posix_spawn(pid, program.c_str(), &actions, &attributes, arguments, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(ends[0]);
  if (status != 0) {
    ::close(ends[1]);
    return -1;
  }
  running_jobs.push_back(*pid);
  return ends[1];
}

// The first executable lp on PATH, or empty.
std::string find_lp() {
  const char* path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "/usr/local/bin:/bin:/usr/bin";
  for (;;) {
    const std::size_t colon = folders.find(':');
    std::string_view folder = folders.substr(0, colon);
    if (folder.empty()) folder = ".";
    // Appended to a string_view's copy: GCC 12 warns falsely of an overlapping copy
    // (-Wrestrict) where a literal is assigned to a std::string or added to one.
    std::string candidate(folder);
    candidate.append("/lp", 3);
    struct stat info {};
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (colon == std::string_view::npos) return {};
    folders.remove_prefix(colon + 1);
  }
}

// A print job: lp, started at the job's first byte, reads it from a pipe. A write never waits
// for lp: what lp has not read stays in the pipe, up to job_hold_bytes, and a write that finds
// no room left, or lp gone, fails. That job is given up: lp, which stopped reading, is ended,
// so that no part of the job is printed. Destroying the job only ends its input; lp goes on
// by itself, and print_jobs() tells how it ended.
class PrintJob : public ByteSink {
 public:
  explicit PrintJob(std::string lp) : lp_(std::move(lp)) {}
  ~PrintJob() override {
    if (pipe_ >= 0) ::close(pipe_);
  }
  PrintJob(const PrintJob&) = delete;
  PrintJob& operator=(const PrintJob&) = delete;

  bool write(std::string_view bytes) override {
    if (bytes.empty()) return !failed_;
    if (failed_) return false;
    if (pipe_ < 0) {
      pipe_ = start_lp(lp_, &pid_);
      if (pipe_ < 0) {
        failed_ = true;
        return false;
      }
    }
    while (!bytes.empty()) {
      const ssize_t n = write_without_sigpipe(pipe_, bytes);
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        give_up(n < 0 && errno == EAGAIN);
        return false;
      }
    }
    return true;
  }

 private:
  void give_up(bool still_running) {
    failed_ = true;
    if (still_running) kill(pid_, SIGTERM);
    ::close(pipe_);
    pipe_ = -1;
    std::erase(running_jobs, pid_);
    given_up_jobs.push_back(pid_);
  }

  std::string lp_;
  int pipe_ = -1;
  pid_t pid_ = 0;
  bool failed_ = false;
};

}  // namespace

std::unique_ptr<ByteSink> start_printer() {
  std::string lp = find_lp();
  if (lp.empty()) return nullptr;
  given_up_jobs.reserve(given_up_jobs.size() + 1);
  return std::make_unique<PrintJob>(std::move(lp));
}

PrintJobs print_jobs() {
  reap_jobs();
  PrintJobs jobs{failure_seen, !running_jobs.empty()};
  failure_seen = false;
  return jobs;
}

}  // namespace morvik
