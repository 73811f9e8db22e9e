// The tool's full paths ("C:\MORVIK\ABC.TXT") as both host file systems take them apart: the
// drive must be C, and the rest is split at every backslash or slash, empty parts dropped.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvik {

// The part after "C:\" (or "C:/"); nullopt when the path is no path of drive C.
std::optional<std::string_view> drive_c_rest(std::string_view full_path);

// The components of a path below the drive's root, in the system's own characters.
template <typename Char>
std::vector<std::basic_string<Char>> path_components(std::basic_string_view<Char> rest) {
  std::vector<std::basic_string<Char>> components;
  std::basic_string<Char> current;
  for (Char c : rest) {
    if (c == Char('\\') || c == Char('/')) {
      if (!current.empty()) components.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) components.push_back(std::move(current));
  return components;
}

// The components of a full path as bytes; nullopt when it is no path of drive C.
std::optional<std::vector<std::string>> split_full_path(std::string_view full_path);

}  // namespace morvik
