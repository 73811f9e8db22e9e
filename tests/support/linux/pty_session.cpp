/*
 * Runs a program on a pseudo-terminal and keeps a libvterm model of the screen it draws. The
 * constructor opens the pty, builds the model and forks. Output then passes from the master
 * through read_output and feed into libvterm, whose callbacks update the session's state and queue
 * replies for the program. No thread does this in the background: output is taken in only while a
 * call reads the master, so the waits loop over reading, testing and reaping. reap alone collects
 * the child and records its end, and the other methods ask it before they signal or report.
 */
#include "support/linux/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "keyboard/cp437.h"

extern char** environ;

namespace morvik::testing {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// After the program has ended its last output may still be on its way through the pty; the
// output counts as complete once nothing has arrived for this long.
constexpr milliseconds kQuietAfterExit{100};
// Bounds the reading after the end in wait_exit, since a process left behind by the program could
// keep writing and the quiet would never come.
constexpr milliseconds kMaxDrainAfterExit{2000};
constexpr milliseconds kTypeTimeout{5000};
// This process holds the slave open too, so the master shows no hangup when the program ends. The
// waits therefore sleep in short slices and ask waitpid in between.
constexpr milliseconds kPollSlice{20};

// Reads errno, so it must be called directly after the failing call.
[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error("PtySession: " + what + ": " + std::strerror(errno));
}

// "TERM=xterm" gives "TERM"; an entry without '=' is returned whole.
std::string name_of(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// Never below zero, because poll takes a negative timeout as no limit at all.
milliseconds remaining(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
  return std::max(left, milliseconds(0));
}

// Follows the shell's convention: exit 3 gives 3, death by SIGTERM (15) gives 143. An exit with
// status 143 looks the same.
int to_status(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return -1;
}

}  // namespace

// libvterm takes plain C functions and one user pointer, here the session itself, so the session
// must stay at its address while the terminal exists.
struct PtySession::Callbacks {
  static int bell(void* user) {
    ++static_cast<PtySession*>(user)->bell_count_;
    return 1;
  }
  static int property(VTermProp prop, VTermValue* value, void* user) {
    auto* self = static_cast<PtySession*>(user);
    switch (prop) {
      case VTERM_PROP_CURSORVISIBLE: self->cursor_visible_ = value->boolean != 0; break;
      case VTERM_PROP_CURSORSHAPE: self->cursor_shape_ = value->number; break;
      case VTERM_PROP_ALTSCREEN: self->alternate_screen_ = value->boolean != 0; break;
      default: break;
    }
    return 1;
  }
  // Answers to the program's queries and the bytes of pressed keys both arrive here. Whoever
  // caused them must take them from replies_: flush_replies for answers, press and press_char for
  // keys.
  static void output(const char* bytes, size_t size, void* user) {
    static_cast<PtySession*>(user)->replies_.append(bytes, size);
  }
  static constexpr VTermScreenCallbacks screen{
      .damage = nullptr,
      .moverect = nullptr,
      .movecursor = nullptr,
      .settermprop = &property,
      .bell = &bell,
      .resize = nullptr,
      .sb_pushline = nullptr,
      .sb_popline = nullptr,
  };
};

// The fork comes last, when the size, the saved modes and the screen model are in place. A timeout
// factor below 1 counts as 1.
PtySession::PtySession(const std::filesystem::path& folder, Options options)
    : rows_(options.rows),
      columns_(options.columns),
      timeout_factor_(std::max(1, options.timeout_factor)),
      type_when_echo_off_(options.type_when_echo_off),
      latin1_(options.latin1),
      // Redirected, the program's output does not reach the terminal: silence says nothing.
      start_once_more_when_silent_(options.start_once_more_when_silent &&
                                   !options.redirect_stdout_to_file),
      answers_(options.answers) {
  // Everything the child needs is prepared before fork, so the child only makes system calls.
  std::vector<std::string> env_strings;
  // An inherited COLUMNS or LINES could override the size of the pty. The names of extra variables
  // are dropped as well, so that an inherited value does not stand beside the new one.
  std::vector<std::string> dropped = {"TERM", "COLUMNS", "LINES"};
  for (const auto& e : options.extra_environment) dropped.push_back(name_of(e));
  for (const auto& name : options.removed_environment) dropped.push_back(name);
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::find(dropped.begin(), dropped.end(), name_of(*e)) == dropped.end()) {
      env_strings.emplace_back(*e);
    }
  }
  env_strings.push_back("TERM=" + options.term);
  // Added after the filtering, so a name that is both removed and extra is still set, with the
  // extra value.
  for (const auto& e : options.extra_environment) env_strings.push_back(e);
  std::string program = options.program.string();
  std::vector<std::string> arg_strings = {program};
  for (const auto& a : options.arguments) arg_strings.push_back(a);

  std::string folder_name = folder.string();
  std::string stdout_name = options.stdout_file.string();
  std::string stdin_name = options.stdin_file.string();
  std::string exec_failed = "PtySession: cannot run " + program + "\r\n";

  try {
    // O_NOCTTY keeps the pty from becoming the test's own controlling terminal; close-on-exec
    // keeps the master out of other programs the test starts.
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0) fail("posix_openpt");
    if (fcntl(master_, F_SETFD, FD_CLOEXEC) != 0) fail("fcntl");
    if (grantpt(master_) != 0) fail("grantpt");
    if (unlockpt(master_) != 0) fail("unlockpt");
    char slave_name[128];
    if (ptsname_r(master_, slave_name, sizeof slave_name) != 0) fail("ptsname");
    // Kept open for the whole session: modes and waiting input can be read through it even after
    // the program has ended, and the master then reports EAGAIN instead of an error when it is
    // empty.
    slave_ = open(slave_name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) fail(std::string("open ") + slave_name);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows_);
    size.ws_col = static_cast<unsigned short>(columns_);
    if (ioctl(master_, TIOCSWINSZ, &size) != 0) fail("TIOCSWINSZ");
    // Taken before the fork, while no program can have changed the modes.
    if (tcgetattr(slave_, &initial_modes_) != 0) fail("tcgetattr");
    // read_output reads until EAGAIN, and type must get control back when the input queue is full;
    // both would hang on a blocking master.
    if (fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK) != 0) fail("fcntl");

    vterm_ = vterm_new(rows_, columns_);
    if (vterm_ == nullptr) throw std::runtime_error("PtySession: vterm_new failed");
    vterm_set_utf8(vterm_, 1);
    vterm_output_set_callback(vterm_, &Callbacks::output, this);
    screen_ = vterm_obtain_screen(vterm_);
    vterm_screen_set_callbacks(screen_, &Callbacks::screen, this);
    // Without this libvterm keeps no separate alternate screen, and leaving it could not bring
    // back the main one.
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);

    // The start, kept to be made once more (start_once_more_when_silent). Everything the child
    // needs is prepared before fork, so the child only makes system calls.
    start_ = [=, master = master_, slave = slave_]() mutable -> pid_t {
      // The pointers lead into the lambda's own copies of the strings, so a second start works
      // long after the constructor's locals are gone.
      std::vector<char*> env;
      for (auto& e : env_strings) env.push_back(e.data());
      env.push_back(nullptr);
      std::vector<char*> argv;
      for (auto& a : arg_strings) argv.push_back(a.data());
      argv.push_back(nullptr);
      const pid_t pid = fork();
      // Also the way out when fork fails: the caller gets -1.
      if (pid != 0) return pid;
      // Child: a new session whose controlling terminal is the pty.
      struct sigaction dfl {};
      // Ignored signals and the signal mask survive execve, so what the test process inherited or
      // set is undone here. The signals to ignore come afterwards and win over the defaults.
      dfl.sa_handler = SIG_DFL;
      for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD, SIGTSTP, SIGTTIN, SIGTTOU,
                      SIGWINCH, SIGALRM}) {
        sigaction(sig, &dfl, nullptr);
      }
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      for (int sig : options.ignored_signals) sigaction(sig, &ignore, nullptr);
      // Soft and hard limit are equal, so an unprivileged program cannot raise them. They already
      // hold for the steps below: with 3 open files allowed, opening a redirection file fails and
      // the child ends with 127.
      for (const auto& [resource, value] : options.limits) {
        rlimit limit{value, value};
        // _exit, not exit: the child must not run the test process's exit handlers or flush its
        // copied stdio buffers.
        if (setrlimit(resource, &limit) != 0) _exit(127);
      }
      close(master);
      // A new session has no controlling terminal yet, which TIOCSCTTY requires. It also makes the
      // child's pid its process group, on which the destructor's kill of the group relies.
      if (setsid() < 0) _exit(127);
      if (ioctl(slave, TIOCSCTTY, 0) != 0) _exit(127);
      for (int fd = 0; fd < 3; ++fd) dup2(slave, fd);
      if (slave > 2) close(slave);
      if (chdir(folder_name.c_str()) != 0) {
        static const char msg[] = "PtySession: cannot enter the folder\r\n";
        (void)!write(2, msg, sizeof msg - 1);
        _exit(127);
      }
      // Opened after chdir, so relative names are looked up in the folder.
      if (options.redirect_stdout_to_file) {
        int fd = open(stdout_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, 1) < 0) _exit(127);
        close(fd);
      }
      if (options.redirect_stdin_from_file) {
        int fd = open(stdin_name.c_str(), O_RDONLY);
        if (fd < 0 || dup2(fd, 0) < 0) _exit(127);
        close(fd);
      }
      // Returns only on failure. No PATH search is made. The message below counts as output, so
      // such a start is not made once more.
      execve(program.c_str(), argv.data(), env.data());
      (void)!write(2, exec_failed.data(), exec_failed.size());
      _exit(127);
    };
    pid_ = start_();
    if (pid_ < 0) fail("fork");
  } catch (...) {
    // A constructor that throws gets no destructor call, so what was opened so far is released
    // here.
    if (vterm_ != nullptr) vterm_free(vterm_);
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
    throw;
  }
}

