#include "platform/linux/console_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <tuple>
#include <utility>

#include "platform/linux/console_keyboard.h"
#include "platform/linux/signals.h"
#include "platform/linux/terminal_terminfo.h"
#include "platform/linux/write_all.h"

namespace morvik {

namespace {

// What restore_after_signal() needs, prepared beforehand so the handler only writes and sets.
// The end sequence changes with the window's size; it is written into the slot not in use and
// then made current, so a handler never reads a half-written one.
struct SignalRestore {
  std::atomic<bool> armed{false};
  int fd = -1;
  bool raw = false;
  termios saved{};
  char bytes[2][512] = {};
  std::size_t length[2] = {};
  std::atomic<int> current{0};

  void set_bytes(std::string_view end) {
    const int next = 1 - current.load();
    length[next] = std::min(end.size(), sizeof bytes[next]);
    std::memcpy(bytes[next], end.data(), length[next]);
    current.store(next);
  }
};

SignalRestore signal_restore;

// Giving the terminal back and taking it again must work from a background process group too
// (after bg, or a shell that took the terminal): with SIGTTOU blocked the system lets the
// modes be set and the sequences be written instead of raising it.
class TtouBlocked {
 public:
  TtouBlocked() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &set, &former_);
  }
  ~TtouBlocked() { pthread_sigmask(SIG_SETMASK, &former_, nullptr); }
  TtouBlocked(const TtouBlocked&) = delete;
  TtouBlocked& operator=(const TtouBlocked&) = delete;

 private:
  sigset_t former_;
};

// Sets the terminal's modes, which the system lets only the foreground do: in a background
// process group of the terminal it stops the process right at this call, by SIGTTOU with its
// default action (in force and unblocked in this thread for the while), and after the continue
// it runs the call again, which stops once more while still in the background. Whether the
// process is in the background is thus decided by the system at the moment it takes the
// terminal: a fg can come at any time, and the process never stops in the foreground. Without
// a stop the terminal is taken as before: when the caller ignored SIGTTOU (or the run has no
// handler of its own for it), and in an orphaned process group, which the system does not stop
// but refuses (EIO).
bool set_modes_in_foreground(int fd, int when, const termios& modes) {
  if (!signal_handled(SIGTTOU)) {
    TtouBlocked blocked;
    return tcsetattr(fd, when, &modes) == 0;
  }
  struct sigaction default_action {};
  struct sigaction ours {};
  sigemptyset(&default_action.sa_mask);
  default_action.sa_handler = SIG_DFL;
  sigaction(SIGTTOU, &default_action, &ours);
  sigset_t ttou;
  sigset_t former;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  pthread_sigmask(SIG_UNBLOCK, &ttou, &former);
  int result = 0;
  int error = 0;
  do {
    // Interrupted by a handled signal (SIGCONT among them): set again, stopping again if
    // still in the background.
    result = tcsetattr(fd, when, &modes);
    error = result == 0 ? 0 : errno;
  } while (result != 0 && error == EINTR);
  sigaction(SIGTTOU, &ours, nullptr);
  pthread_sigmask(SIG_SETMASK, &former, nullptr);
  if (result != 0 && error == EIO) {
    TtouBlocked blocked;  // orphaned: nobody could continue it, so it is not stopped
    result = tcsetattr(fd, when, &modes);
  }
  return result == 0;
}

// The terminal taken with its modes as they are: stops a background process until fg.
bool wait_for_foreground(int fd) {
  termios modes{};
  return tcgetattr(fd, &modes) == 0 && set_modes_in_foreground(fd, TCSANOW, modes);
}

}  // namespace

int LinuxConsoleSession::find_fd() {
  if (isatty(1) == 1) return 1;
  if (isatty(0) == 1) return 0;
  return -1;
}

namespace {

// The window's size as the terminal reports it, rows at least 2; nothing when it cannot be read.
std::optional<std::pair<int, int>> window_size(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return {};
  return std::make_pair(std::max<int>(size.ws_row, 2), static_cast<int>(size.ws_col));
}

// The system's own size, where a terminal reports only one of the two (0 for the other).
std::pair<int, int> reported_size(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0) return {0, 0};
  return {size.ws_row, size.ws_col};
}

// A size from the environment, as curses takes LINES and COLUMNS: a positive whole number.
int size_from_environment(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return 0;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || value <= 0 || value > 9999) return 0;
  return static_cast<int>(value);
}

// Whether bytes begin with an answer to a cursor report request in the form of u6 (terminfo's
// %i and %d, literal bytes else): the whole answer, the start of one so far, or none.
struct ReportMatch {
  enum class Kind { none, partial, full } kind = Kind::none;
  std::size_t length = 0;
  int row = 0;
  int column = 0;
};

