// Rewriting the leading date of a data line: YYYYMMDD and one separator byte become
// MM/DD/YYYY followed by ", " and the rest of the line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace morvik {

// The pieces of a rewritten line. Short lines follow the same cuts: the month is bytes 5
// and 6, the day the last two of the first eight, the year the first four; the ninth byte is
// dropped whatever it is, and the rest is every byte from the tenth on.
struct RewrittenDate {
  char lead[12];  // month + "/" + day + "/" + year, then ", "
  std::size_t lead_length;
  std::string_view rest;  // a part of the kept line

  std::string_view lead_text() const { return {lead, lead_length}; }
};

RewrittenDate rewrite_date_parts(std::string_view kept_line);

// The whole written line (without its line end): the lead and the rest.
std::string rewrite_date(std::string_view kept_line);

}  // namespace morvik
