#include "platform/path_parts.h"

namespace morvik {

std::optional<std::string_view> drive_c_rest(std::string_view full_path) {
  if (full_path.size() < 3 || full_path[0] != 'C' || full_path[1] != ':' ||
      (full_path[2] != '\\' && full_path[2] != '/')) {
    return std::nullopt;
  }
  return full_path.substr(3);
}

std::optional<std::vector<std::string>> split_full_path(std::string_view full_path) {
  const std::optional<std::string_view> rest = drive_c_rest(full_path);
  if (!rest) return std::nullopt;
  return path_components(*rest);
}

}  // namespace morvik
