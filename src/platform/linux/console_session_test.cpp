#include "platform/linux/console_session.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <cstdlib>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace morvik {
namespace {

// A pseudo-terminal whose slave side is the terminal under test.
class Pty {
 public:
  Pty(int rows, int columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) master = slave = -1;
  }
  ~Pty() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  // Everything the terminal under test wrote so far.
  std::string output() {
    std::string out;
    char buffer[4096];
    pollfd p{master, POLLIN, 0};
    while (poll(&p, 1, 50) > 0) {
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }
  int master = -1;
  int slave = -1;
};

termios modes(int fd) {
  termios t{};
  tcgetattr(fd, &t);
  return t;
}

bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         a.c_cflag == b.c_cflag;
}

TEST(Terminal, SizeComesFromTheTerminal) {
  Pty pty(30, 100);
  ASSERT_GE(pty.slave, 0);
  LinuxConsoleSession terminal(pty.slave);
  EXPECT_EQ(terminal.columns(), 100);
  EXPECT_EQ(terminal.rows(), 30);
}

// Sets or (with null) removes an environment variable for one test's while.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

struct UnsizedCase {
  const char* name;
  const char* term;
  const char* lines;
  const char* columns;
  int rows;  // the size taken
  int cols;
  bool asks;  // whether the terminal is asked where the cursor goes
  friend void PrintTo(const UnsizedCase& c, std::ostream* os) { *os << c.name; }
};

class UnsizedTerminal : public ::testing::TestWithParam<UnsizedCase> {};

