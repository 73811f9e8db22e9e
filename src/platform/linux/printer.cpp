#include "platform/printer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

extern char** environ;

namespace morvik {

namespace {

// The lp processes started and not yet reaped, and whether one of those reaped since the last
// look failed. Only the program's thread starts, ends and looks at jobs.
std::vector<pid_t> running_jobs;
bool failure_seen = false;

// Reaps the jobs that have ended, without waiting, and notes a failed one.
void reap_jobs() {
  std::erase_if(running_jobs, [](pid_t pid) {
    int status = 0;
    pid_t done;
    do {
      done = waitpid(pid, &status, WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done == 0) return false;  // still printing
    // ECHILD: the system reaped it itself (the caller had SIGCHLD ignored), and its end
    // cannot be told.
    if (done == pid && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) failure_seen = true;
    return true;
  });
}

// lp reads the job from standard input: a socket, so that a write to an lp that has gone
// gives EPIPE with MSG_NOSIGNAL instead of a SIGPIPE. Destroying the job only ends its input;
// lp goes on by itself, and print_jobs() tells how it ended.
class PrintJob : public ByteSink {
 public:
  explicit PrintJob(int socket) : socket_(socket) {}
  ~PrintJob() override { ::close(socket_); }
  PrintJob(const PrintJob&) = delete;
  PrintJob& operator=(const PrintJob&) = delete;

  bool write(std::string_view bytes) override {
    while (!bytes.empty()) {
      ssize_t n = ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        return false;
      }
    }
    return true;
  }

 private:
  int socket_;
};

}  // namespace

std::unique_ptr<ByteSink> start_printer() {
  running_jobs.reserve(running_jobs.size() + 1);  // no allocation left once lp runs
  int sockets[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) return nullptr;
  std::unique_ptr<PrintJob> job;
  try {
    job = std::make_unique<PrintJob>(sockets[0]);  // closes its end from now on
  } catch (...) {
    ::close(sockets[0]);
    ::close(sockets[1]);
    throw;
  }
  // Nothing goes back from lp; its messages ("request id is ...") must not reach the screen.
  shutdown(sockets[1], SHUT_WR);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, sockets[1], 0);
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

  char program[] = "lp";
  char* arguments[] = {program, nullptr};
  pid_t pid = 0;
  int status = posix_spawnp(&pid, program, &actions, &attributes, arguments, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(sockets[1]);
  if (status != 0) return nullptr;
  running_jobs.push_back(pid);
  return job;
}

PrintJobs print_jobs() {
  reap_jobs();
  PrintJobs jobs{failure_seen, !running_jobs.empty()};
  failure_seen = false;
  return jobs;
}

}  // namespace morvik
