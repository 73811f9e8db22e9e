#include "platform/linux/signals.h"

#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "platform/linux/console_session.h"
#include "platform/run_events.h"

namespace morvik {

namespace {

enum class Role {
  none,
  break_key,
  orderly_end,
  fatal,
  fatal_unless_sent,
  stop,
  resume,
  resize,
  child,
  ignore
};

Role role_of(int signal_number) {
  // clang-format off
  switch (signal_number) {
    case SIGINT:
      return Role::break_key;
    case SIGHUP: case SIGTERM: case SIGQUIT: case SIGUSR1: case SIGUSR2: case SIGALRM:
    case SIGVTALRM: case SIGPROF: case SIGXCPU: case SIGIO: case SIGPWR: case SIGSTKFLT:
      return Role::orderly_end;
    case SIGSEGV: case SIGBUS: case SIGABRT: case SIGFPE: case SIGILL:
      return Role::fatal;
    // Raised by the system for a breakpoint or a refused system call, these come back at once
    // when the handler returns; sent by kill they are an ordinary request to end.
    case SIGTRAP: case SIGSYS:
      return Role::fatal_unless_sent;
    case SIGTSTP: case SIGTTIN: case SIGTTOU:
      return Role::stop;
    case SIGCONT:
      return Role::resume;
    // The window changed size: the program's thread takes the new size at its next chance.
    case SIGWINCH:
      return Role::resize;
    // A print job ended: the program looks at how, at its next chance.
    case SIGCHLD:
      return Role::child;
    case SIGPIPE: case SIGXFSZ:
      return Role::ignore;
    default:
      break;
  }
  // clang-format on
  if (signal_number >= SIGRTMIN && signal_number <= SIGRTMAX) return Role::orderly_end;
  return Role::none;
}

// The events of the run the handlers answer for. A signal handler is given no argument of
// ours, so this one pointer is how it reaches them; the program's entry sets it (through
// SignalHandlers) before any handler is in place and clears it after the last is gone.
std::atomic<RunEvents*> run_events{nullptr};

struct sigaction former[NSIG];
bool changed[NSIG];
bool own_stack = false;

// The handler of the fatal signals runs on its own stack, so that it still can after a stack
// overflow.
alignas(16) char alternate_stack[64 * 1024];

void die_by(int signal_number) {
  LinuxConsoleSession::restore_after_signal();
  struct sigaction default_action {};
  sigemptyset(&default_action.sa_mask);
  default_action.sa_handler = SIG_DFL;
  sigaction(signal_number, &default_action, nullptr);
  // Blocked while this handler runs: it comes when the handler returns, with the default
  // action. A fault raised by an instruction comes again as the instruction runs again.
  raise(signal_number);
}

void on_signal(int signal_number, siginfo_t* info, void*) {
  const Role role = role_of(signal_number);
  // si_code at most 0: sent by kill, sigqueue or tgkill.
  if (role == Role::fatal ||
      (role == Role::fatal_unless_sent && info != nullptr && info->si_code > 0)) {
    die_by(signal_number);
    return;
  }
  RunEvents* events = run_events.load();
  if (events == nullptr) return;
  const int saved_errno = errno;
  switch (role) {
    case Role::break_key: events->request_break(); break;
    case Role::orderly_end:
    case Role::fatal_unless_sent: events->request_termination(signal_number); break;
    case Role::stop:
      // SIGTTIN and SIGTTOU come from the system (SI_KERNEL) when a background process reads
      // or sets the terminal; otherwise they were sent.
      events->request_stop(signal_number, info != nullptr && info->si_code == SI_KERNEL &&
                                              signal_number != SIGTSTP);
      break;
    case Role::resume: events->request_continue(); break;
    case Role::resize: events->request_resize(); break;
    case Role::child: events->note_child_ended(); break;
    case Role::fatal:
    case Role::none:
    case Role::ignore: break;
  }
  errno = saved_errno;
}

void set_action(int signal_number, void (*handler)(int), int flags, struct sigaction* old) {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigaction(signal_number, &action, old);
}

}  // namespace

SignalHandlers::SignalHandlers(RunEvents& events) {
  run_events.store(&events);
  // A stack already in place (a sanitizer's runtime makes one) is kept.
  stack_t stack{};
  if (sigaltstack(nullptr, &stack) == 0 && (stack.ss_flags & SS_DISABLE) != 0) {
    stack.ss_sp = alternate_stack;
    stack.ss_size = sizeof alternate_stack;
    stack.ss_flags = 0;
    own_stack = sigaltstack(&stack, nullptr) == 0;
  }
  for (int sig = 1; sig < NSIG; ++sig) {
    changed[sig] = false;
    const Role role = role_of(sig);
    if (role == Role::none) continue;
    if (sigaction(sig, nullptr, &former[sig]) != 0) continue;
    if (role == Role::ignore) {
      set_action(sig, SIG_IGN, 0, nullptr);
      changed[sig] = true;
      continue;
    }
    // A signal the caller ignores stays ignored; one it handles (a sanitizer's runtime, say)
    // keeps its handler.
    const bool custom = (former[sig].sa_flags & SA_SIGINFO) != 0;
    if (custom || former[sig].sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_sigaction = on_signal;
    // No SA_RESTART: a blocking read of standard input returns so the signal is acted on.
    action.sa_flags = SA_SIGINFO;
    // Only the end of a child counts, not its stop or continue.
    if (role == Role::child) action.sa_flags |= SA_NOCLDSTOP;
    if (role == Role::fatal || role == Role::fatal_unless_sent) action.sa_flags |= SA_ONSTACK;
    sigaction(sig, &action, nullptr);
    changed[sig] = true;
  }
}

SignalHandlers::~SignalHandlers() {
  for (int sig = 1; sig < NSIG; ++sig) {
    if (changed[sig]) sigaction(sig, &former[sig], nullptr);
  }
  if (own_stack) {
    stack_t stack{};
    stack.ss_flags = SS_DISABLE;
    sigaltstack(&stack, nullptr);
    own_stack = false;
  }
  run_events.store(nullptr);
}

bool signal_handled(int signal_number) {
  return signal_number > 0 && signal_number < NSIG && changed[signal_number] &&
         role_of(signal_number) != Role::ignore;
}

void stop_by_signal(int signal_number) {
  struct sigaction ours {};
  set_action(signal_number, SIG_DFL, 0, &ours);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal_number);
  sigaction(signal_number, &ours, nullptr);
}

void end_by_signal(int signal_number) {
  std::signal(signal_number, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal_number);
  _exit(128 + signal_number);
}

}  // namespace morvik
