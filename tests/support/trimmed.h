// A screen row as the tests compare it: its text without the trailing blanks.
#pragma once

#include <string>

namespace morvik::testing {

inline std::string trimmed(std::string row) {
  row.erase(row.find_last_not_of(' ') + 1);
  return row;
}

}  // namespace morvik::testing
