// End-to-end test harness: runs a program on a pseudo-terminal and keeps a model of the
// terminal's screen (libvterm), so a test can type keys and read back rows, the cursor, cell
// attributes, bells and the terminal modes the program left behind.
//
// Every wait has a timeout, so a program that stops responding fails the test instead of
// hanging it. The child is killed and reaped when the session goes away.
#pragma once

#include <sys/types.h>
#include <termios.h>
#include <vterm_keycodes.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace morvik::testing {

class PtySession {
 public:
  struct Options {
    int rows = 25;
    int columns = 80;
    std::string term = "xterm-256color";
    // "NAME=value" entries added to the environment (replacing an inherited NAME).
    std::vector<std::string> extra_environment;
    // Names removed from the inherited environment.
    std::vector<std::string> removed_environment;
    std::filesystem::path program = MORVIK_BINARY;
    std::vector<std::string> arguments;
    bool redirect_stdout_to_file = false;
    std::filesystem::path stdout_file;  // created or truncated; relative to the test's folder
    bool redirect_stdin_from_file = false;
    std::filesystem::path stdin_file;
    // Resource limits of the program (soft and hard), such as {RLIMIT_AS, 32 << 20}.
    std::vector<std::pair<int, unsigned long>> limits;
    // Signals the program inherits as ignored, as from nohup or trap '' HUP.
    std::vector<int> ignored_signals;
    // Every timeout of the session (the waits, typing, the quiet time after the end) is this
    // many times as long, for a program that starts and draws slowly (one run under Wine).
    int timeout_factor = 1;
    // Typing first waits (at most the typing timeout) until the terminal's echo is off, for a
    // program whose console turns the terminal's raw mode on and off while it runs (Wine's
    // does, between its reads): bytes typed in between would be echoed by the terminal itself.
    bool type_when_echo_off = false;
    // The modelled terminal shows Latin-1, not UTF-8: each byte the program writes is one
    // character. The screen is read back as UTF-8 as ever; raw_output() keeps the bytes.
    bool latin1 = false;
    // How the modelled terminal answers the program's queries (where the cursor is, ...): at
    // once; held until release_answers(); or never, as a terminal that does not know them.
    enum class Answers { at_once, held, never };
    Answers answers = Answers::at_once;
    // Under Wine a start sometimes fails before the program runs at all: the loader ends
    // with a failing status having written nothing. A run that ends in failure with not one
    // byte written to the terminal is such a start (the tool always draws or reports first);
    // it is made once more, and said on standard error.
    bool start_once_more_when_silent = false;
  };