ReportMatch match_report(std::string_view form, std::string_view bytes) {
  ReportMatch match;
  int values[2] = {0, 0};
  int taken = 0;
  int offset = 0;
  std::size_t at = 0;
  for (std::size_t f = 0; f < form.size(); ++f) {
    if (form[f] == '%' && f + 1 < form.size() && form[f + 1] == 'i') {
      offset = 1;
      ++f;
      continue;
    }
    if (form[f] == '%' && f + 1 < form.size() && form[f + 1] == 'd') {
      ++f;
      if (taken == 2) return match;
      const std::size_t first = at;
      long value = 0;
      while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9' && value < 100000) {
        value = value * 10 + (bytes[at] - '0');
        ++at;
      }
      if (at == bytes.size()) {
        match.kind = ReportMatch::Kind::partial;  // more digits, or what follows, may come
        return match;
      }
      if (at == first) return match;
      values[taken++] = static_cast<int>(value);
      continue;
    }
    char want = form[f];
    if (want == '%' && f + 1 < form.size() && form[f + 1] == '%') ++f;
    if (at == bytes.size()) {
      match.kind = ReportMatch::Kind::partial;
      return match;
    }
    if (bytes[at] != want) return match;
    ++at;
  }
  if (taken != 2) return match;
  match.kind = ReportMatch::Kind::full;
  match.length = at;
  match.row = values[0] + 1 - offset;
  match.column = values[1] + 1 - offset;
  return match;
}

// Whether u6 is a form match_report() reads: literal bytes, %i and two %d.
bool readable_report_form(std::string_view form) {
  int numbers = 0;
  for (std::size_t f = 0; f < form.size(); ++f) {
    if (form[f] != '%') continue;
    if (f + 1 == form.size()) return false;
    const char c = form[++f];
    if (c == 'd') {
      ++numbers;
    } else if (c != 'i' && c != '%') {
      return false;
    }
  }
  return numbers == 2 && !form.empty() && form[0] != '%';
}

// How long a terminal may take to answer where its cursor is; one that does not answer at all
// delays the start by this much.
constexpr int report_wait_ms = 1000;

// Asks the terminal where its cursor is after moving it as far down and right as it goes,
// which is its size. The answer is read with the echo and line editing off for the while;
// everything else read meanwhile is typed keys, appended to typed. Nothing when the entry cannot
// ask or the terminal does not answer in time.
std::optional<std::pair<int, int>> ask_size(int fd, const TerminalCapabilities& caps,
                                            std::string& typed) {
  if (caps.cursor_report_request.empty() || !readable_report_form(caps.cursor_report) ||
      caps.cursor_address.empty()) {
    return {};
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) == O_WRONLY) return {};
  // A background job would be stopped for writing or reading the terminal.
  const pid_t foreground = tcgetpgrp(fd);
  if (foreground > 0 && foreground != getpgrp()) return {};
  termios before{};
  if (tcgetattr(fd, &before) != 0) return {};
  termios quiet = before;
  // The signal keys stay: Ctrl+C typed now is the break as from any other program.
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  quiet.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR);
  quiet.c_cc[VMIN] = 1;
  quiet.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &quiet) != 0) return {};
  // A fatal signal meanwhile gives the modes back.
  signal_restore.fd = fd;
  signal_restore.saved = before;
  signal_restore.raw = true;
  signal_restore.set_bytes(caps.saves_cursor() ? caps.restore_cursor : std::string());
  signal_restore.armed = true;

  std::string ask;
  if (caps.saves_cursor()) ask += caps.save_cursor;
  ask += terminfo::format(caps.cursor_address, 998, 998);
  ask += caps.cursor_report_request;
  if (caps.saves_cursor()) ask += caps.restore_cursor;
  write_all(fd, ask);

  std::optional<std::pair<int, int>> size;
  std::string read_so_far;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(report_wait_ms);
  while (!size) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (p.revents & POLLIN) == 0) break;
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    read_so_far.append(buffer, static_cast<std::size_t>(n));
    // The answer is the first place where the whole form matches; what lies around it was typed.
    for (std::size_t at = 0; at < read_so_far.size(); ++at) {
      const ReportMatch m =
          match_report(caps.cursor_report, std::string_view(read_so_far).substr(at));
      if (m.kind == ReportMatch::Kind::partial) break;
      if (m.kind == ReportMatch::Kind::full) {
        if (m.row > 0 && m.column > 0) size = std::make_pair(m.row, m.column);
        read_so_far.erase(at, m.length);
        break;
      }
    }
  }
  typed += read_so_far;
  tcsetattr(fd, TCSANOW, &before);
  signal_restore.armed = false;
  return size;
}

}  // namespace

