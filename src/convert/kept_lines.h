// How many lines a maximum-days setting keeps, worked out in whole numbers so that every
// machine gives the same count: also where float and double arithmetic runs in wider
// registers (the x87 of i386), and for line counts too large for a double to hold beside the
// setting's fraction.
#pragma once

#include <cstdint>

namespace morvik {

// The whole part of a setting (its floor), 0 for a setting of 0 or below and 2^64 - 1 for one
// of 2^64 or more.
std::uint64_t whole_days(float days);

// How many of the last of line_count lines are written for a maximum-days setting. The start
// is line_count - days, raised to 0 when below, and line n is written when start + 1 <= n; with
// the real values, never rounded, that is the last floor(days) lines, all of them when there
// are fewer, and none for a setting below 1.
std::uint64_t lines_kept(std::uint64_t line_count, float days);

}  // namespace morvik