  // Starts options.program in folder with the pty as its controlling terminal and as standard
  // input, output and error (apart from the redirections asked for). COLUMNS and LINES are
  // removed from the inherited environment so the program takes its size from the pty.
  PtySession(const std::filesystem::path& folder, Options options);
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Writes bytes to the pty as a terminal sends them for key presses (e.g. "\r" for Enter,
  // "\x1b[C" for Right). Keeps reading the program's output meanwhile; throws if the bytes
  // cannot be written within a few seconds.
  void type(std::string_view bytes);

  // Presses a key as the modelled terminal sends it in its current modes (so an arrow key
  // follows the cursor-key mode the program has set), e.g. press(VTERM_KEY_LEFT) or
  // press(VTERM_KEY_RIGHT, VTERM_MOD_CTRL); press_char('c', VTERM_MOD_CTRL) sends Ctrl+C.
  void press(VTermKey key, VTermModifier modifiers = VTERM_MOD_NONE);
  void press_char(uint32_t character, VTermModifier modifiers = VTERM_MOD_NONE);

  // Reads the program's output into the screen until pred holds or the timeout passes, and
  // returns pred's last value. Returns early (with pred's value) once the program has ended
  // and all its output has been read, since the screen can no longer change.
  bool wait_until(const std::function<bool(const PtySession&)>& pred,
                  std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Waits until text appears on the screen as text() reads it: within a row, or running on
  // from the end of one row into the next, as a line the terminal wrapped does (blanks count,
  // so a prompt such as "? " can be waited for).
  bool wait_for_text(std::string_view text,
                     std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Reads whatever output is pending now, without waiting.
  void pump();
  // With Answers::held: whether an answer to a query is held, and sending what is held.
  bool answer_held() const { return !held_answers_.empty(); }
  void release_answers();
  // Writes bytes to the terminal as another program on it would (the shell after the run),
  // and reads them into the screen.
  void write_to_terminal(std::string_view bytes);

  int screen_rows() const { return rows_; }
  int screen_columns() const { return columns_; }
  // Row 1 is the top; the row's text as UTF-8 with trailing blanks removed.
  std::string row(int row) const;
  std::vector<std::string> rows() const;
  // The whole screen as one string: the rows side by side at full width, blanks and all, so a
  // message that the terminal wrapped onto the next rows (one naming a long path, say) reads
  // on unbroken, wherever the row ends fall.
  std::string text() const;
  // The whole screen, one numbered line per row, for failure messages.
  std::string screen_dump() const;
  // 1-based row and column of the cursor.
  std::pair<int, int> cursor() const;
  bool cursor_visible() const { return cursor_visible_; }
  // A VTERM_PROP_CURSORSHAPE_* value (1 block, 2 underline, 3 bar).
  int cursor_shape() const { return cursor_shape_; }
  bool alternate_screen() const { return alternate_screen_; }
  int bell_count() const { return bell_count_; }
  // 1-based cell position.
  bool reverse_at(int row, int col) const;
  bool bold_at(int row, int col) const;
  // Every byte the program wrote to the pty.
  const std::string& raw_output() const { return raw_output_; }

  // Waits for the program to end, reading its output meanwhile. Returns the exit status, or
  // 128 + signal number, or -1 if it is still running at the timeout.
  int wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  bool exited() const;
  // The status once exited, else -1.
  int exit_status() const;
  void send_signal(int sig);
  pid_t pid() const { return pid_; }
  // A timeout as this session counts it (Options::timeout_factor), for a helper's own deadline.
  std::chrono::milliseconds scaled(std::chrono::milliseconds timeout) const {
    return timeout * timeout_factor_;
  }

  // Changes the window size: the pty's size (the program gets SIGWINCH) and the screen model.
  void resize(int rows, int columns);

  // The terminal modes of the pty now, and as they were before the program started; a test
  // compares them to check that the program restored what it changed.
  termios slave_modes() const;
  // Bytes typed that the terminal holds for the program and the program has not read yet.
  int input_waiting() const;
  const termios& initial_modes() const { return initial_modes_; }

 private:
  // Reads available output for at most `wait` (0: no waiting); true if any byte arrived.
  bool read_output(std::chrono::milliseconds wait);
  std::string row_text(int row, bool trim) const;
  void feed(const char* bytes, std::size_t size);
  void flush_replies();
  bool reap(bool block) const;

  struct Callbacks;  // the screen model's callbacks
  friend struct Callbacks;

  int rows_;
  int columns_;
  int timeout_factor_;
  bool type_when_echo_off_;
  bool latin1_;
  int master_ = -1;
  int slave_ = -1;  // held open so the modes survive the program's end and output is never lost
  mutable pid_t pid_ = -1;
  std::function<pid_t()> start_;  // forks the program on the pty; the child never returns
  bool start_once_more_when_silent_ = false;
  mutable bool started_again_ = false;
  mutable bool reaped_ = false;
  mutable int status_ = -1;
  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
  termios initial_modes_{};
  std::string raw_output_;
  std::string replies_;  // answers of the screen model to the program's queries
  Options::Answers answers_;
  std::string held_answers_;
  bool cursor_visible_ = true;
  int cursor_shape_ = 1;
  bool alternate_screen_ = false;
  int bell_count_ = 0;
};

}  // namespace morvik::testing
