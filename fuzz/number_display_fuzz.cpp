// The display form of every finite float, read back by the text-to-number conversion and
// stored in single precision.
//
// The form shows at most 7 significant digits, and a float needs up to 9 to be told from its
// neighbours, so reading it back does not always give the float that was shown. What holds:
//  - the form is a sign position (a minus sign for a negative value, else a blank), a digit
//    text in plain or exponent form with at most 7 significant digits, and one blank;
//  - the decimal shown, D, is within half a unit of its 7th significant digit of the float x
//    (a hair more for the 16-digit rounding that comes first);
//  - reading D back never fails, and gives the float nearest to D (as the C library's
//    correctly rounded strtof finds it). The reader scales in extended precision and rounds
//    to double before single, so where D lies within 2^-60 (relative) of the midpoint of two
//    floats either of them is accepted.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "numbers/number_display.h"
#include "numbers/number_reader.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Checks the digit text and gives the power of ten of its first significant digit.
int check_digit_text(const std::string& t, float x) {
  const char* form = t.c_str();
  std::size_t e = t.find('E');
  std::string mantissa = e == std::string::npos ? t : t.substr(0, e);
  int significant = 0;
  bool leading = true, point = false;
  int point_at = -1, first_at = -1, digits_seen = 0;
  for (std::size_t i = 0; i < mantissa.size(); ++i) {
    char c = mantissa[i];
    if (c == '.') {
      FUZZ_CHECK(!point, "two points in %s (x = %a)", form, static_cast<double>(x));
      point = true;
      point_at = digits_seen;
      continue;
    }
    FUZZ_CHECK(is_digit(c), "byte %d in %s (x = %a)", c, form, static_cast<double>(x));
    if (c != '0' && leading) {
      leading = false;
      first_at = digits_seen;
    }
    if (!leading) ++significant;
    ++digits_seen;
  }
  FUZZ_CHECK(digits_seen > 0 && significant <= 7, "digits of %s (x = %a)", form,
             static_cast<double>(x));
  if (point) {
    FUZZ_CHECK(mantissa.back() != '0' && mantissa.back() != '.', "trailing zero in %s", form);
  }
  if (x == 0) {
    FUZZ_CHECK(t == "0", "zero shows as %s", form);
    return 0;
  }
  if (point_at < 0) point_at = digits_seen;
  int power = point_at - first_at - 1;
  if (e != std::string::npos) {
    FUZZ_CHECK(e == 1 || (e > 2 && mantissa[1] == '.'), "exponent form %s", form);
    FUZZ_CHECK(t.size() == e + 4 && (t[e + 1] == '+' || t[e + 1] == '-') && is_digit(t[e + 2]) &&
                   is_digit(t[e + 3]),
               "exponent of %s", form);
    int exponent = (t[e + 2] - '0') * 10 + (t[e + 3] - '0');
    power += t[e + 1] == '-' ? -exponent : exponent;
  }
  return power;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, data, size < 4 ? size : 4);
  float x;
  std::memcpy(&x, &bits, sizeof x);
  if (!std::isfinite(x)) return 0;

  const std::string shown = morvik::display_form(x);
  const char* form = shown.c_str();
  FUZZ_CHECK(shown.size() >= 3 && shown.size() <= 14, "length of [%s]", form);
  FUZZ_CHECK(shown.back() == ' ', "no trailing blank in [%s]", form);
  FUZZ_CHECK(shown[0] == (std::signbit(x) && x != 0 ? '-' : ' '), "sign position of [%s] for %a",
             form, static_cast<double>(x));
  const std::string digits = shown.substr(1, shown.size() - 2);
  const int power = check_digit_text(digits, x);

  // The decimal shown, and how far it may lie from x.
  const long double shown_value = std::strtold(form, nullptr);
  if (x != 0) {
    const long double half_unit = 0.5L * std::pow(10.0L, power - 6);
    const long double distance = std::fabs(shown_value - static_cast<long double>(x));
    FUZZ_CHECK(distance <= half_unit * (1 + 1e-9L), "[%s] is %Lg from %a (half unit %Lg)", form,
               distance, static_cast<double>(x), half_unit);
  }

  float read_back = 0;
  try {
    read_back = morvik::to_single(morvik::text_to_number(shown));
  } catch (const morvik::RunError& e) {
    FUZZ_CHECK(false, "reading [%s] back raised %d", form, morvik::error_code(e.number()));
  }
  const float nearest = std::strtof(form, nullptr);
  if (read_back != nearest || std::signbit(read_back) != std::signbit(nearest)) {
    const bool neighbours = std::nextafter(nearest, read_back) == read_back;
    const long double midpoint =
        (static_cast<long double>(nearest) + static_cast<long double>(read_back)) / 2;
    const bool near_midpoint = std::fabs(shown_value - midpoint) <=
                               std::fabs(midpoint) * std::ldexp(1.0L, -60);
    FUZZ_CHECK(neighbours && near_midpoint, "[%s] reads back as %a, nearest float %a", form,
               static_cast<double>(read_back), static_cast<double>(nearest));
  }
  return 0;
}
