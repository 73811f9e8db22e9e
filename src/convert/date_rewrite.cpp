/*
 * Turns a kept line into a date lead and a view of its tail. Lines of eight bytes or more take a
 * fixed twelve-byte lead; shorter ones are joined from cuts that may overlap or be empty. The tail
 * points into the caller's line, which must outlive the parts, while rewrite_date returns a copy.
 */
#include "convert/date_rewrite.h"

#include <algorithm>
#include <cstring>

namespace morvik {

namespace {

std::string_view left_part(std::string_view t, std::size_t n) { return t.substr(0, n); }

std::string_view right_part(std::string_view t, std::size_t n) {
  // Without the clamp, a text shorter than n would make the start wrap below zero.
  return t.substr(t.size() - std::min(n, t.size()));
}

// Positions count from 1; the empty text when p is beyond the last byte.
std::string_view middle_part(std::string_view t, std::size_t p, std::size_t n) {
  if (p > t.size()) return {};
  return t.substr(p - 1, n);
}

}  // namespace

RewrittenDate rewrite_date_parts(std::string_view kept_line) {
  RewrittenDate result{};
  result.rest = middle_part(kept_line, 10, kept_line.size());
  if (kept_line.size() >= 8) {
    // The whole date is there: YYYYMMDD becomes MM/DD/YYYY.
    const char* d = kept_line.data();
    const char lead[12] = {d[4], d[5], '/', d[6], d[7], '/', d[0], d[1], d[2], d[3], ',', ' '};
    std::memcpy(result.lead, lead, sizeof lead);
    result.lead_length = sizeof lead;
    return result;
  }
  std::string_view date_part = left_part(kept_line, 8);
  std::string_view year = left_part(date_part, 4);
  // Cut from the end, so in a short date it can overlap the month: "2006061" gives month 06 and
  // day 61.
  std::string_view day = right_part(date_part, 2);
  std::string_view month = middle_part(date_part, 5, 2);
  char* out = result.lead;
  // At most 2 + 1 + 2 + 1 + 4 + 2 = 12 bytes, just what lead holds.
  for (std::string_view piece :
       {month, std::string_view("/"), day, std::string_view("/"), year, std::string_view(", ")}) {
    if (piece.empty()) continue;  // an empty cut may have no data at all
    std::memcpy(out, piece.data(), piece.size());
    out += piece.size();
  }
  result.lead_length = static_cast<std::size_t>(out - result.lead);
  return result;
}

std::string rewrite_date(std::string_view kept_line) {
  RewrittenDate parts = rewrite_date_parts(kept_line);
  std::string written(parts.lead_text());
  written.append(parts.rest);
  return written;
}

}  // namespace morvik