PtySession::~PtySession() {
  if (!reap(false)) {
    // The child leads its own process group; end it together with anything it started.
    kill(-pid_, SIGKILL);
    // Needed when the child has not yet reached setsid: its own group does not exist then, and the
    // kill above finds nothing.
    kill(pid_, SIGKILL);
    reap(true);
  }
  vterm_free(vterm_);
  close(slave_);
  close(master_);
}

void PtySession::feed(const char* bytes, std::size_t size) {
  // Kept as received, before any conversion. reap takes an empty raw_output_ as a sign that the
  // program wrote nothing.
  raw_output_.append(bytes, size);
  if (latin1_) {
    // The screen model reads UTF-8: each Latin-1 byte from 0x80 up is code point U+0080 to U+00FF.
    std::string utf8;
    for (std::size_t i = 0; i < size; ++i) {
      const auto byte = static_cast<unsigned char>(bytes[i]);
      if (byte < 0x80) {
        utf8 += static_cast<char>(byte);
      } else {
        // Byte 0xE9 becomes 0xC3 0xA9: the top two bits go into the first byte, the low six into
        // the second.
        utf8 += static_cast<char>(0xC0 | (byte >> 6));
        utf8 += static_cast<char>(0x80 | (byte & 0x3F));
      }
    }
    vterm_input_write(vterm_, utf8.data(), utf8.size());
  } else {
    vterm_input_write(vterm_, bytes, size);
  }
  flush_replies();
}

