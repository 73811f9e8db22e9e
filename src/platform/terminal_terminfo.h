// The terminfo database through ncurses' low-level calls, kept apart because <term.h> defines
// macros named like ordinary words.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace morvik::terminfo {

// The string capabilities asked for, by their terminfo names, from the entry of term; absent
// ones are left out. Nothing when the terminal is not in the database.
std::optional<std::map<std::string, std::string>> load(const char* term, int fd,
                                                       const char* const* names);

// Fills in the parameters of a capability string (terminfo's % notation).
std::string format(const std::string& capability, int a, int b = 0);

}  // namespace morvik::terminfo
