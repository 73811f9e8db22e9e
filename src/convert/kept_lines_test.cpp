#include "convert/kept_lines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace morvik {
namespace {

constexpr std::uint64_t two_to(int n) { return std::uint64_t{1} << n; }

// The whole part of every kind of setting: fractions, the largest floats with a fraction,
// whole floats past 2^24 and 2^63, the floats around 2^64, subnormals, 0, negatives.
TEST(WholeDays, IsTheFloorOfThePositiveSetting) {
  const float largest = std::numeric_limits<float>::max();
  const float below_two_to_64 = std::nextafter(18446744073709551616.0f, 0.0f);
  const struct {
    float days;
    std::uint64_t whole;
  } cases[] = {
      {600.0f, 600},
      {600.5f, 600},
      {0.99999994f, 0},  // the float just below 1
      {1.0f, 1},
      {8388607.5f, 8388607},    // 2^23 - 0.5, the largest fraction's neighbourhood
      {16777218.0f, 16777218},  // past 2^24 a float holds even numbers only
      {9223372036854775808.0f, two_to(63)},
      {below_two_to_64, UINT64_MAX - two_to(40) + 1},  // 2^64 - 2^40
      {18446744073709551616.0f, UINT64_MAX},
      {largest, UINT64_MAX},
      {std::numeric_limits<float>::denorm_min(), 0},
      {0.0f, 0},
      {-0.0f, 0},
      {-3.5f, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(whole_days(c.days), c.whole) << c.days;
}

// How many lines are written: the last floor(days) lines, all of them when there are fewer,
// none below 1 day. The large counts are those where the count less a setting with a fraction,
// worked out in floating point, is rounded and the kept lines come out one too many: in double
// from about 2^29 lines on, and at other counts in the x87's wider registers (2^30 lines and
// 0.99999994 days keep one line in double, none there; 2^40 lines keep one in both).
TEST(LinesKept, AreTheLastWholeDaysOfTheCount) {
  const struct {
    std::uint64_t line_count;
    float days;
    std::uint64_t kept;
  } cases[] = {
      {1000, 600.0f, 600},
      {1000, 600.5f, 600},
      {1000, 999.5f, 999},
      {1000, 1000.0f, 1000},
      {1000, 1000.5f, 1000},
      {1000, 3e38f, 1000},
      {1000, 1.0f, 1},
      {1000, 0.99999994f, 0},
      {1000, 0.5f, 0},
      {1000, std::numeric_limits<float>::denorm_min(), 0},
      {1, 1.0f, 1},
      {1, 0.5f, 0},
      {0, 600.0f, 0},
      {two_to(24) + 1, 16777216.0f, two_to(24)},
      {two_to(30), 0.99999994f, 0},
      {two_to(30), 1.99999988f, 1},
      {two_to(40), 0.99999994f, 0},
      {two_to(40) + 3, 2.5f, 2},
      {two_to(40), 8388607.5f, 8388607},
      {two_to(60), 1.5f, 1},
      {two_to(62), 9223372036854775808.0f, two_to(62)},
      {UINT64_MAX, 18446744073709551616.0f, UINT64_MAX},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lines_kept(c.line_count, c.days), c.kept)
        << c.line_count << " lines, " << c.days << " days";
  }
}

}  // namespace
}  // namespace morvik