// Held answers move to held_answers_ until release_answers sends them, and with never they are
// discarded. Both leave replies_ empty, so the loop writes only in the remaining mode.
void PtySession::flush_replies() {
  if (answers_ == Options::Answers::held) held_answers_ += std::exchange(replies_, std::string());
  if (answers_ == Options::Answers::never) replies_.clear();
  while (!replies_.empty()) {
    ssize_t n = write(master_, replies_.data(), replies_.size());
    if (n <= 0) break;  // the pty is full; the rest goes with the next read
    replies_.erase(0, static_cast<std::size_t>(n));
  }
}

// Waits up to the given time for the first bytes, then takes all that is there. The result tells
// whether anything arrived, which the callers use to detect quiet.
bool PtySession::read_output(milliseconds wait) {
  pollfd p{master_, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) return false;
  bool any = false;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) {
      feed(buffer, static_cast<std::size_t>(n));
      any = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;  // EAGAIN: nothing more now
  }
  return any;
}

void PtySession::pump() { read_output(milliseconds(0)); }

// The held text is emptied first, so answers that come in while type reads output gather for the
// next release.
void PtySession::release_answers() { type(std::exchange(held_answers_, std::string())); }

// True once the child has been collected. From then on its pid may belong to another process, so
// nothing may signal it. False also follows a second start, and the waits simply go on with their
// old deadline.
bool PtySession::reap(bool block) const {
  if (reaped_) return true;
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == pid_) {
    status_ = to_status(status);
    reaped_ = true;
    int waiting = 0;
    // Output may sit unread in the pty, so an empty raw_output_ is not enough: FIONREAD must
    // report 0 bytes as well.
    if (start_once_more_when_silent_ && !started_again_ && status_ != 0 && raw_output_.empty() &&
        ioctl(master_, FIONREAD, &waiting) == 0 && waiting == 0) {
      std::fprintf(stderr,
                   "PtySession: the program ended with status %d before writing anything; "
                   "starting it once more\n",
                   status_);
      // Set before the start, so there is one further try at most. If its fork fails, the first
      // status stands.
      started_again_ = true;
      const pid_t again = start_();
      if (again > 0) {
        pid_ = again;
        reaped_ = false;
        status_ = -1;
      }
    }
  } else if (r < 0) {
    reaped_ = true;  // not our child any more (cannot happen unless someone else reaped it)
  }
  return reaped_;
}

