#include "convert/date_rewrite.h"

#include <algorithm>

namespace morvik {

namespace {

std::string_view left_part(std::string_view t, std::size_t n) { return t.substr(0, n); }

std::string_view right_part(std::string_view t, std::size_t n) {
  return t.substr(t.size() - std::min(n, t.size()));
}

// Positions count from 1; the empty text when p is beyond the last byte.
std::string_view middle_part(std::string_view t, std::size_t p, std::size_t n) {
  if (p > t.size()) return {};
  return t.substr(p - 1, n);
}

}  // namespace

std::string rewrite_date(std::string_view kept_line) {
  std::string_view date_part = left_part(kept_line, 8);
  std::string_view rest_part = middle_part(kept_line, 10, kept_line.size());
  std::string_view year = left_part(date_part, 4);
  std::string_view day = right_part(date_part, 2);
  std::string_view month = middle_part(date_part, 5, 2);

  std::string written;
  written.reserve(12 + rest_part.size());
  written.append(month).append("/").append(day).append("/").append(year);
  written.append(", ").append(rest_part);
  return written;
}

}  // namespace morvik
