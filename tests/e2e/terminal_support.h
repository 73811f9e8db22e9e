// Helpers for the end-to-end tests of the dialogue on a pseudo-terminal: the program under
// test, the texts of the screen, the bytes an xterm sends for the keys, a folder with a list
// and data files, and waits that report the screen when they fail.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <vterm.h>

#include "support/linux/pty_session.h"
#include "support/scratch_dir.h"
#include "support/trimmed.h"

namespace morvik::testing::terminal {

// The state letter of /proc/pid/stat of a process: 'T' while stopped, '?' when unreadable.
inline char process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

// The same test cases run against the Linux build's morvik-convert and, when the variable
// MORVIK_WINE_EXE names a morvik-convert.exe, against that program under Wine.
inline bool under_wine() {
  const char* exe = std::getenv("MORVIK_WINE_EXE");
  return exe != nullptr && *exe != '\0';
}

// Session options that start the program under test; a test changes the size or the
// redirections on top. Under Wine: the loader MORVIK_WINE (wine64) with the .exe, in the Wine
// prefix MORVIK_WINE_PREFIX, made ready before the run as cmake/wine-run.sh makes it (a prefix
// made on the fly would print Wine's own messages on the screen and take most of a minute), no
// window system, none of Wine's debug output and no Mono or Gecko. Wine takes seconds to start
// and its console draws through a process of its own, so every timeout is four times as long.
// That console puts the terminal in raw mode only while it reads from it, and a key typed in
// between would be echoed by the terminal onto the screen: keys are typed while the echo is off.
inline PtySession::Options tool() {
  PtySession::Options options;
  if (!under_wine()) return options;
  const std::filesystem::path exe = std::getenv("MORVIK_WINE_EXE");
  const char* prefix = std::getenv("MORVIK_WINE_PREFIX");
  const char* loader = std::getenv("MORVIK_WINE");
  if (!std::filesystem::is_regular_file(exe)) {
    throw std::runtime_error("there is no " + exe.string() + " (make windows builds it)");
  }
  if (prefix == nullptr ||
      !std::filesystem::exists(std::filesystem::path(prefix) / ".morvik-ready")) {
    throw std::runtime_error(std::string("the Wine prefix ") + (prefix ? prefix : "(none)") +
                             " is not ready (cmake/wine-run.sh makes it)");
  }
  options.program = loader != nullptr && *loader != '\0' ? loader : "/usr/lib/wine/wine64";
  options.arguments = {exe.string()};
  options.extra_environment = {std::string("WINEPREFIX=") + prefix,
                               "WINELOADER=" + options.program.string(), "WINEDEBUG=-all",
                               "WINEDLLOVERRIDES=mscoree,mshtml="};
  options.removed_environment = {"DISPLAY", "WAYLAND_DISPLAY"};
  options.timeout_factor = 4;
  options.type_when_echo_off = true;
  options.start_once_more_when_silent = true;
  return options;
}

// Rows 1 to 10 of every run: the banner and the date-format menu.
inline const std::vector<std::string> kBannerAndMenu = {
    "  CONVERT MORVIK v1.1",
    "  1 January 2007",
    "",
    "  CONVERTS .TXT FILES FROM HTTP://WWW.EXAMPLE.COM/MORVIK/",
    "  INTO .CSV FILES WITH ONLY THE 600 MOST RECENT DAYS",
    "",
    "",
    " DATE FORMAT OF OUTPUT FILE:",
    "  1-  YYYYMMDD    (20060612)",
    "  2-  MM/DD/YYYY  (06/12/2006)",
};

// The prompt rows as far as the typed answer; the first prompt is on row 11, so its answer
// starts in column 23.
inline const std::string kChoice = " ENTER CHOICE [ 2 ] ? ";
inline const std::string kDays = " MAXIMUM DAYS IN OUTPUT FILE [ 600 ] ? ";
inline const std::string kPause = "PRESS ENTER TO CONTINUE? ";
inline const std::string kHitAnyKey = "Hit any key to return to system";
constexpr int kChoiceRow = 11;
constexpr int kAnswerColumn = 23;
// With the first answer on one row, the days prompt is on row 13 and its answer starts in
// column 40.
constexpr int kDaysRow = 13;
constexpr int kDaysAnswerColumn = 40;

// What an xterm sends for the keys (cursor keys in their normal mode, which the tool sets).
namespace keys {
inline const std::string enter = "\r";
inline const std::string esc = "\x1b";
inline const std::string backspace = "\x7f";
inline const std::string tab = "\t";
inline const std::string left = "\x1b[D";
inline const std::string right = "\x1b[C";
inline const std::string up = "\x1b[A";
inline const std::string down = "\x1b[B";
inline const std::string home = "\x1b[H";
inline const std::string end = "\x1b[F";
inline const std::string ins = "\x1b[2~";
inline const std::string del = "\x1b[3~";
inline const std::string page_up = "\x1b[5~";
inline const std::string ctrl_left = "\x1b[1;5D";
inline const std::string ctrl_right = "\x1b[1;5C";
inline const std::string ctrl_end = "\x1b[1;5F";
inline const std::string ctrl_home = "\x1b[1;5H";
inline const std::string ctrl_page_down = "\x1b[6;5~";
inline const std::string f1 = "\x1bOP";
inline const std::string f5 = "\x1b[15~";
inline const std::string f12 = "\x1b[24~";
inline const std::string alt_x = "\x1bx";
inline std::string ctrl(char letter) { return std::string(1, static_cast<char>(letter & 0x1f)); }
}  // namespace keys

// Data lines 20060101,1 to 2006MMDD,count (one a day from 1 January, at most 28 a month).
inline std::string dated_lines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "2006%02d%02d,%d\n", i / 28 + 1, i % 28 + 1, i + 1);
    text += line;
  }
  return text;
}