bool PtySession::exited() const { return reap(false); }

int PtySession::exit_status() const { return reap(false) ? status_ : -1; }

// One deadline covers both the wait for the echo to go off and the writing. If the echo is still
// on when it passes, the bytes are typed all the same.
void PtySession::type(std::string_view bytes) {
  auto deadline = Clock::now() + scaled(kTypeTimeout);
  if (type_when_echo_off_) {
    while ((slave_modes().c_lflag & ECHO) != 0 && !exited() && Clock::now() < deadline) {
      read_output(kPollSlice);
    }
  }
  while (!bytes.empty()) {
    ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) fail("write to the pty");
    if (Clock::now() >= deadline) {
      throw std::runtime_error("PtySession: the program does not take the typed input");
    }
    // The input queue is full: keep the program's output flowing while it catches up.
    pollfd p{master_, POLLIN | POLLOUT, 0};
    poll(&p, 1, static_cast<int>(kPollSlice.count()));
    if (p.revents & POLLIN) read_output(milliseconds(0));
  }
  read_output(milliseconds(0));
}

// The bytes depend on modes the program has set: the left arrow is ESC [ D, but ESC O D after ESC
// [?1h. The output that sets the mode must therefore have been read before the key is pressed.
void PtySession::press(VTermKey key, VTermModifier modifiers) {
  vterm_keyboard_key(vterm_, key, modifiers);
  type(std::exchange(replies_, std::string()));
}

void PtySession::press_char(uint32_t character, VTermModifier modifiers) {
  vterm_keyboard_unichar(vterm_, character, modifiers);
  type(std::exchange(replies_, std::string()));
}

// The condition is tested before the clock, so a timeout of 0 still gives one reading and one
// test.
bool PtySession::wait_until(const std::function<bool(const PtySession&)>& pred,
                            milliseconds timeout) {
  auto deadline = Clock::now() + scaled(timeout);
  for (;;) {
    read_output(milliseconds(0));
    if (pred(*this)) return true;
    if (exited()) {
      // The screen changes only by the output still under way.
      if (!read_output(std::min(scaled(kQuietAfterExit), remaining(deadline)))) return pred(*this);
      continue;
    }
    if (Clock::now() >= deadline) return false;
    read_output(std::min(kPollSlice, remaining(deadline)));
  }
}

// Searches the rows joined at full width, so text that wraps at a row's end is found whole. Text
// that has scrolled away is not.
bool PtySession::wait_for_text(std::string_view text, milliseconds timeout) {
  return wait_until([text](
                        const PtySession& s) { return s.text().find(text) != std::string::npos; },
                    timeout);
}

// Returns -1 on timeout and leaves the program running. Output is read during the wait because a
// program blocked on a full pty would never end.
int PtySession::wait_exit(milliseconds timeout) {
  auto deadline = Clock::now() + scaled(timeout);
  for (;;) {
    read_output(milliseconds(0));
    if (reap(false)) break;
    if (Clock::now() >= deadline) return -1;
    read_output(std::min(kPollSlice, remaining(deadline)));
  }
  // Reads on until one quiet interval or the upper bound, so that the screen holds the last output
  // when the caller looks at it.
  auto drain_end = Clock::now() + scaled(kMaxDrainAfterExit);
  while (Clock::now() < drain_end && read_output(scaled(kQuietAfterExit))) {
  }
  return status_;
}

