// The terminal as its terminfo entry describes it, keys and modes: the same editing session
// typed with the keys of each entry gives the same answer, and whatever the entry lacks, every
// end leaves the terminal as it was. Some entries are the system's, others are compiled with
// tic into the test's folder, each lacking one capability or naming keys of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "e2e/terminal_support.h"

namespace morvik::testing {
namespace {

using namespace terminal;
using namespace std::chrono_literals;

// Entries compiled into a test's folder: each on the xterm-256color entry, with one change.
const std::map<std::string, std::string> kCustomEntries = {
    // Keys that no fixed set knows: only the entry tells what they are.
    {"morvik-own-keys",
     "kcub1=\\E[91z, khome=\\E[92z, kich1=\\E[93z, kdch1=\\E[94z, kend=\\E[95z, kbs=^H, "
     "kcuu1=\\E[96z, kf1=\\E[97z, kcuf1=\\E[98z,"},
    {"morvik-no-khome", "khome@,"},
    {"morvik-no-smam", "smam@,"},
    {"morvik-no-cnorm", "cnorm@,"},
    {"morvik-no-se", "Se@,"},
    {"morvik-no-sgr0", "sgr0@,"},
};

// The folder of the compiled entries, made in dir on first use.
std::string compile_entries(const ScratchDir& dir) {
  std::string source;
  for (const auto& [name, change] : kCustomEntries) {
    source += name + "|a test terminal,\n\t" + change + " use=xterm-256color,\n";
  }
  dir.write("entries.src", source);
  const std::string folder = (dir / "terminfo").string();
  const std::string command =
      "tic -x -o '" + folder + "' '" + (dir / "entries.src").string() + "' 2>&1";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("tic failed: " + command);
  return folder;
}

// The string of a capability in an entry as tput gives it; nothing when the entry lacks it.
std::optional<std::string> capability(const std::string& terminfo, const std::string& term,
                                      const std::string& name) {
  const std::string command = (terminfo.empty() ? "" : "TERMINFO='" + terminfo + "' ") +
                              "tput -T '" + term + "' " + name + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run tput");
  std::string out;
  char buffer[256];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  const int status = pclose(pipe);
  if (status != 0 || out.empty()) return std::nullopt;
  return out;
}

// Options for a run on an entry; custom entries from the folder the test compiled them into.
PtySession::Options on_entry(const std::string& term, const std::string& terminfo) {
  PtySession::Options options;
  options.term = term;
  if (kCustomEntries.contains(term)) options.extra_environment = {"TERMINFO=" + terminfo};
  return options;
}

// Waits until the tool has written text after the first place where it wrote after: a word
// of the screen as the bytes go, whatever the entry's sequences around it (the painter moves
// over blanks, so words are written apart).
::testing::AssertionResult wrote(PtySession& s, const std::string& after, const std::string& text) {
  auto found = [&](const PtySession& p) {
    const std::size_t at = p.raw_output().find(after);
    return at != std::string::npos &&
           p.raw_output().find(text, at + after.size()) != std::string::npos;
  };
  if (s.wait_until(found)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "never wrote \"" << text << "\" after \"" << after << "\"; screen:\n"
         << s.screen_dump();
}

// ---- The same editing session on every entry.

// The keys of the session and what an entry without one types in its place: a control key of
// the key table where it has one, else the form of the fixed set.
struct SessionKey {
  const char* capability;
  std::string instead;
};
const SessionKey kLeft{"kcub1", keys::ctrl(']')}, kRight{"kcuf1", keys::ctrl('\\')},
    kHome{"khome", keys::ctrl('k')}, kEnd{"kend", keys::ctrl('n')}, kIns{"kich1", keys::ctrl('r')},
    kDel{"kdch1", keys::del}, kBackspace{"kbs", "\b"}, kUp{"kcuu1", keys::up}, kF1{"kf1", keys::f1};

struct EntryCase {
  const char* term;
  friend void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.term; }
};

class EditingWithTheEntrysKeys : public ::testing::TestWithParam<EntryCase> {};

// At the days prompt: 12, Left, 9 (19, overwriting); Home, Ins, 3 (319); Del (39); End,
// Backspace (3); Up (the bell); F1 (nothing); Right at the end (a blank typed, overwrite
// mode); Left, Left, Ins, 1 (13 ); Enter. The answer is 13 whatever the entry: the result file
// holds 13 of the 20 lines, and the one bell is Up's. Delete taken for Backspace, a key not
// understood or one that types its bytes would each give another number or more bells.
TEST_P(EditingWithTheEntrysKeys, GiveTheSameAnswer) {
  const EntryCase& c = GetParam();
  ScratchDir dir;
  write_one_file(dir, 20);
  const std::string terminfo = compile_entries(dir);
  auto key = [&](const SessionKey& k) {
    return capability(kCustomEntries.contains(c.term) ? terminfo : "", c.term, k.capability)
        .value_or(k.instead);
  };
  const std::string session = "12" + key(kLeft) + "9" + key(kHome) + key(kIns) + "3" + key(kDel) +
                              key(kEnd) + key(kBackspace) + key(kUp) + key(kF1) + key(kRight) +
                              key(kLeft) + key(kLeft) + key(kIns) + "1\r";
  PtySession s(dir.path(), on_entry(c.term, terminfo));
  ASSERT_TRUE(wrote(s, "CHOICE", "?"));
  s.type("\r");
  ASSERT_TRUE(wrote(s, "MAXIMUM", "?"));
  s.type(session);
  ASSERT_TRUE(wrote(s, "CONTINUE", "?"));
  s.type("\r");
  ASSERT_EQ(s.wait_exit(), 0) << s.screen_dump();
  EXPECT_EQ(line_count(dir.read("MORVIK/ABC.CSV")), 13) << dir.read("MORVIK/ABC.CSV");
  std::size_t bells = 0;
  for (const char byte : s.raw_output()) bells += byte == '\a';
  EXPECT_EQ(bells, 1u) << "only Up rings the bell";
  EXPECT_TRUE(modes_restored(s));
}

INSTANTIATE_TEST_SUITE_P(
    Entries, EditingWithTheEntrysKeys,
    ::testing::Values(EntryCase{"vt52"}, EntryCase{"sun"}, EntryCase{"cons25"}, EntryCase{"ansi"},
                      EntryCase{"vt100"}, EntryCase{"linux"}, EntryCase{"xterm-256color"},
                      EntryCase{"morvik-own-keys"}, EntryCase{"morvik-no-khome"},
                      EntryCase{"morvik-no-smam"}, EntryCase{"morvik-no-cnorm"},
                      EntryCase{"morvik-no-se"}, EntryCase{"morvik-no-sgr0"}),
    [](const auto& info) {
      std::string name;
      for (const char ch : std::string(info.param.term)) name += std::isalnum(ch) ? ch : '_';
      return name;
    });

// ---- Every end on entries that lack a way back.

struct ModeEntry {
  const char* name;
  const char* term;
  std::vector<std::string> never_sent;  // sequences the tool must not send on it
};

struct ModeEnd {
  const char* name;
  bool list_file;
  std::function<void(PtySession&)> end;
  int status;
  bool in_a_shell = false;  // run as a job of a shell (as_a_job)
};

// The child of the shell, which is the tool; -1 while it has none.
pid_t child_of(pid_t shell) {
  std::ifstream children("/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) +
                         "/children");
  pid_t child = -1;
  return children >> child ? child : -1;
}

// The run as a job of a shell with job control, which takes the terminal back when the job
// stops and, once a line is typed to it, puts the job in the foreground again.
PtySession::Options as_a_job(PtySession::Options options) {
  options.arguments.insert(options.arguments.begin(),
                           {"-c", "set -m; \"$0\"; read line; fg", options.program.string()});
  options.program = "/bin/sh";
  return options;
}

// Ctrl+Z's signal from outside at the prompt: while stopped the terminal is as it was; after
// fg the run goes on to its normal end.
void stop_then_finish(PtySession& s) {
  pid_t tool = -1;
  ASSERT_TRUE(s.wait_until([&](const PtySession&) { return (tool = child_of(s.pid())) > 0; }));
  ASSERT_EQ(kill(tool, SIGTSTP), 0);
  ASSERT_TRUE(s.wait_until([&](const PtySession&) { return process_state(tool) == 'T'; }))
      << "not stopped";
  ASSERT_TRUE(s.wait_until([](const PtySession& p) {
    return (p.slave_modes().c_lflag & ECHO) != 0;
  })) << "the terminal is not given back";
  EXPECT_TRUE(modes_restored(s));
  EXPECT_TRUE(terminal_usable(s)) << "while stopped";
  s.type("\r");  // read by the shell, which then runs fg
  ASSERT_TRUE(s.wait_until([](const PtySession& p) {
    return (p.slave_modes().c_lflag & ECHO) == 0;
  })) << "the terminal is not taken back";
  ASSERT_TRUE(at_first_prompt(s));
  ASSERT_TRUE(answer_every_prompt(s));
}

const ModeEnd kEnds[] = {
    {"NormalEnd", true, [](PtySession& s) { ASSERT_TRUE(answer_every_prompt(s)); }, 0},
    {"ErrorReport", false, error_then_key, 255},
    {"BreakKey", true, break_then_key, 0},
    {"Sigterm", true, [](PtySession& s) { s.send_signal(SIGTERM); }, 128 + SIGTERM},
    {"Stop", true, stop_then_finish, 0, true},
};

const ModeEntry kModeEntries[] = {
    {"NoSmam", "morvik-no-smam", {"\x1b[?7l"}},
    {"NoCnorm", "morvik-no-cnorm", {"\x1b[?25l"}},
    {"NoSe", "morvik-no-se", {" q"}},
    // An unknown terminal is terminfo's vt100, which has neither.
    {"UnknownTerminal", "no-such-terminal-xyz", {"\x1b[?25l", "\x1b[?25h", " q"}},
};

struct ModeCase {
  ModeEntry entry;
  ModeEnd end;
  friend void PrintTo(const ModeCase& c, std::ostream* os) {
    *os << c.entry.name << "_" << c.end.name;
  }
};

std::vector<ModeCase> mode_cases() {
  std::vector<ModeCase> all;
  for (const ModeEntry& entry : kModeEntries) {
    for (const ModeEnd& end : kEnds) all.push_back({entry, end});
  }
  return all;
}

class EntryWithoutAWayBack : public ::testing::TestWithParam<ModeCase> {};

// The tool turns a mode off only where the entry can turn it on again: on an entry with rmam
// but no smam the automatic wrap stays on, on one with civis but no cnorm the cursor stays
// visible, on one with Ss but no Se the cursor keeps its shape. After every end the terminal
// works as before: modes, wrap, cursor, the whole screen as scroll region.
TEST_P(EntryWithoutAWayBack, EveryEndLeavesTheTerminalAsItWas) {
  const ModeCase& c = GetParam();
  ScratchDir dir;
  if (c.end.list_file) write_one_file(dir);
  const std::string terminfo = compile_entries(dir);
  PtySession::Options options = on_entry(c.entry.term, terminfo);
  PtySession s(dir.path(), c.end.in_a_shell ? as_a_job(options) : options);
  ASSERT_TRUE(at_first_prompt(s));
  c.end.end(s);
  ASSERT_EQ(s.wait_exit(), c.end.status) << s.screen_dump();
  EXPECT_TRUE(modes_restored(s));
  EXPECT_TRUE(terminal_usable(s));
  for (const std::string& sequence : c.entry.never_sent) {
    EXPECT_EQ(s.raw_output().find(sequence), std::string::npos)
        << "sent " << sequence.substr(1) << ", which the entry cannot undo";
  }
}

INSTANTIATE_TEST_SUITE_P(Ends, EntryWithoutAWayBack, ::testing::ValuesIn(mode_cases()),
                         [](const auto& info) {
                           return std::string(info.param.entry.name) + "_" + info.param.end.name;
                         });

}  // namespace
}  // namespace morvik::testing