inline int line_count(const std::string& text) {
  int n = 0;
  for (std::size_t at = text.find("\r\n"); at != std::string::npos;
       at = text.find("\r\n", at + 2)) {
    ++n;
  }
  return n;
}

// A folder whose list file names ABC, with ten data lines in MORVIK/ABC.TXT.
inline void write_one_file(const ScratchDir& dir, int lines = 10) {
  dir.write("FLIST.DAT", "ABC\r\n");
  dir.write("MORVIK/ABC.TXT", dated_lines(lines));
}

// Waits until the row reads text (trailing blanks aside) and the cursor stands at (cursor_row,
// cursor_column).
inline ::testing::AssertionResult shows(
    PtySession& s, int row, const std::string& text, int cursor_row, int cursor_column,
    std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  const auto cursor = std::make_pair(cursor_row, cursor_column);
  const std::string want = trimmed(text);
  if (s.wait_until([&](const PtySession& p) { return p.row(row) == want && p.cursor() == cursor; },
                   timeout)) {
    return ::testing::AssertionSuccess();
  }
  ::testing::AssertionResult failure = ::testing::AssertionFailure()
                                       << "expected row " << row << " \"" << text
                                       << "\" with the cursor at " << cursor_row << ","
                                       << cursor_column << "; cursor at " << s.cursor().first << ","
                                       << s.cursor().second << ", screen:\n"
                                       << s.screen_dump();
  if (s.exited()) {
    // Ended early: what it wrote, with the bytes below 32 as escapes, tells why.
    failure << "the program ended with status " << s.exit_status() << " after writing \"";
    for (const char byte : s.raw_output().substr(0, 2000)) {
      const auto code = static_cast<unsigned char>(byte);
      if (code < 32 || code == 127) {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\x%02x", code);
        failure << escape;
      } else {
        failure << byte;
      }
    }
    failure << "\"";
  }
  return failure;
}

// Waits for the first prompt of a run, with the cursor behind it.
inline ::testing::AssertionResult at_first_prompt(PtySession& s) {
  return shows(s, kChoiceRow, kChoice, kChoiceRow, kAnswerColumn);
}

// Waits for the days prompt on its row, with the cursor behind it.
inline ::testing::AssertionResult at_days_prompt(PtySession& s) {
  return shows(s, kDaysRow, kDays, kDaysRow, kDaysAnswerColumn);
}

// Waits for the first prompt, answers it (Enter alone by default) and waits for the days
// prompt.
inline ::testing::AssertionResult answer_first_prompt(PtySession& s,
                                                      const std::string& answer = "") {
  if (::testing::AssertionResult first = at_first_prompt(s); !first) return first;
  s.type(answer + "\r");
  return at_days_prompt(s);
}

// Answers the prompt now awaited (the first one) with answer and Enter, then the days prompt
// and the closing pause with Enter alone, waiting for each prompt before its answer.
inline ::testing::AssertionResult answer_every_prompt(PtySession& s,
                                                      const std::string& answer = "") {
  s.type(answer + "\r");
  for (const std::string& prompt : {kDays, kPause}) {
    if (!s.wait_for_text(prompt)) {
      return ::testing::AssertionFailure() << "no prompt \"" << prompt << "\"; screen:\n"
                                           << s.screen_dump();
    }
    s.type("\r");
  }
  return ::testing::AssertionSuccess();
}

// Options for a run with standard output redirected to the file kOutputFile of its folder; the
// pty stays its standard input and error.
inline const std::string kOutputFile = "out.txt";
inline PtySession::Options output_to_file() {
  PtySession::Options options = tool();
  options.redirect_stdout_to_file = true;
  options.stdout_file = kOutputFile;
  return options;
}

// Rows first to first + expected.size() - 1 read as expected (trailing blanks aside).
inline ::testing::AssertionResult rows_are(const PtySession& s, int first,
                                           const std::vector<std::string>& expected) {
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const int row = first + static_cast<int>(i);
    if (s.row(row) != trimmed(expected[i])) {
      return ::testing::AssertionFailure() << "row " << row << " is \"" << s.row(row)
                                           << "\", expected \"" << expected[i] << "\"; screen:\n"
                                           << s.screen_dump();
    }
  }
  return ::testing::AssertionSuccess();
}

