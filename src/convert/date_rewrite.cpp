#include "convert/date_rewrite.h"

#include <algorithm>
#include <cstring>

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

RewrittenDate rewrite_date_parts(std::string_view kept_line) {
  std::string_view date_part = left_part(kept_line, 8);
  std::string_view year = left_part(date_part, 4);
  std::string_view day = right_part(date_part, 2);
  std::string_view month = middle_part(date_part, 5, 2);

  RewrittenDate result{};
  result.rest = middle_part(kept_line, 10, kept_line.size());
  char* out = result.date;
  for (std::string_view piece : {month, std::string_view("/"), day, std::string_view("/"), year}) {
    std::memcpy(out, piece.data(), piece.size());
    out += piece.size();
  }
  result.date_length = static_cast<std::size_t>(out - result.date);
  return result;
}

std::string rewrite_date(std::string_view kept_line) {
  RewrittenDate parts = rewrite_date_parts(kept_line);
  std::string written(parts.date_text());
  written.append(", ").append(parts.rest);
  return written;
}

}  // namespace morvik
