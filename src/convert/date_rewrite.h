// Rewriting the leading date of a data line: YYYYMMDD and one separator byte become
// MM/DD/YYYY followed by ", " and the rest of the line.
#pragma once

#include <string>
#include <string_view>

namespace morvik {

// The written line (without its line end) for a kept line whose date is rewritten. Short
// lines follow the same cuts: the month is bytes 5 and 6, the day the last two of the first
// eight, the year the first four; the ninth byte is dropped whatever it is.
std::string rewrite_date(std::string_view kept_line);

}  // namespace morvik
