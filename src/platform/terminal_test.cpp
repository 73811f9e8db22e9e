#include "platform/terminal.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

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
  Terminal terminal(pty.slave);
  EXPECT_EQ(terminal.columns(), 100);
  EXPECT_EQ(terminal.rows(), 30);
}

TEST(Terminal, SizeFallsBackTo80By25) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    Terminal not_a_terminal(fds[1]);
    EXPECT_EQ(not_a_terminal.columns(), 80);
    EXPECT_EQ(not_a_terminal.rows(), 25);
  }
  close(fds[0]);
  close(fds[1]);
  Pty unsized(0, 0);
  Terminal terminal(unsized.slave);
  EXPECT_EQ(terminal.columns(), 80);
  EXPECT_EQ(terminal.rows(), 25);
}

TEST(Terminal, RawModeAndRestore) {
  setenv("TERM", "xterm-256color", 1);
  Pty pty(25, 80);
  const termios before = modes(pty.slave);
  {
    Terminal terminal(pty.slave);
    terminal.start();
    terminal.enter_raw_mode();
    const termios raw = modes(pty.slave);
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_iflag & (IXON | ICRNL), 0u);
    EXPECT_EQ(raw.c_oflag, before.c_oflag);  // output processing untouched
    EXPECT_EQ(raw.c_cc[VMIN], 1);
    const std::string setup = pty.output();
    EXPECT_NE(setup.find("\x1b[?7l"), std::string::npos);  // no automatic wrap while drawing
    EXPECT_NE(setup.find("\x1b[1;25r"), std::string::npos);

    terminal.painter().glyph(130);
    terminal.painter().flush();
    EXPECT_EQ(pty.output(), "\xC3\xA9");

    terminal.restore();
    EXPECT_TRUE(same_modes(modes(pty.slave), before));
    const std::string end = pty.output();
    EXPECT_EQ(end, terminal.painter().end_sequence());
    EXPECT_NE(end.find("\x1b[1;25r"), std::string::npos);  // the whole screen scrolls again
    EXPECT_NE(end.find("\x1b[?25h"), std::string::npos);   // the cursor shown
    EXPECT_NE(end.find("\x1b[?7h"), std::string::npos);    // wrapping again
    terminal.restore();  // a second restore does nothing
    EXPECT_EQ(pty.output(), "");
  }
  EXPECT_EQ(pty.output(), "");  // nor does the destructor after it
}

TEST(Terminal, RestoreAfterSignal) {
  setenv("TERM", "vt100", 1);
  Pty pty(25, 80);
  const termios before = modes(pty.slave);
  Terminal terminal(pty.slave);
  terminal.start();
  terminal.enter_raw_mode();
  pty.output();
  Terminal::restore_after_signal();
  EXPECT_TRUE(same_modes(modes(pty.slave), before));
  EXPECT_EQ(pty.output(), terminal.painter().end_sequence());
  Terminal::restore_after_signal();  // only once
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
  Terminal terminal(pty.slave);
  terminal.start();
  pty.output();
  EXPECT_FALSE(terminal.update_size()) << "nothing changed";

  set_size(pty.master, 40, 120);
  EXPECT_TRUE(terminal.update_size());
  EXPECT_EQ(terminal.rows(), 40);
  EXPECT_EQ(terminal.columns(), 120);
  terminal.painter().scroll_up(1, 39);
  terminal.painter().flush();
  EXPECT_NE(pty.output().find("\x1b[1;39r"), std::string::npos) << "the region is set anew";
  terminal.painter().begin();
  terminal.painter().flush();
  EXPECT_NE(pty.output().find("\x1b[1;40r"), std::string::npos);
  EXPECT_NE(terminal.painter().end_sequence().find("\x1b[1;40r"), std::string::npos);

  // A change that was never acted on still counts at the end.
  set_size(pty.master, 12, 50);
  terminal.restore();
  const std::string end = pty.output();
  EXPECT_NE(end.find("\x1b[1;12r"), std::string::npos) << end;
  EXPECT_EQ(end.find("\x1b[1;40r"), std::string::npos) << end;
}

TEST(Terminal, RestoreAfterSignalCoversTheNewSize) {
  setenv("TERM", "vt100", 1);
  Pty pty(25, 80);
  Terminal terminal(pty.slave);
  terminal.start();
  set_size(pty.master, 30, 90);
  ASSERT_TRUE(terminal.update_size());
  pty.output();
  Terminal::restore_after_signal();
  const std::string end = pty.output();
  EXPECT_NE(end.find("\x1b[1;30r"), std::string::npos) << end;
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
  EXPECT_FALSE(Terminal(pty.slave).full_screen());
}

// Giving the terminal back for a stop is the end's restore; taking it again sets raw mode
// again, also over modes another program set meanwhile, and the real end still restores.
TEST(Terminal, GiveBackAndTakeBackForAStop) {
  setenv("TERM", "xterm-256color", 1);
  Pty pty(25, 80);
  const termios before = modes(pty.slave);
  Terminal terminal(pty.slave);
  terminal.start();
  terminal.enter_raw_mode();
  const termios raw = modes(pty.slave);
  pty.output();

  terminal.give_back();
  EXPECT_TRUE(same_modes(modes(pty.slave), before));
  EXPECT_EQ(pty.output(), terminal.painter().end_sequence());
  terminal.give_back();  // already given back
  EXPECT_EQ(pty.output(), "");
  Terminal::restore_after_signal();  // nothing to restore while given back
  EXPECT_EQ(pty.output(), "");

  terminal.take_back();
  EXPECT_TRUE(same_modes(modes(pty.slave), raw));

  // A SIGSTOP gives nothing back; a shell may set its own modes before the continue.
  termios cooked = before;
  cooked.c_lflag |= ECHO | ICANON;
  tcsetattr(pty.slave, TCSANOW, &cooked);
  terminal.take_back();
  EXPECT_TRUE(same_modes(modes(pty.slave), raw));

  Terminal::restore_after_signal();  // armed again
  EXPECT_TRUE(same_modes(modes(pty.slave), before));
  EXPECT_EQ(pty.output(), terminal.painter().end_sequence());
  terminal.restore();
}

TEST(Terminal, UnknownTerminalStillDraws) {
  setenv("TERM", "no-such-terminal-xyz", 1);
  Pty pty(25, 80);
  Terminal terminal(pty.slave);
  terminal.painter().move(3, 4);
  terminal.painter().reverse(true);
  terminal.painter().flush();
  EXPECT_EQ(pty.output(), "\x1b[3;4H\x1b[7m");
}

}  // namespace
}  // namespace morvik
