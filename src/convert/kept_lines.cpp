#include "convert/kept_lines.h"

namespace morvik {

std::uint64_t whole_days(float days) {
  // 2^64, exactly a float.
  constexpr float beyond = 18446744073709551616.0f;
  if (!(days > 0)) return 0;
  if (days >= beyond) return UINT64_MAX;
  // Toward zero, which for a positive value is the floor; exact for every value below 2^64.
  return static_cast<std::uint64_t>(days);
}

std::uint64_t lines_kept(std::uint64_t line_count, float days) {
  const std::uint64_t whole = whole_days(days);
  return whole < line_count ? whole : line_count;
}

}  // namespace morvik
