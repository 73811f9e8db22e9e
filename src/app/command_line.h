// The command line: a run takes no arguments and ignores any it is given, apart from the two
// that every command-line tool answers, --help and --version. Those print a few lines to
// standard output and end the process before the screen, the keyboard or a file is touched.
#pragma once

#include <optional>
#include <span>
#include <string>

namespace morvik {

enum class CommandLineRequest { run, help, version };

// The request of the arguments after the program's name: the first --help or --version before
// a "--" decides; every other argument is ignored.
CommandLineRequest read_command_line(std::span<const char* const> arguments);

// The text printed for --help and for --version.
std::string help_text();
std::string version_text();

// Answers --help or --version on standard output and gives the exit status: 0, or 1 when the
// text could not be written (reported on standard error). Nothing for a normal run.
std::optional<int> answer_command_line(int argc, const char* const argv[]);

}  // namespace morvik