// The terminal modes are as they were before the program started.
inline ::testing::AssertionResult modes_restored(const PtySession& s) {
  const termios now = s.slave_modes();
  const termios& before = s.initial_modes();
  if (!(now.c_lflag & ECHO) || !(now.c_lflag & ICANON)) {
    return ::testing::AssertionFailure() << "ECHO or ICANON still off";
  }
  if (now.c_lflag != before.c_lflag || now.c_iflag != before.c_iflag ||
      now.c_oflag != before.c_oflag || now.c_cflag != before.c_cflag) {
    return ::testing::AssertionFailure()
           << std::hex << "modes differ: lflag " << now.c_lflag << " (was " << before.c_lflag
           << "), iflag " << now.c_iflag << " (was " << before.c_iflag << "), oflag " << now.c_oflag
           << " (was " << before.c_oflag << ")";
  }
  return ::testing::AssertionSuccess();
}

// The terminal works for the next program, as a shell would find it: no scroll region is left
// (a line feed on the bottom row scrolls the top row away), automatic wrap is on (a line one
// longer than a row goes on in the next row) and the cursor is shown with the terminal's own
// shape. Writes on the terminal.
inline ::testing::AssertionResult terminal_usable(PtySession& s) {
  const int rows = s.screen_rows();
  const int columns = s.screen_columns();
  const std::string first = s.row(1);
  const std::string second = s.row(2);
  if (first == second) return ::testing::AssertionFailure() << "rows 1 and 2 are alike";
  if (!s.cursor_visible()) {
    return ::testing::AssertionFailure() << "the cursor is hidden; screen:\n" << s.screen_dump();
  }
  if (s.cursor_shape() != VTERM_PROP_CURSORSHAPE_BLOCK) {
    return ::testing::AssertionFailure() << "the cursor keeps the shape " << s.cursor_shape();
  }
  s.write_to_terminal("\x1b[" + std::to_string(rows) + ";1H\n");
  if (s.row(1) != second) {
    return ::testing::AssertionFailure() << "a scroll region is left: the top row did not "
                                            "scroll away; screen:\n"
                                         << s.screen_dump();
  }
  s.write_to_terminal(std::string(static_cast<std::size_t>(columns) + 1, 'W'));
  if (s.row(rows - 1) != std::string(static_cast<std::size_t>(columns), 'W') ||
      s.row(rows) != "W") {
    return ::testing::AssertionFailure() << "automatic wrap is off; screen:\n" << s.screen_dump();
  }
  return ::testing::AssertionSuccess();
}

// Types key again and again until the run ends, and gives the exit status (-1 at the
// timeout). The final key wait starts after a short delay and drops the keys typed before it,
// so the first presses may be dropped.
inline int press_until_exit(PtySession& s, const std::string& key,
                            std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + s.scaled(timeout);
  while (std::chrono::steady_clock::now() < deadline) {
    s.type(key);
    const int status = s.wait_exit(std::chrono::milliseconds(100));
    if (status != -1) return status;
  }
  return -1;
}

// An end of a run, for the tests that check what every end gives back.
struct EndCase {
  const char* name;
  bool list_file;  // else the run ends at the error of a missing list file
  // Brings the run from its first prompt to its end.
  std::function<void(PtySession&)> end;
  int status;
  friend void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }
};

// Without a list file: both prompts answered with Enter, the error report, then a key.
inline void error_then_key(PtySession& s) {
  s.type("\r");
  ASSERT_TRUE(s.wait_for_text(kDays));
  s.type("\r");
  ASSERT_TRUE(s.wait_for_text(kHitAnyKey)) << s.screen_dump();
  press_until_exit(s, " ");
}

// Ctrl+C at a prompt, then a key at the break's key wait.
inline void break_then_key(PtySession& s) {
  s.type(keys::ctrl('c'));
  ASSERT_TRUE(s.wait_for_text(kHitAnyKey));
  press_until_exit(s, "\r");
}

// The file's contents, empty while it does not exist.
inline std::string file_text(const ScratchDir& dir, const std::string& name) {
  return dir.exists(name) ? dir.read(name) : std::string();
}

// Waits until the file holds text.
inline ::testing::AssertionResult file_gets(PtySession& s, const ScratchDir& dir,
                                            const std::string& name, const std::string& text) {
  if (s.wait_until([&](const PtySession&) {
        return file_text(dir, name).find(text) != std::string::npos;
      })) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << name << " never held \"" << text << "\"; it holds \""
                                       << file_text(dir, name) << "\"; screen:\n"
                                       << s.screen_dump();
}

// The function-key row with the key numbers 1 to count, one per 8 columns.
inline std::string function_key_row(int count) {
  std::string row;
  for (int k = 1; k <= count; ++k) {
    if (k > 1) row.resize(static_cast<std::size_t>((k - 1) * 8), ' ');
    row += std::to_string(k);
  }
  return row;
}

}  // namespace morvik::testing::terminal
