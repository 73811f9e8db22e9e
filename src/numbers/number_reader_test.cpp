#include "numbers/number_reader.h"

#include <gtest/gtest.h>

#include "support/case_names.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "numbers/number_powers.h"
#include "support/run_error_matchers.h"

namespace morvik {
namespace {

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }
std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

using testing::error_of;

struct ValueCase {
  std::string text;
  double value;
};

class ReadsValue : public ::testing::TestWithParam<ValueCase> {};

// Compared bit for bit, so the sign of a zero counts.
TEST_P(ReadsValue, GivesValue) {
  const ValueCase& c = GetParam();
  double got = 0;
  ASSERT_FALSE(error_of([&] { got = text_to_number(c.text); })) << "text: [" << c.text << "]";
  EXPECT_EQ(bits(got), bits(c.value))
      << "text: [" << c.text << "] got " << got << " want " << c.value;
}

INSTANTIATE_TEST_SUITE_P(
    Decimal, ReadsValue,
    ::testing::Values(
        ValueCase{"600", 600}, ValueCase{"2", 2}, ValueCase{"+5", 5}, ValueCase{"-3", -3},
        // Nothing that forms a number.
        ValueCase{"", 0}, ValueCase{"ABC", 0}, ValueCase{" ", 0}, ValueCase{",", 0},
        ValueCase{"E5", 0}, ValueCase{"+", 0},
        // Blanks anywhere inside; a carriage return only counts as a blank inside the number.
        ValueCase{"1 2 3", 123}, ValueCase{"- 5", -5}, ValueCase{"1 . 5", 1.5},
        ValueCase{"1 E 2", 100}, ValueCase{"6\t00", 600}, ValueCase{" \t\n\r42", 42},
        ValueCase{"1\r\n0", 10}, ValueCase{"1 e - 2", 0.01},
        // The first character that does not fit ends the number.
        ValueCase{"12,5", 12}, ValueCase{"600 DAYS", 600}, ValueCase{"6 E2", 600},
        ValueCase{"1-2", 1}, ValueCase{"1.5.2", 1.5}, ValueCase{"1E2X", 100}, ValueCase{"+-5", 0},
        ValueCase{"12\0"
                  "34",
                  12},
        // Points and zeros.
        ValueCase{".5", 0.5}, ValueCase{"5.", 5}, ValueCase{"0.05", 0.05}, ValueCase{"007", 7},
        ValueCase{"000.000", 0}, ValueCase{"0.000125", 0.000125}, ValueCase{"100", 100},
        // Exponent parts, with and without digits.
        ValueCase{"1E", 1}, ValueCase{"1E+", 1}, ValueCase{"1D2", 100}, ValueCase{"1e-2", 0.01},
        ValueCase{"1d+2", 100}, ValueCase{"25E-1", 2.5}, ValueCase{".5E1", 5},
        // Zero keeps the written sign, whatever the exponent.
        ValueCase{"-0", -0.0}, ValueCase{"-", -0.0}, ValueCase{"-.", -0.0},
        ValueCase{"-0E999", -0.0}, ValueCase{"0E99999", 0.0},
        // Range ends: the largest double, subnormals, and values too small for any double.
        ValueCase{"1.7976931348623157E308", DBL_MAX}, ValueCase{"2.2250738585072014E-308", DBL_MIN},
        ValueCase{"5E-324", std::numeric_limits<double>::denorm_min()},
        ValueCase{"3E-324", std::numeric_limits<double>::denorm_min()}, ValueCase{"2E-324", 0.0},
        ValueCase{"-2E-324", -0.0}, ValueCase{"1E-400", 0}, ValueCase{".000001E-99999", 0},
        // Suffixes that are taken change nothing; a blank may stand before them.
        ValueCase{"12%", 12}, ValueCase{"12#", 12}, ValueCase{"12!", 12}, ValueCase{"12 %", 12},
        ValueCase{"-32768%", -32768}, ValueCase{"32767%", 32767},
        ValueCase{"2147483647&", 2147483647.0}, ValueCase{"-2147483648&", -2147483648.0},
        ValueCase{"1.2345@", 1.2345}, ValueCase{"5@", 5}, ValueCase{"1.5!", 1.5},
        ValueCase{"1E2#", 100}, ValueCase{"12$", 12}),
    [](const ::testing::TestParamInfo<ValueCase>& info) {
      return testing::case_name(info.param.text);
    });

INSTANTIATE_TEST_SUITE_P(
    Radix, ReadsValue,
    ::testing::Values(ValueCase{"&H1F", 31}, ValueCase{"&h1f", 31}, ValueCase{"&O17", 15},
                      ValueCase{"&o17", 15}, ValueCase{"&17", 15}, ValueCase{"  &17", 15},
                      // No digit of the radix: 0. Blanks end the number.
                      ValueCase{"&8", 0}, ValueCase{"&H", 0}, ValueCase{"&HZ", 0},
                      ValueCase{"&H-", 0}, ValueCase{"&", 0}, ValueCase{"&H 1F", 0},
                      ValueCase{"&H1F 1", 31}, ValueCase{"&O78", 7},
                      // 16-bit reading when the upper 16 bits are zero, 32-bit otherwise.
                      ValueCase{"&HFF", 255}, ValueCase{"&H7FFF", 32767}, ValueCase{"&HFFFF", -1},
                      ValueCase{"&H8000", -32768}, ValueCase{"&H10000", 65536},
                      ValueCase{"&HFFFFFFFF", -1}, ValueCase{"&H80000000", -2147483648.0},
                      ValueCase{"&H7FFFFFFF", 2147483647.0}, ValueCase{"&H-10", -16},
                      ValueCase{"&-10", -8}, ValueCase{"&H+1F", 31}, ValueCase{"&H-8000", -32768},
                      // Suffixes: the value never depends on them; a blank before one hides it.
                      ValueCase{"&HFFFF%", -1}, ValueCase{"&H8000&", -32768},
                      ValueCase{"&H7FFFFFFF&", 2147483647.0},
                      ValueCase{"&H-80000000&", -2147483648.0}, ValueCase{"&H10000 %", 65536},
                      ValueCase{"&H1F!", 31}, ValueCase{"&H1F#", 31}, ValueCase{"&H1F@", 31}),
    [](const ::testing::TestParamInfo<ValueCase>& info) {
      return testing::case_name(info.param.text);
    });

struct ErrorCase {
  std::string text;
  ErrorNumber error;
};

using enum ErrorNumber;

class RefusesNumber : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(RefusesNumber, RaisesError) {
  const ErrorCase& c = GetParam();
  EXPECT_EQ(error_of([&] { text_to_number(c.text); }), c.error) << "text: [" << c.text << "]";
}

INSTANTIATE_TEST_SUITE_P(
    Overflow, RefusesNumber,
    ::testing::Values(ErrorCase{"1E309", overflow}, ErrorCase{"2E308", overflow},
                      ErrorCase{"-1E309", overflow}, ErrorCase{"1.8E308", overflow},
                      ErrorCase{"1E32767", overflow},
                      // Held at the top of the range, never wrapped round to a small exponent.
                      ErrorCase{"1" + std::string(40, '0') + "E99999", overflow},
                      ErrorCase{"1E99999%", overflow}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) {
      return testing::case_name(info.param.text);
    });

INSTANTIATE_TEST_SUITE_P(
    TypeMismatch, RefusesNumber,
    ::testing::Values(
        ErrorCase{"1.5%", type_mismatch}, ErrorCase{"40000%", type_mismatch},
        ErrorCase{"32768%", type_mismatch}, ErrorCase{"-32769%", type_mismatch},
        ErrorCase{"12.%", type_mismatch}, ErrorCase{"1E2%", type_mismatch},
        ErrorCase{"1E%", type_mismatch}, ErrorCase{"1E2&", type_mismatch},
        ErrorCase{"1.5&", type_mismatch}, ErrorCase{"2147483648&", type_mismatch},
        ErrorCase{"-2147483649&", type_mismatch}, ErrorCase{"1 . 5 %", type_mismatch},
        ErrorCase{"1.23456@", type_mismatch}, ErrorCase{"1.00000@", type_mismatch},
        ErrorCase{"1E2@", type_mismatch}, ErrorCase{"922337203685477.5808@", type_mismatch},
        ErrorCase{"-922337203685477.5809@", type_mismatch},
        ErrorCase{"99999999999999999999@", type_mismatch}, ErrorCase{"&H10000%", type_mismatch},
        ErrorCase{"&H-8001%", type_mismatch}, ErrorCase{"&HFFFFFFFF&", type_mismatch},
        ErrorCase{"&H80000000&", type_mismatch}, ErrorCase{"&H-80000001&", type_mismatch},
        ErrorCase{"&H1FFFFFFFF&", type_mismatch}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) {
      return testing::case_name(info.param.text);
    });

// The at-sign limits: the value in ten-thousandths is a signed 64-bit integer, -2^63 included.
TEST(TextToNumber, AtSignTakesTheWholeSigned64BitRange) {
  for (const std::string t : {"922337203685477.5807", "-922337203685477.5808", "0.0001",
                              "000922337203685477.580", "-0.0000"}) {
    double with = 0;
    ASSERT_FALSE(error_of([&] { with = text_to_number(t + "@"); })) << t;
    EXPECT_EQ(bits(with), bits(text_to_number(t))) << t;
  }
}

TEST(TextToNumber, ErrorCarriesTheCallersPlace) {
  const Place here;
  const std::optional<RunError> e = testing::raised_by([&] { text_to_number("1E400", here); });
  ASSERT_TRUE(e) << "no error";
  EXPECT_EQ(e->number(), ErrorNumber::overflow);
  EXPECT_EQ(e->place().line(), here.line());
}

// Only the first 19 significant digits are kept; later ones are dropped, not rounded, but
// those before the point still raise the exponent.
TEST(TextToNumber, KeepsNineteenSignificantDigits) {
  const std::string ones(19, '1');
  EXPECT_EQ(bits(text_to_number(ones + "999999")), bits(text_to_number(ones + "000000")));
  EXPECT_EQ(bits(text_to_number(ones + "999999")), bits(text_to_number(ones + "E6")));
  EXPECT_EQ(bits(text_to_number("0.000" + ones + "999")), bits(text_to_number(ones + "E-22")));
  EXPECT_EQ(bits(text_to_number("1234567890123456789"
                                ".9876")),
            bits(text_to_number("1234567890123456789")));
  // Leading zeros are not significant, before or after the point.
  EXPECT_EQ(bits(text_to_number("0000" + ones + "9")), bits(text_to_number(ones + "0")));
  EXPECT_EQ(bits(text_to_number(".0000" + ones + "9")), bits(text_to_number(ones + "E-23")));
}

TEST(TextToNumber, LongTextTakesPartUpTo128CharactersAfterItsBlanks) {
  // 150 blanks and 50 digits: all 50 digits take part.
  EXPECT_EQ(text_to_number(std::string(150, ' ') + "1" + std::string(49, '0')), 1E49);
  // 200 digits: only the first 128.
  const std::string digits = "1234567890123456789" + std::string(181, '7');
  EXPECT_EQ(bits(text_to_number(digits)), bits(text_to_number("1234567890123456789E109")));
  // The window cuts a long text whatever it holds, even in the middle of a number.
  EXPECT_EQ(text_to_number(std::string(127, '0') + "15"), 1);
  // A text shorter than 128 characters takes part whole, blanks included.
  EXPECT_EQ(text_to_number(std::string(120, ' ') + "1234567"), 1234567);
  // The cut comes after the leading blanks, so an exponent past it is not read.
  EXPECT_EQ(text_to_number(std::string(100, ' ') + std::string(127, '0') + "1E5"), 1);
}

struct SingleCase {
  double value;
  float single;
};

TEST(ToSingle, RoundsToNearestTiesToEven) {
  const double tie_up = 1.0 + 0x1p-23 + 0x1p-24;  // halfway, odd below: rounds up
  const SingleCase cases[] = {
      {text_to_number("1.00000001"), 1.0f},
      {2.5, 2.5f},
      {600.0, 600.0f},
      {1.0 + 0x1p-24, 1.0f},  // halfway, even below
      {tie_up, 1.0f + 0x1p-22f},
      {1.0 + 0x1p-24 + 0x1p-50, 1.0f + 0x1p-23f},
      {0.1, 0.1f},
      {-0.0, -0.0f},
      {0x1.fffffefffffffp127, FLT_MAX},  // just below the halfway point above the largest single
      // Below the normal range: the nearest subnormal or zero, no error.
      {1e-40, 1e-40f},
      {1e-45, std::numeric_limits<float>::denorm_min()},
      {0x1p-150, 0.0f},  // halfway to the smallest subnormal, even below
      {0x1.0000000000001p-150, std::numeric_limits<float>::denorm_min()},
      {-1e-46, -0.0f},
  };
  for (const SingleCase& c : cases) {
    float got = 0;
    ASSERT_FALSE(error_of([&] { got = to_single(c.value); })) << c.value;
    EXPECT_EQ(bits(got), bits(c.single)) << c.value;
  }
}

TEST(ToSingle, ValueThatDoesNotRoundToAFiniteSingleIsOverflow) {
  for (const double v : {0x1.ffffffp127, -0x1.ffffffp127, 1e39, -1e39, DBL_MAX,
                         std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(error_of([&] { to_single(v); }), ErrorNumber::overflow) << v;
  }
  EXPECT_EQ(error_of([] { to_single(text_to_number("1E39")); }), ErrorNumber::overflow);
}

// ---- Exact checks of the power tables ----

// Unsigned integer of any size, little-endian 32-bit limbs; just what the checks need.
struct BigNat {
  std::vector<std::uint32_t> limb;

  explicit BigNat(std::uint64_t v = 0) {
    limb = {static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(v >> 32)};
    trim();
  }
  void trim() {
    while (!limb.empty() && limb.back() == 0) limb.pop_back();
  }
  BigNat& times(std::uint32_t k) {
    std::uint64_t carry = 0;
    for (std::uint32_t& x : limb) {
      const std::uint64_t t = std::uint64_t{x} * k + carry;
      x = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
    if (carry) limb.push_back(static_cast<std::uint32_t>(carry));
    return *this;
  }
  BigNat& shifted_left(int n) {
    for (; n >= 16; n -= 16) times(1u << 16);
    return times(1u << n);
  }
  friend int compare(const BigNat& a, const BigNat& b) {
    if (a.limb.size() != b.limb.size()) return a.limb.size() < b.limb.size() ? -1 : 1;
    for (std::size_t i = a.limb.size(); i-- > 0;)
      if (a.limb[i] != b.limb[i]) return a.limb[i] < b.limb[i] ? -1 : 1;
    return 0;
  }
  // |a - b|
  friend BigNat distance(const BigNat& a, const BigNat& b) {
    const bool swap = compare(a, b) < 0;
    const BigNat& big = swap ? b : a;
    const BigNat& small = swap ? a : b;
    BigNat r;
    r.limb = big.limb;
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < r.limb.size(); ++i) {
      std::int64_t t =
          std::int64_t{r.limb[i]} - borrow - (i < small.limb.size() ? small.limb[i] : 0);
      borrow = t < 0;
      if (t < 0) t += std::int64_t{1} << 32;
      r.limb[i] = static_cast<std::uint32_t>(t);
    }
    r.trim();
    return r;
  }
};

BigNat ten_to(int n) {
  BigNat b(1);
  for (int i = 0; i < n; ++i) b.times(10);
  return b;
}

using number_powers::Extended;

// The table entry is the extended value nearest to 10^n: twice its distance from the exact power
// is at most one unit in the last place, and a tie would have to go to the even significand.
void expect_nearest(Extended x, int n) {
  ASSERT_GE(x.significand, std::uint64_t{1} << 63);
  int cmp = 0;
  if (n >= 0) {
    // Scale by 2^t so every quantity is an integer: 2|M 2^(e+t) - 10^n 2^t| vs 2^(e+t).
    const int t = x.exponent < 0 ? -x.exponent : 0;
    BigNat value = BigNat(x.significand).shifted_left(x.exponent + t + 1);
    BigNat exact = ten_to(n).shifted_left(t + 1);
    cmp = compare(distance(value, exact), BigNat(1).shifted_left(x.exponent + t));
  } else {
    // entry = M 2^e with e < 0: 2|M 10^|n| - 2^-e| vs 10^|n|.
    ASSERT_LT(x.exponent, 0);
    BigNat scaled = BigNat(x.significand);
    for (int i = 0; i < -n; ++i) scaled.times(10);
    scaled.shifted_left(1);
    cmp = compare(distance(scaled, BigNat(1).shifted_left(1 - x.exponent)), ten_to(-n));
  }
  EXPECT_TRUE(cmp < 0 || (cmp == 0 && x.significand % 2 == 0)) << "10^" << n;
}

TEST(PowerTables, EveryEntryIsTheNearestExtendedValue) {
  for (int i = 0; i < 8; ++i) {
    expect_nearest(number_powers::positive.units[i], i);
    expect_nearest(number_powers::positive.eights[i], 8 * i);
    if (i > 0) expect_nearest(number_powers::negative.units[i], -i);
    if (i > 0) expect_nearest(number_powers::negative.eights[i], -8 * i);
  }
  for (int i = 0; i < 6; ++i) {
    expect_nearest(number_powers::positive.sixty_fours[i], 64 * i);
    if (i > 0) expect_nearest(number_powers::negative.sixty_fours[i], -64 * i);
  }
}

TEST(PowerTables, OverflowBoundIsTheFirstMagnitudeThatRoundsToInfinity) {
  const Extended bound = number_powers::overflow_bound;
  EXPECT_EQ(bound.significand >> 63, 1u);
  // Just below it, DBL_MAX; at it, the tie goes to the even significand, 2^1024.
  EXPECT_EQ(number_powers::to_double({bound.significand - 1, bound.exponent}), DBL_MAX);
  EXPECT_EQ(number_powers::to_double({bound.significand & ~std::uint64_t{0x7FF}, bound.exponent}),
            DBL_MAX);
  EXPECT_TRUE(number_powers::to_double({std::uint64_t{1} << 63, 1023 - 63}) ==
              std::ldexp(1.0, 1023));
}

// The rounding to double at the edges of the subnormals and of zero.
TEST(PowerTables, ConversionToDoubleRoundsOnceIntoTheSubnormals) {
  constexpr std::uint64_t top = std::uint64_t{1} << 63;
  const double tiny = std::numeric_limits<double>::denorm_min();
  struct Case {
    Extended x;
    double expected;
  };
  const Case cases[] = {
      {{top, -1074 - 63}, tiny},                   // 2^-1074
      {{top, -1075 - 63}, 0.0},                    // half of it: the tie goes to the even 0
      {{top | 1, -1075 - 63}, tiny},               // just above the half
      {{top | (top >> 1), -1075 - 63}, tiny},      // 0.75 × 2^-1074
      {{top, -1076 - 63}, 0.0},                    // a quarter
      {{top | (top >> 1), -1074 - 63}, 2 * tiny},  // 1.5 × 2^-1074: tie to even 2
      {{top, -1022 - 63}, DBL_MIN},
      {{~std::uint64_t{0}, -1023 - 63}, DBL_MIN},   // rounds up to the smallest normal
      {{top | 0x400, -63}, 1.0},                    // 1 + 2^-53: tie to even 1
      {{top | 0xC00, -63}, 1.0 + 2 * DBL_EPSILON},  // 1 + 3 × 2^-53: tie to even
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bits(number_powers::to_double(c.x)), bits(c.expected))
        << std::hex << c.x.significand << " × 2^" << std::dec << c.x.exponent;
  }
}

// ---- Property: decimal conversion against an exact model of the algorithm ----

#if defined(__SIZEOF_INT128__)
__extension__ typedef unsigned __int128 uint128;

// Rounds the exact product a × b (each with 64 significant bits) to 64 bits, nearest, ties even.
Extended exact_multiply(Extended a, Extended b) {
  const uint128 product = static_cast<uint128>(a.significand) * b.significand;
  int length = 0;
  for (uint128 p = product; p != 0; p >>= 1) ++length;
  const int shift = length - 64;
  std::uint64_t q = static_cast<std::uint64_t>(product >> shift);
  const uint128 rest = product & ((static_cast<uint128>(1) << shift) - 1);
  const uint128 half = static_cast<uint128>(1) << (shift - 1);
  int exponent = a.exponent + b.exponent + shift;
  if (rest > half || (rest == half && (q & 1))) {
    if (++q == 0) {
      q = std::uint64_t{1} << 63;
      ++exponent;
    }
  }
  return {q, exponent};
}
#else
// Rounds the exact product a × b (each with 64 significant bits) to 64 bits, nearest, ties even,
// with the product worked out in 32-bit limbs (no 128-bit integers here).
Extended exact_multiply(Extended a, Extended b) {
  const std::uint32_t x[2] = {static_cast<std::uint32_t>(a.significand),
                              static_cast<std::uint32_t>(a.significand >> 32)};
  const std::uint32_t y[2] = {static_cast<std::uint32_t>(b.significand),
                              static_cast<std::uint32_t>(b.significand >> 32)};
  std::uint32_t p[4] = {};
  for (int i = 0; i < 2; ++i) {
    std::uint64_t carry = 0;
    for (int j = 0; j < 2; ++j) {
      const std::uint64_t t = std::uint64_t{x[i]} * y[j] + p[i + j] + carry;
      p[i + j] = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
    p[i + 2] = static_cast<std::uint32_t>(carry);
  }
  std::uint64_t high = (std::uint64_t{p[3]} << 32) | p[2];
  std::uint64_t low = (std::uint64_t{p[1]} << 32) | p[0];
  int exponent = a.exponent + b.exponent + 64;
  while ((high >> 63) == 0) {
    high = (high << 1) | (low >> 63);
    low <<= 1;
    --exponent;
  }
  const std::uint64_t half = std::uint64_t{1} << 63;
  if (low > half || (low == half && (high & 1))) {
    if (++high == 0) {
      high = half;
      ++exponent;
    }
  }
  return {high, exponent};
}
#endif

// significand × 10^e as the algorithm defines it, modelled with integers: products rounded to
// 64 bits exactly, then one rounding to 53 bits. Normal results only.
double model(std::uint64_t significand, int e) {
  int length = 0;
  for (std::uint64_t s = significand; s != 0; s >>= 1) ++length;
  Extended x{significand << (64 - length), length - 64};
  const number_powers::PowerTable& table = e < 0 ? number_powers::negative
                                                 : number_powers::positive;
  const int n = std::abs(e);
  if (n % 8) x = exact_multiply(x, table.units[n % 8]);
  if (n / 8 % 8) x = exact_multiply(x, table.eights[n / 8 % 8]);
  if (n / 64) x = exact_multiply(x, table.sixty_fours[n / 64]);
  std::uint64_t q = x.significand >> 11;
  const std::uint64_t rest = x.significand & 0x7FF;
  if (rest > 0x400 || (rest == 0x400 && (q & 1))) ++q;  // 2^53 after a carry is still exact
  return std::ldexp(static_cast<double>(q), x.exponent + 11);
}

TEST(TextToNumberProperty, MatchesExactModelAndStaysWithinOneUlpOfCorrectRounding) {
  std::mt19937_64 random(20240611);
  const auto pick = [&](int lo, int hi) {
    return static_cast<int>(std::uniform_int_distribution<int>(lo, hi)(random));
  };
  int differs_from_nearest = 0;
  constexpr int runs = 200000;
  for (int run = 0; run < runs; ++run) {
    // Significant digits S, with the value 0.S × 10^q × 10^x.
    const int length = pick(1, 19);
    std::string s(1, static_cast<char>('1' + pick(0, 8)));
    for (int i = 1; i < length; ++i) s += static_cast<char>('0' + pick(0, 9));
    const int q = pick(-6, 25);
    const int x = pick(-40, 40);
    const bool negative = pick(0, 1) == 1;

    std::string text = negative ? "-" : (pick(0, 3) == 0 ? "+" : "");
    if (q <= 0) text += (pick(0, 1) ? "0." : ".") + std::string(-q, '0') + s;
    else if (q < length) text += s.substr(0, q) + "." + s.substr(q);
    else text += s + std::string(q - length, '0') + (pick(0, 1) ? "." : "");
    if (pick(0, 3) != 0)
      text +=
          std::string(pick(0, 1) ? "E" : "d") + (x < 0 ? "-" : "+") + std::to_string(std::abs(x));
    else if (x != 0) continue;
    // Blanks may stand anywhere after the first character.
    for (int b = pick(0, 2); b > 0; --b) text.insert(pick(1, static_cast<int>(text.size())), " ");

    std::uint64_t significand = std::stoull(s);
    for (int i = length; i < 19; ++i) significand *= 10;
    const double magnitude = model(significand, x + q - 19);
    const double expected = negative ? -magnitude : magnitude;
    const double got = text_to_number(text);
    ASSERT_EQ(bits(got), bits(expected)) << "text: [" << text << "]";

    // Independent bound: within one unit in the last place of the correctly rounded value.
    const double nearest = std::strtod((s + "E" + std::to_string(x + q - length)).c_str(), nullptr);
    ASSERT_LE(std::abs(std::fabs(got) - nearest), std::nextafter(nearest, HUGE_VAL) - nearest)
        << "text: [" << text << "]";
    if (std::fabs(got) != nearest) ++differs_from_nearest;
  }
  // The extended intermediate keeps the result almost always correctly rounded.
  EXPECT_LT(differs_from_nearest, runs / 100);
}

}  // namespace
}  // namespace morvik