// A terminal that reports 0 by 0 and does not answer the cursor report: LINES and COLUMNS,
// else the entry's lines and cols, else 80 by 25. The question is only asked where neither
// variable gives the size and the entry can ask, and the modes are as before afterwards.
TEST_P(UnsizedTerminal, TakesItsSizeFromTheEnvironmentOrTheEntry) {
  const UnsizedCase& c = GetParam();
  ScopedEnv term("TERM", c.term);
  ScopedEnv lines("LINES", c.lines);
  ScopedEnv columns("COLUMNS", c.columns);
  Pty unsized(0, 0);
  ASSERT_GE(unsized.slave, 0);
  const termios before = modes(unsized.slave);
  LinuxConsoleSession terminal(unsized.slave);
  EXPECT_EQ(terminal.rows(), c.rows);
  EXPECT_EQ(terminal.columns(), c.cols);
  EXPECT_TRUE(same_modes(modes(unsized.slave), before));
  const std::string written = unsized.output();
  if (c.asks) {
    EXPECT_NE(written.find("\x1b[999;999H\x1b[6n"), std::string::npos) << written;
  } else {
    EXPECT_EQ(written, "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Size, UnsizedTerminal,
    ::testing::Values(
        UnsizedCase{"LinesAndColumns", "xterm-256color", "40", "100", 40, 100, false},
        UnsizedCase{"ColumnsFromTheEntry", "xterm-256color", "40", nullptr, 40, 80, true},
        UnsizedCase{"BadVariablesAreNone", "xterm-256color", "40x", "-3", 24, 80, true},
        UnsizedCase{"EntrySize", "xterm-256color", nullptr, nullptr, 24, 80, true},
        UnsizedCase{"EntryThatCannotAsk", "vt52", nullptr, nullptr, 24, 80, false},
        UnsizedCase{"OneRowIsTwo", "vt52", "1", "30", 2, 30, false},
        UnsizedCase{"EntryWithoutASize", "linux", nullptr, nullptr, 25, 80, true},
        // Terminfo's vt100 entry, which gives 24 lines.
        UnsizedCase{"UnknownTerminal", "no-such-terminal-xyz", nullptr, nullptr, 24, 80, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Terminal, NotATerminalHasTheDefaultSize) {
  ScopedEnv term("TERM", "dumb");
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    LinuxConsoleSession not_a_terminal(fds[1]);
    EXPECT_EQ(not_a_terminal.columns(), 80);
    EXPECT_EQ(not_a_terminal.rows(), 25);
  }
  close(fds[0]);
  close(fds[1]);
}

// The terminal's answer to where the cursor went gives the size; what was typed around the
// answer is kept for the keyboard, and the cursor is put back where it was.
TEST(Terminal, AsksAnUnsizedTerminalWhereTheCursorGoes) {
  ScopedEnv term("TERM", "xterm-256color");
  ScopedEnv lines("LINES", nullptr);
  ScopedEnv columns("COLUMNS", nullptr);
  struct Case {
    std::vector<std::string> replies;  // written one after another
    std::string typed;
  };
  const std::vector<Case> cases = {
      {{"\x1b[40;100R"}, ""},
      {{"ab\x1b", "[40;1", "00R\x1b[A"}, "ab\x1b[A"},
      // Ctrl+S reaches the keyboard (no flow control meanwhile).
      {{"\x1b[A\x13\x1b[40;100Rz"}, "\x1b[A\x13z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Pty unsized(0, 0);
    ASSERT_GE(unsized.slave, 0);
    const termios before = modes(unsized.slave);
    std::string asked;
    std::thread answering([&] {
      while (asked.find("\x1b[6n") == std::string::npos) {
        pollfd p{unsized.master, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) return;
        char buffer[256];
        ssize_t n = read(unsized.master, buffer, sizeof buffer);
        if (n <= 0) return;
        asked.append(buffer, static_cast<std::size_t>(n));
      }
      for (const std::string& reply : c.replies) {
        ASSERT_EQ(write(unsized.master, reply.data(), reply.size()),
                  static_cast<ssize_t>(reply.size()));
        usleep(20000);
      }
    });
    LinuxConsoleSession terminal(unsized.slave);
    answering.join();
    EXPECT_EQ(asked,
              "\x1b"
              "7\x1b[999;999H\x1b[6n\x1b"
              "8");
    EXPECT_EQ(terminal.rows(), 40);
    EXPECT_EQ(terminal.columns(), 100);
    EXPECT_EQ(terminal.take_typed_ahead(), c.typed);
    EXPECT_EQ(terminal.take_typed_ahead(), "");
    EXPECT_TRUE(same_modes(modes(unsized.slave), before));
  }
}

TEST(Terminal, RawModeAndRestore) {
  setenv("TERM", "xterm-256color", 1);
  Pty pty(25, 80);
  const termios before = modes(pty.slave);
  {
    LinuxConsoleSession terminal(pty.slave);
    terminal.start();
    terminal.enter_raw_mode();
    const termios raw = modes(pty.slave);
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_iflag & (IXON | ICRNL), 0u);
    EXPECT_EQ(raw.c_oflag, before.c_oflag);  // output processing untouched
    EXPECT_EQ(raw.c_cc[VMIN], 1);
    const std::string setup = pty.output();
    EXPECT_NE(setup.find("\x1b[?7l"), std::string::npos);  // no automatic wrap while drawing
    EXPECT_NE(setup.find("\x1b[r"), std::string::npos);    // the whole screen scrolls

    terminal.painter().glyph(130);
    terminal.painter().flush();
    EXPECT_EQ(pty.output(), "\xC3\xA9");

    terminal.restore();
    EXPECT_TRUE(same_modes(modes(pty.slave), before));
    const std::string end = pty.output();
    EXPECT_EQ(end, terminal.painter().end_sequence());
    EXPECT_NE(end.find("\x1b"
                       "7\x1b[r\x1b"
                       "8"),
              std::string::npos)
        << "the whole screen scrolls again, the cursor kept";
    EXPECT_NE(end.find("\x1b[?25h"), std::string::npos);  // the cursor shown
    EXPECT_NE(end.find("\x1b[?7h"), std::string::npos);   // wrapping again
    terminal.restore();                                   // a second restore does nothing
    EXPECT_EQ(pty.output(), "");
  }
  EXPECT_EQ(pty.output(), "");  // nor does the destructor after it
}

TEST(Terminal, RestoreAfterSignal) {
  setenv("TERM", "vt100", 1);
  Pty pty(25, 80);
  const termios before = modes(pty.slave);
  LinuxConsoleSession terminal(pty.slave);
  terminal.start();
  terminal.enter_raw_mode();
  pty.output();
  LinuxConsoleSession::restore_after_signal();
  EXPECT_TRUE(same_modes(modes(pty.slave), before));
  EXPECT_EQ(pty.output(), terminal.painter().end_sequence());
  LinuxConsoleSession::restore_after_signal();  // only once
  EXPECT_EQ(pty.output(), "");
}

void set_size(int fd, int rows, int columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ASSERT_EQ(ioctl(fd, TIOCSWINSZ, &size), 0);
}

TEST(Terminal, NewWindowSizeIsTakenAndTheEndCoversTheWholeNewScreen) {
  setenv("TERM", "xterm-256color", 1);
  Pty pty(25, 80);
  LinuxConsoleSession terminal(pty.slave);
  terminal.start();
  pty.output();
  EXPECT_FALSE(terminal.take_window_size()) << "nothing changed";

  set_size(pty.master, 40, 120);
  EXPECT_TRUE(terminal.take_window_size());
  EXPECT_EQ(terminal.rows(), 40);
  EXPECT_EQ(terminal.columns(), 120);
  terminal.painter().scroll_up(1, 39);
  terminal.painter().flush();
  EXPECT_NE(pty.output().find("\x1b[1;39r"), std::string::npos) << "the region is set anew";
  terminal.painter().begin();
  terminal.painter().flush();
  EXPECT_NE(pty.output().find("\x1b[r"), std::string::npos);
  terminal.restore();
  const std::string end = pty.output();
  EXPECT_NE(end.find("\x1b[r"), std::string::npos) << end;
  EXPECT_EQ(end.find("\x1b[1;40r"), std::string::npos) << end;
}

TEST(Terminal, RestoreAfterSignalCoversTheWholeScreen) {
  setenv("TERM", "vt100", 1);
  Pty pty(25, 80);
  LinuxConsoleSession terminal(pty.slave);
  terminal.start();
  set_size(pty.master, 30, 90);
  ASSERT_TRUE(terminal.take_window_size());
  pty.output();
  LinuxConsoleSession::restore_after_signal();
  const std::string end = pty.output();
  EXPECT_NE(end.find("\x1b[r"), std::string::npos) << end;
}

// TERM=vt52: only what its entry holds, so not one ANSI sequence from the start to the end;
// the screen is still cleared and drawn on by its own cursor addressing.
TEST(Terminal, Vt52GetsOnlyItsOwnSequences) {
  setenv("TERM", "vt52", 1);
  Pty pty(24, 80);
  LinuxConsoleSession terminal(pty.slave);
  ASSERT_TRUE(terminal.full_screen());
  EXPECT_FALSE(terminal.painter().can_scroll_up());
  terminal.start();
  terminal.enter_raw_mode();
  TerminalPainter& painter = terminal.painter();
  painter.erase_all();
  painter.move(3, 5);
  painter.reverse(true);
  painter.glyph('A');
  painter.reverse(false);
  painter.cursor_shape(CursorShape::insert);
  painter.cursor_visible(false);
  painter.cursor_visible(true);
  painter.erase_row(4);
  painter.bell();
  painter.flush();
  terminal.restore();
  const std::string written = pty.output();
  EXPECT_EQ(written, "\x1b>\x1bH\x1bJ\x1bY\"$A\x1bY# \x1bK\a");
  EXPECT_EQ(written.find("\x1b["), std::string::npos);
}

TEST(Terminal, EntriesWithoutCursorAddressingOrClearAreNotFullScreen) {
  EXPECT_FALSE(TerminalCapabilities::from_terminfo("dumb", -1).full_screen);
  EXPECT_TRUE(TerminalCapabilities::from_terminfo("xterm-256color", -1).full_screen);
  EXPECT_TRUE(TerminalCapabilities::from_terminfo("linux", -1).full_screen);
  EXPECT_TRUE(TerminalCapabilities::from_terminfo("vt100", -1).full_screen);
  // A terminal the database does not know is drawn on with the VT100 forms.
  EXPECT_TRUE(TerminalCapabilities::from_terminfo("no-such-terminal-xyz", -1).full_screen);
  setenv("TERM", "dumb", 1);
  Pty pty(25, 80);
  EXPECT_FALSE(LinuxConsoleSession(pty.slave).full_screen());
}

// The capabilities as fields, to compare two sets whole.
std::vector<std::string> fields(const TerminalCapabilities& c) {
  std::vector<std::string> all = {c.cursor_address,
                                  c.clear_screen,
                                  c.clear_to_eol,
                                  c.scroll_region,
                                  c.scroll_forward,
                                  c.attributes_off,
                                  c.reverse_on,
                                  c.cursor_hidden,
                                  c.cursor_normal,
                                  c.bell,
                                  c.wrap_off,
                                  c.wrap_on,
                                  c.keypad_local,
                                  c.save_cursor,
                                  c.restore_cursor,
                                  c.cursor_style,
                                  c.cursor_style_reset,
                                  c.cursor_overwrite,
                                  c.cursor_insert,
                                  c.cursor_report_request,
                                  c.cursor_report,
                                  std::to_string(c.lines),
                                  std::to_string(c.columns),
                                  std::to_string(c.full_screen)};
  for (const EntryKey& key : c.keys) {
    all.push_back(key.bytes + "=" + std::to_string(key.key.character) + "/" +
                  std::to_string(key.key.scan));
  }
  return all;
}

// For a terminal the database does not know, and with no TERM at all, the tool takes
// terminfo's own vt100 entry, word for word: no cursor hiding and no cursor shapes, which a
// VT100 does not have, and its keys.
TEST(Terminal, UnknownTerminalIsTerminfosVt100) {
  const TerminalCapabilities vt100 = TerminalCapabilities::from_terminfo("vt100", -1);
  EXPECT_EQ(fields(TerminalCapabilities::vt100()), fields(vt100));
  EXPECT_EQ(fields(TerminalCapabilities::from_terminfo("no-such-terminal-xyz", -1)), fields(vt100));
  EXPECT_EQ(fields(TerminalCapabilities::from_terminfo(nullptr, -1)), fields(vt100));
  EXPECT_TRUE(vt100.cursor_hidden.empty());
  EXPECT_TRUE(vt100.cursor_style.empty());
  EXPECT_FALSE(vt100.keys.empty());

  ScopedEnv term("TERM", "no-such-terminal-xyz");
  Pty pty(24, 80);
  LinuxConsoleSession terminal(pty.slave);
  terminal.start();
  terminal.painter().cursor_shape(CursorShape::insert);
  terminal.painter().cursor_visible(false);
  terminal.painter().cursor_visible(true);
  terminal.painter().flush();
  terminal.restore();
  EXPECT_EQ(pty.output(),
            "\x1b[m\x0f\x1b[?7l\x1b[?1l\x1b>\x1b[r"
            "\x1b"
            "7\x1b[r\x1b"
            "8\x1b[m\x0f\x1b[?7h");
}

// Giving the terminal back for a stop is the end's restore; taking it again sets raw mode
// again, also over modes another program set meanwhile, and the real end still restores.
TEST(Terminal, GiveBackAndTakeBackForAStop) {
  setenv("TERM", "xterm-256color", 1);
  Pty pty(25, 80);
  const termios before = modes(pty.slave);
  LinuxConsoleSession terminal(pty.slave);
  terminal.start();
  terminal.enter_raw_mode();
  const termios raw = modes(pty.slave);
  pty.output();

  terminal.give_back();
  EXPECT_TRUE(same_modes(modes(pty.slave), before));
  EXPECT_EQ(pty.output(), terminal.painter().end_sequence());
  terminal.give_back();  // already given back
  EXPECT_EQ(pty.output(), "");
  LinuxConsoleSession::restore_after_signal();  // nothing to restore while given back
  EXPECT_EQ(pty.output(), "");

  terminal.take_back();
  EXPECT_TRUE(same_modes(modes(pty.slave), raw));

  // A SIGSTOP gives nothing back; a shell may set its own modes before the continue.
  termios cooked = before;
  cooked.c_lflag |= ECHO | ICANON;
  tcsetattr(pty.slave, TCSANOW, &cooked);
  terminal.take_back();
  EXPECT_TRUE(same_modes(modes(pty.slave), raw));

  LinuxConsoleSession::restore_after_signal();  // armed again
  EXPECT_TRUE(same_modes(modes(pty.slave), before));
  EXPECT_EQ(pty.output(), terminal.painter().end_sequence());
  terminal.restore();
}

TEST(Terminal, UnknownTerminalStillDraws) {
  setenv("TERM", "no-such-terminal-xyz", 1);
  Pty pty(25, 80);
  LinuxConsoleSession terminal(pty.slave);
  terminal.painter().move(3, 4);
  terminal.painter().reverse(true);
  terminal.painter().flush();
  EXPECT_EQ(pty.output(), "\x1b[3;4H\x1b[7m");
}

}  // namespace
}  // namespace morvik
