#include "app/command_line.h"

#include <string_view>

#include "app/version.h"
#include "platform/manual.h"
#include "platform/standard_stream.h"

namespace morvik {

CommandLineRequest read_command_line(std::span<const char* const> arguments) {
  for (const char* argument : arguments) {
    if (argument == nullptr) break;
    const std::string_view text(argument);
    if (text == "--") break;  // what follows are no options
    if (text == "--help") return CommandLineRequest::help;
    if (text == "--version") return CommandLineRequest::version;
  }
  return CommandLineRequest::run;
}

std::string help_text() {
  return "Usage: morvik-convert\n"
         "       morvik-convert --help | --version\n"
         "\n"
         "Keeps only the most recent days of daily data files. Started in a folder that\n"
         "holds the list file FLIST.DAT and the folder MORVIK, it clears the screen, asks\n"
         "for the date format of the result files and the number of days to keep (600 by\n"
         "default), and turns each data file MORVIK/<name>.TXT named in FLIST.DAT into\n"
         "the result file MORVIK/<name>.CSV. It works in a terminal and with redirected\n"
         "input and output.\n"
         "\n"
         "Reads:  FLIST.DAT, MORVIK/<name>.TXT\n"
         "Writes: MORVIK/<name>.CSV (written anew)\n"
         "\n"
         "  --help     show this help and exit\n"
         "  --version  show the version and exit\n"
         "\n"
         "It takes no other arguments; any others given are ignored.\n"
         "The manual: " +
         std::string(manual_reference()) + "\n";
}

std::string version_text() { return std::string("morvik-convert ") + kVersion + "\n"; }

std::optional<int> answer_command_line(int argc, const char* const argv[]) {
  const std::span<const char* const> arguments =
      argc > 1 ? std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1))
               : std::span<const char* const>();
  const CommandLineRequest request = read_command_line(arguments);
  if (request == CommandLineRequest::run) return std::nullopt;
  const std::string text = request == CommandLineRequest::help ? help_text() : version_text();
  std::string failure;
  if (write_standard_stream(StandardStream::output, text, failure)) return 0;
  std::string ignored;
  write_standard_stream(StandardStream::error,
                        "morvik-convert: cannot write to standard output: " + failure + "\n",
                        ignored);
  return 1;
}

}  // namespace morvik
