// A Latin-1 locale for the tests, en_US.ISO-8859-1, which the machine need not have installed:
// localedef compiles it into a folder of the test's own, and LOCPATH names that folder.
#pragma once

#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <stdexcept>
#include <string>

extern char** environ;

namespace morvik::testing {

inline const std::string kLatin1Locale = "en_US.ISO-8859-1";

// Compiles the locale into folder/en_US.ISO-8859-1 and returns the value for LOCPATH.
inline std::string make_latin1_locale(const std::filesystem::path& folder) {
  const std::string target = (folder / kLatin1Locale).string();
  const char* argv[] = {"localedef", "-i", "en_US", "-f", "ISO-8859-1", target.c_str(), nullptr};
  pid_t pid = -1;
  if (posix_spawnp(&pid, "localedef", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
    throw std::runtime_error("localedef cannot be run (the locales package provides it)");
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // localedef may warn with a non-zero status and still write the locale.
  if (!std::filesystem::exists(folder / kLatin1Locale / "LC_CTYPE")) {
    throw std::runtime_error("localedef made no " + target + " (status " + std::to_string(status) +
                             ")");
  }
  return folder.string();
}

}  // namespace morvik::testing