LinuxConsoleSession::LinuxConsoleSession(int fd) : fd_(fd) {
  TerminalCapabilities caps = TerminalCapabilities::from_terminfo(std::getenv("TERM"), fd_);
  auto [rows, columns] = reported_size(fd_);
  if (rows == 0) rows = size_from_environment("LINES");
  if (columns == 0) columns = size_from_environment("COLUMNS");
  if ((rows == 0 || columns == 0) && isatty(fd_) == 1 && caps.full_screen) {
    if (auto asked = ask_size(fd_, caps, typed_ahead_)) {
      if (rows == 0) rows = asked->first;
      if (columns == 0) columns = asked->second;
    }
  }
  if (rows == 0) rows = caps.lines;
  if (columns == 0) columns = caps.columns;
  if (rows > 0) rows_ = std::max(rows, 2);
  if (columns > 0) columns_ = columns;
  output_ = std::make_unique<LinuxConsolePainter>(
      std::move(caps), rows_, columns_, [this](std::string_view bytes) { written(bytes); },
      TerminalCharset::from_locale());
}

void LinuxConsoleSession::written(std::string_view bytes) {
  write_all(fd_, bytes);
  // Without sc and rc the end puts the cursor back by its position, which has just changed.
  // Short of memory for the new end sequence, the one kept ready stays.
  if (started_ && output_->end_follows_cursor()) {
    try {
      signal_restore.set_bytes(output_->end_sequence());
    } catch (const std::bad_alloc&) {
    }
  }
}

LinuxConsoleSession::~LinuxConsoleSession() { restore(); }

void LinuxConsoleSession::start() {
  if (started_) return;
  // A process started in the background draws nothing before it is in the foreground.
  wait_for_foreground(fd_);
  started_ = true;
  signal_restore.fd = fd_;
  signal_restore.set_bytes(output_->end_sequence());
  signal_restore.raw = false;
  signal_restore.armed = true;
  output_->begin();
  output_->flush();
}

bool LinuxConsoleSession::take_window_size() {
  auto size = window_size(fd_);
  if (!size || *size == std::make_pair(rows_, columns_)) return false;
  std::tie(rows_, columns_) = *size;
  output_->resize(rows_, columns_);
  if (started_) signal_restore.set_bytes(output_->end_sequence());
  return true;
}

void LinuxConsoleSession::enter_raw_mode() {
  raw_wanted_ = true;
  // The modes to give back are those of the foreground, read once the process is there.
  if (raw_ || !wait_for_foreground(fd_) || tcgetattr(fd_, &saved_) != 0) return;
  termios raw = saved_;
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT |
                                        PARMRK | INPCK);
  raw.c_cflag = (raw.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB)) | CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (!set_modes_in_foreground(fd_, TCSAFLUSH, raw)) return;
  raw_modes_ = raw;
  raw_ = true;
  signal_restore.saved = saved_;
  signal_restore.raw = true;
}

std::unique_ptr<KeyboardMonitor> LinuxConsoleSession::start_keyboard(RunEvents& events) {
  enter_raw_mode();
  return std::make_unique<LinuxConsoleKeyboard>(0, events, charset().typed_characters(),
                                                take_typed_ahead());
}

void LinuxConsoleSession::restore() noexcept {
  signal_restore.armed = false;
  if (started_) {
    if (!given_back_) {
      try {
        take_window_size();  // the scroll region is reset for the whole screen as it is now
        output_->flush();
        write_all(fd_, output_->end_sequence());
      } catch (...) {
        // Short of memory: the end sequence kept ready for a signal, made without allocating.
        const int slot = signal_restore.current.load();
        write_all(fd_, std::string_view(signal_restore.bytes[slot], signal_restore.length[slot]));
      }
    }
    started_ = false;
  }
  if (raw_) {
    if (!given_back_) tcsetattr(fd_, TCSADRAIN, &saved_);
    raw_ = false;
  }
  raw_wanted_ = false;
}

void LinuxConsoleSession::give_back() {
  if (given_back_ || (!started_ && !raw_)) return;
  signal_restore.armed = false;
  TtouBlocked blocked;
  if (started_) {
    take_window_size();  // as at the end: the scroll region reset for the screen as it is now
    output_->flush();
    write_all(fd_, output_->end_sequence());
  }
  if (raw_) tcsetattr(fd_, TCSADRAIN, &saved_);
  given_back_ = true;
}

void LinuxConsoleSession::take_back() {
  given_back_ = false;
  if (raw_) {
    set_modes_in_foreground(fd_, TCSANOW, raw_modes_);
  } else if (raw_wanted_) {
    enter_raw_mode();  // it failed before
  } else if (started_) {
    wait_for_foreground(fd_);  // drawn on, though the keys come from elsewhere
  }
  if (started_) signal_restore.armed = true;
}

bool LinuxConsoleSession::in_background() {
  const pid_t foreground = tcgetpgrp(fd_);
  return foreground > 0 && foreground != getpgrp();
}

void LinuxConsoleSession::restore_after_signal() noexcept {
  if (!signal_restore.armed.exchange(false)) return;
  const int saved_errno = errno;
  const int slot = signal_restore.current.load();
  write_all(signal_restore.fd,
            std::string_view(signal_restore.bytes[slot], signal_restore.length[slot]));
  if (signal_restore.raw) tcsetattr(signal_restore.fd, TCSANOW, &signal_restore.saved);
  errno = saved_errno;
}

}  // namespace morvik
