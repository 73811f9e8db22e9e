#include "numbers/number_display.h"

#include <gtest/gtest.h>

#include "support/case_names.h"

#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

namespace morvik {
namespace {

struct DisplayCase {
  float value;
  std::string form;
};

class DisplayForm : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayForm, ShowsValue) {
  const DisplayCase& c = GetParam();
  EXPECT_EQ(display_form(c.value), c.form) << "value " << c.value;
}

INSTANTIATE_TEST_SUITE_P(
    WorkedValues, DisplayForm,
    ::testing::Values(
        DisplayCase{2.0f, " 2 "}, DisplayCase{600.0f, " 600 "}, DisplayCase{-3.0f, "-3 "},
        DisplayCase{0.0f, " 0 "}, DisplayCase{-0.0f, " 0 "}, DisplayCase{0.5f, " .5 "},
        DisplayCase{0.1f, " .1 "}, DisplayCase{12.5f, " 12.5 "},
        DisplayCase{1.0f / 3.0f, " .3333333 "}, DisplayCase{2.0f / 3.0f, " .6666667 "},
        DisplayCase{1234567.0f, " 1234567 "}, DisplayCase{9999999.0f, " 9999999 "},
        DisplayCase{10000000.0f, " 1E+07 "}, DisplayCase{12345678.0f, " 1.234568E+07 "},
        DisplayCase{16777216.0f, " 1.677722E+07 "}, DisplayCase{0.0000001f, " .0000001 "},
        DisplayCase{0.0000125f, " .0000125 "}, DisplayCase{0.00000125f, " 1.25E-06 "},
        DisplayCase{1E-10f, " 1E-10 "}, DisplayCase{-1.5E+20f, "-1.5E+20 "}),
    [](const ::testing::TestParamInfo<DisplayCase>& info) {
      return testing::case_name(info.param.value);
    });

INSTANTIATE_TEST_SUITE_P(
    EdgeValues, DisplayForm,
    ::testing::Values(
        // Held as 1.00000012: the 7-digit rounding shows 1.
        DisplayCase{1.0000001f, " 1 "}, DisplayCase{99999.99f, " 99999.99 "},
        DisplayCase{0.00000001f, " 1E-08 "}, DisplayCase{-0.75f, "-.75 "},
        // The 8th digit alone decides, and a tie goes up.
        DisplayCase{12345665.0f, " 1.234567E+07 "}, DisplayCase{1048576.5f, " 1048577 "},
        DisplayCase{16777215.0f, " 1.677722E+07 "}, DisplayCase{123456.75f, " 123456.8 "},
        // A carry through all 7 digits: 1E11 is held as 99999997952.
        DisplayCase{1e11f, " 1E+11 "}, DisplayCase{std::nextafter(1e11f, 0.0f), " 9.999999E+10 "},
        DisplayCase{std::nextafter(1.0f, 0.0f), " .9999999 "},
        DisplayCase{12340000.0f, " 1.234E+07 "}, DisplayCase{1200000.0f, " 1200000 "},
        // Range ends; the longest form has 14 characters.
        DisplayCase{FLT_MAX, " 3.402823E+38 "}, DisplayCase{-FLT_MAX, "-3.402823E+38 "},
        DisplayCase{std::numeric_limits<float>::denorm_min(), " 1.401298E-45 "},
        DisplayCase{FLT_MIN, " 1.175494E-38 "}, DisplayCase{-1.234568E-38f, "-1.234568E-38 "}),
    [](const ::testing::TestParamInfo<DisplayCase>& info) {
      return testing::case_name(info.param.value);
    });

// ---- Property: random values against an exact decimal expansion ----

// The exact value of a positive finite float as digits G and a power p (value = G × 10^p), found
// by writing it as M / 2^k and producing the digits of the integer part and of the fraction.
struct Exact {
  std::string digits;
  int power = 0;
};

Exact exact_value(float f) {
  int e = 0;
  const float fraction = std::frexp(f, &e);
  const auto m = static_cast<std::uint32_t>(std::ldexp(fraction, 24));
  const int k = 24 - e;  // f = m / 2^k
  Exact x;
  if (k <= 0) {
    // m × 2^-k in decimal digits, doubled digit by digit (it may pass 64 bits).
    for (std::uint32_t n = m; n != 0; n /= 10)
      x.digits.insert(x.digits.begin(), static_cast<char>('0' + n % 10));
    for (int i = 0; i < -k; ++i) {
      int carry = 0;
      for (auto d = x.digits.rbegin(); d != x.digits.rend(); ++d) {
        const int v = (*d - '0') * 2 + carry;
        *d = static_cast<char>('0' + v % 10);
        carry = v / 10;
      }
      if (carry != 0) x.digits.insert(x.digits.begin(), static_cast<char>('0' + carry));
    }
    return x;
  }
  if (k < 32) {
    for (std::uint32_t n = m >> k; n != 0; n /= 10)
      x.digits.insert(x.digits.begin(), static_cast<char>('0' + n % 10));
  }
  // The fraction numerator below 2^k, in 32-bit limbs; each step multiplies by 10 and takes the
  // bits from k upwards as the next digit.
  std::array<std::uint32_t, 8> num{};
  const std::uint64_t low = k < 32 ? (m & ((1u << k) - 1u)) : m;
  num[0] = static_cast<std::uint32_t>(low);
  const auto is_zero = [&] {
    for (std::uint32_t v : num)
      if (v) return false;
    return true;
  };
  while (!is_zero()) {
    std::uint64_t carry = 0;
    for (std::uint32_t& v : num) {
      const std::uint64_t t = std::uint64_t{v} * 10 + carry;
      v = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
    int digit = 0;
    for (int b = 3; b >= 0; --b)
      digit = digit * 2 + static_cast<int>((num[(k + b) / 32] >> ((k + b) % 32)) & 1u);
    num[k / 32] &= (1u << (k % 32)) - 1u;
    for (std::size_t i = k / 32 + 1; i < num.size(); ++i) num[i] = 0;
    x.digits += static_cast<char>('0' + digit);
    --x.power;
  }
  const std::size_t first = x.digits.find_first_not_of('0');
  x.digits.erase(0, first);
  return x;
}

std::uint64_t ten_to(int n) {
  std::uint64_t r = 1;
  while (n-- > 0) r *= 10;
  return r;
}

int digit_count(std::uint64_t n) {
  int c = 1;
  while (n >= 10) {
    n /= 10;
    ++c;
  }
  return c;
}

void strip_zeros(std::uint64_t& n, int& p) {
  while (n != 0 && n % 10 == 0) {
    n /= 10;
    ++p;
  }
}

// The digits and power the display must show, with integer arithmetic: 16 digits rounded half
// up, then 7 digits decided by the 8th alone.
std::pair<std::string, int> expected_digits(float magnitude) {
  if (magnitude == 0.0f) return {"0", 0};
  const Exact x = exact_value(magnitude);
  const int length = static_cast<int>(x.digits.size());
  std::uint64_t n = 0;
  int p = x.power;
  if (length <= 16) {
    n = std::stoull(x.digits);
  } else {
    n = std::stoull(x.digits.substr(0, 16));
    p += length - 16;
    if (x.digits[16] >= '5') ++n;
    if (n == ten_to(16)) {
      n = ten_to(15);
      ++p;
    }
  }
  strip_zeros(n, p);
  if (const int d = digit_count(n); d > 7) {
    const std::uint64_t eight = n / ten_to(d - 8);
    n = eight / 10 + (eight % 10 >= 5 ? 1 : 0);
    p += d - 7;
    strip_zeros(n, p);
  }
  return {std::to_string(n), p};
}

// Reads a digit text back as digits D and power p, checking its shape on the way.
::testing::AssertionResult parse_digit_text(const std::string& text, std::string& digits, int& p) {
  const std::size_t e = text.find('E');
  if (e != std::string::npos) {
    // d[.ddd]E±dd, with no trailing zero in the digits.
    const std::string mantissa = text.substr(0, e);
    const std::string exponent = text.substr(e + 1);
    if (exponent.size() != 3 || (exponent[0] != '+' && exponent[0] != '-') ||
        !std::isdigit(static_cast<unsigned char>(exponent[1])) ||
        !std::isdigit(static_cast<unsigned char>(exponent[2])))
      return ::testing::AssertionFailure() << "bad exponent in " << text;
    if (mantissa.empty() || mantissa[0] < '1' || mantissa[0] > '9' ||
        (mantissa.size() > 1 && (mantissa[1] != '.' || mantissa.size() < 3)))
      return ::testing::AssertionFailure() << "bad mantissa in " << text;
    digits = mantissa.substr(0, 1) + (mantissa.size() > 2 ? mantissa.substr(2) : "");
    p = std::stoi(exponent) - static_cast<int>(digits.size() - 1);
  } else {
    const std::size_t point = text.find('.');
    if (point == std::string::npos) {
      if (text.size() > 1 && text[0] == '0')
        return ::testing::AssertionFailure() << "leading zero in " << text;
      digits = text;
      p = 0;
      while (digits.size() > 1 && digits.back() == '0') {
        digits.pop_back();
        ++p;
      }
    } else {
      if (point > 0 && text[0] == '0')
        return ::testing::AssertionFailure() << "leading zero in " << text;
      const std::string before = text.substr(0, point);
      const std::string after = text.substr(point + 1);
      if (after.empty() || after.back() == '0')
        return ::testing::AssertionFailure() << "bad fraction in " << text;
      digits = before + after;
      digits.erase(0, digits.find_first_not_of('0'));
      p = -static_cast<int>(after.size());
    }
  }
  for (char c : digits)
    if (c < '0' || c > '9') return ::testing::AssertionFailure() << "bad digit in " << text;
  const int n = static_cast<int>(digits.size());
  const bool exponent_form_due = std::abs(p) > 7 || p + n > 7;
  if (exponent_form_due != (e != std::string::npos))
    return ::testing::AssertionFailure() << "wrong notation: " << text;
  return ::testing::AssertionSuccess();
}

void check_display(float value) {
  const std::string form = display_form(value);
  ASSERT_GE(form.size(), 3u);
  ASSERT_LE(form.size(), 14u) << form;
  EXPECT_EQ(form.front(), value < 0.0f ? '-' : ' ') << form;
  EXPECT_EQ(form.back(), ' ') << form;
  std::string digits;
  int p = 0;
  ASSERT_TRUE(parse_digit_text(form.substr(1, form.size() - 2), digits, p))
      << std::hexfloat << value;
  const auto [want_digits, want_p] = expected_digits(std::fabs(value));
  EXPECT_EQ(digits, want_digits) << "value " << std::hexfloat << value << " form [" << form << "]";
  EXPECT_EQ(p, want_p) << "value " << std::hexfloat << value << " form [" << form << "]";
}

TEST(DisplayFormProperty, RandomBitPatternsMatchExactExpansion) {
  std::mt19937 random(19870312);
  for (int run = 0; run < 100000; ++run) {
    const std::uint32_t b = static_cast<std::uint32_t>(random());
    if (((b >> 23) & 0xFFu) == 0xFFu) continue;  // infinities and NaNs are never shown
    check_display(std::bit_cast<float>(b));
    if (::testing::Test::HasFailure()) return;
  }
}

// Values near short decimals, where the roundings carry and trailing zeros appear.
TEST(DisplayFormProperty, ShortDecimalsMatchExactExpansion) {
  std::mt19937 random(4711);
  for (int run = 0; run < 100000; ++run) {
    std::string text = random() % 2 ? "-" : "";
    const int length = 1 + static_cast<int>(random() % 9);
    for (int i = 0; i < length; ++i) text += "0123456789999995"[random() % 16];
    text += "E" + std::to_string(static_cast<int>(random() % 90) - 50);
    const float value = std::strtof(text.c_str(), nullptr);
    if (!std::isfinite(value)) continue;
    check_display(value);
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace morvik