// Asks reap first, so a collected pid is not signalled. The signal goes to the program alone, not
// to its group.
void PtySession::send_signal(int sig) {
  if (!reap(false)) kill(pid_, sig);
}

std::string PtySession::row(int row) const { return row_text(row, true); }

// Rows count from 1 here and from 0 in libvterm. Trimming also removes trailing spaces the program
// itself wrote.
std::string PtySession::row_text(int row, bool trim) const {
  if (row < 1 || row > rows_) throw std::out_of_range("PtySession::row " + std::to_string(row));
  std::string text;
  for (int col = 0; col < columns_; ++col) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, col}, &cell);
    if (cell.chars[0] == static_cast<uint32_t>(-1)) continue;  // right half of a wide character
    // A cell never written reads as a space, so later text keeps its column.
    if (cell.chars[0] == 0) {
      text += ' ';
      continue;
    }
    // Combining characters share the cell of their base character and follow it in chars.
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
      cp437::append_utf8(text, cell.chars[i]);
    }
  }
  while (trim && !text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::vector<std::string> PtySession::rows() const {
  std::vector<std::string> all;
  for (int r = 1; r <= rows_; ++r) all.push_back(row(r));
  return all;
}

// With one-byte, single-width characters, row 3 column 5 of an 80-column screen is at offset 2 *
// 80 + 4 = 164.
std::string PtySession::text() const {
  std::string all;
  for (int r = 1; r <= rows_; ++r) all += row_text(r, false);
  return all;
}

std::string PtySession::screen_dump() const {
  std::string dump;
  for (int r = 1; r <= rows_; ++r) {
    std::string number = std::to_string(r);
    dump += std::string(3 - std::min<std::size_t>(3, number.size()), ' ') + number + "|" + row(r) +
            "\n";
  }
  auto [cr, cc] = cursor();
  dump += "cursor " + std::to_string(cr) + "," + std::to_string(cc) +
          (cursor_visible_ ? " visible" : " hidden") + "\n";
  return dump;
}

std::pair<int, int> PtySession::cursor() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
  return {pos.row + 1, pos.col + 1};
}

namespace {
// Without the check, a position off the screen would read as an empty cell, and a test for missing
// bold or reverse would pass wrongly.
VTermScreenCell cell_at(VTermScreen* screen, int rows, int columns, int row, int col) {
  if (row < 1 || row > rows || col < 1 || col > columns) {
    throw std::out_of_range("PtySession: no cell " + std::to_string(row) + "," +
                            std::to_string(col));
  }
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen, VTermPos{row - 1, col - 1}, &cell);
  return cell;
}
}  // namespace

bool PtySession::reverse_at(int row, int col) const {
  return cell_at(screen_, rows_, columns_, row, col).attrs.reverse != 0;
}

bool PtySession::bold_at(int row, int col) const {
  return cell_at(screen_, rows_, columns_, row, col).attrs.bold != 0;
}

void PtySession::resize(int rows, int columns) {
  // The screen model first, so the program's answer to the change is drawn at the new size.
  vterm_set_size(vterm_, rows, columns);
  rows_ = rows;
  columns_ = columns;
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  // The kernel sends SIGWINCH to the terminal's foreground process group when the size changes.
  if (ioctl(master_, TIOCSWINSZ, &size) != 0) fail("TIOCSWINSZ");
}

// Counts typed bytes the program has not read. In canonical mode an unfinished line does not count
// yet.
int PtySession::input_waiting() const {
  int bytes = 0;
  if (ioctl(slave_, FIONREAD, &bytes) != 0) return 0;
  return bytes;
}

// Writes through the slave, as another process on the same terminal would. The bytes come back
// through the master and join the program's output, in raw_output_ too.
void PtySession::write_to_terminal(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(slave_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("write to the terminal");
    bytes.remove_prefix(static_cast<std::size_t>(n));
    read_output(milliseconds(0));
  }
  while (read_output(milliseconds(20))) {
  }
}

termios PtySession::slave_modes() const {
  termios modes{};
  if (tcgetattr(slave_, &modes) != 0) fail("tcgetattr");
  return modes;
}

}  // namespace morvik::testing
