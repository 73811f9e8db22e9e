#include "numbers/number_reader.h"

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "numbers/number_powers.h"

// Every rounding step below must happen exactly once and in the stated format: no reassociation,
// no flush of subnormals to zero, no arithmetic carried out in a wider format than written.
#if defined(__FAST_MATH__) || (defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__)
#error "the number reader must not be built with fast-math options"
#endif
static_assert(FLT_EVAL_METHOD == 0, "float and double arithmetic must not use excess precision");

namespace morvik {
namespace {

__extension__ typedef unsigned __int128 uint128;

// At most this many characters of a long text take part.
constexpr std::size_t window = 128;
// Significant digits kept in the significand; 10^19 < 2^64.
constexpr int significand_digits = 19;
constexpr int exponent_limit = 32767;
constexpr int smallest_exponent = -346;
constexpr int largest_exponent = 314;

bool is_leading_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
// Inside a decimal number carriage return is ignored as well.
bool is_blank(char c) { return is_leading_blank(c) || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}
  // The next character, or 0 at the end.
  char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  void take() { ++pos_; }
  char peek_past_blanks() {
    while (pos_ < text_.size() && is_blank(text_[pos_])) ++pos_;
    return peek();
  }
  void skip_leading_blanks() {
    while (pos_ < text_.size() && is_leading_blank(text_[pos_])) ++pos_;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// The part of the text that takes part: up to a byte 0, and of a long text at most 128
// characters after its leading blanks.
std::string_view taking_part(std::string_view text) {
  if (const std::size_t end = text.find('\0'); end != std::string_view::npos)
    text = text.substr(0, end);
  if (text.size() < window) return text;
  std::size_t start = 0;
  while (start < text.size() && is_leading_blank(text[start])) ++start;
  return text.substr(start, window);
}

// significand × 10^exponent built in extended precision, as a double. The magnitude of the
// exponent is split into a + 8b + 64c and the factors are applied in that order, each product
// rounded to extended precision.
double scale(std::uint64_t significand, int exponent, Place place) {
  const number_powers::PowerTable& table =
      exponent < 0 ? number_powers::negative : number_powers::positive;
  const int n = exponent < 0 ? -exponent : exponent;
  const int a = n % 8;
  const int b = (n / 8) % 8;
  const int c = n / 64;
  long double x = static_cast<long double>(significand);
  if (a != 0) x *= table.units[a];
  if (b != 0) x *= table.eights[b];
  if (c != 0) x *= table.sixty_fours[c];
  if (x >= number_powers::overflow_bound) raise_error(ErrorNumber::overflow, place);
  // A single rounding to nearest, ties to even, subnormals included.
  return static_cast<double>(x);
}

double read_decimal(Cursor& in, Place place) {
  bool negative = false;
  if (const char c = in.peek_past_blanks(); c == '+' || c == '-') {
    negative = c == '-';
    in.take();
  }

  bool point = false;
  bool seen_significant = false;
  std::uint64_t significand = 0;
  int kept = 0;                  // significant digits in the significand
  int before_point = 0;          // significant digits before the point, kept or not
  int zeros_after_point = 0;     // zeros between the point and the first significant digit
  int after_point = 0;           // every digit after the point
  uint128 exact = 0;   // the digits from the first significant one, saturated
  constexpr uint128 exact_cap = static_cast<uint128>(1) << 100;
  for (;;) {
    const char c = in.peek_past_blanks();
    if (c == '.' && !point) {
      point = true;
      in.take();
      continue;
    }
    if (!is_digit(c)) break;
    in.take();
    const int digit = c - '0';
    if (point) ++after_point;
    if (digit == 0 && !seen_significant) {
      if (point) ++zeros_after_point;
      continue;
    }
    seen_significant = true;
    if (!point) ++before_point;
    if (kept < significand_digits) {
      significand = significand * 10 + static_cast<unsigned>(digit);
      ++kept;
    }
    exact = exact < exact_cap ? exact * 10 + static_cast<unsigned>(digit) : exact_cap;
  }

  bool exponent_part = false;
  int written_exponent = 0;
  if (const char c = upper(in.peek_past_blanks()); c == 'E' || c == 'D') {
    exponent_part = true;
    in.take();
    bool exponent_negative = false;
    if (const char s = in.peek_past_blanks(); s == '+' || s == '-') {
      exponent_negative = s == '-';
      in.take();
    }
    for (char d = in.peek_past_blanks(); is_digit(d); d = in.peek_past_blanks()) {
      in.take();
      written_exponent = written_exponent * 10 + (d - '0');
      if (written_exponent > exponent_limit) written_exponent = exponent_limit;
    }
    if (exponent_negative) written_exponent = -written_exponent;
  }

  double magnitude = 0.0;
  if (seen_significant) {
    for (int i = kept; i < significand_digits; ++i) significand *= 10;
    const int k = before_point > 0 ? before_point : -zeros_after_point;
    int e = written_exponent + k - significand_digits;  // |e| stays far below INT_MAX
    if (e > largest_exponent) e = largest_exponent;
    if (e < smallest_exponent) e = smallest_exponent;
    magnitude = scale(significand, e, place);
  }
  const double value = negative ? -magnitude : magnitude;

  const bool whole = !point && !exponent_part;
  switch (in.peek_past_blanks()) {
    case '%':
      if (!whole || value < -32768.0 || value > 32767.0)
        raise_error(ErrorNumber::type_mismatch, place);
      break;
    case '&':
      if (!whole || value < -2147483648.0 || value > 2147483647.0)
        raise_error(ErrorNumber::type_mismatch, place);
      break;
    case '@': {
      // The value in ten-thousandths must fit a signed 64-bit integer.
      if (exponent_part || after_point > 4) raise_error(ErrorNumber::type_mismatch, place);
      uint128 units = exact;
      for (int i = after_point; i < 4; ++i) units *= 10;
      const uint128 limit = (static_cast<uint128>(1) << 63) - (negative ? 0 : 1);
      if (units > limit) raise_error(ErrorNumber::type_mismatch, place);
      break;
    }
    default:  // ! and # change nothing; anything else is not a suffix
      break;
  }
  return value;
}

int radix_digit(char c, unsigned radix) {
  int d = -1;
  if (is_digit(c)) d = c - '0';
  else if (upper(c) >= 'A' && upper(c) <= 'F') d = upper(c) - 'A' + 10;
  return d >= 0 && static_cast<unsigned>(d) < radix ? d : -1;
}

double read_radix(Cursor& in, Place place) {
  in.take();  // the &
  unsigned radix = 8;
  if (const char c = upper(in.peek()); c == 'H') {
    radix = 16;
    in.take();
  } else if (c == 'O') {
    in.take();
  }
  bool negative = false;
  if (const char c = in.peek(); c == '+' || c == '-') {
    negative = c == '-';
    in.take();
  }
  std::uint32_t accumulator = 0;   // wraps modulo 2^32
  std::uint64_t written = 0;       // the value of the digits, saturated above 32 bits
  constexpr std::uint64_t written_cap = std::uint64_t{1} << 40;
  for (int d = radix_digit(in.peek(), radix); d >= 0; d = radix_digit(in.peek(), radix)) {
    in.take();
    accumulator = accumulator * radix + static_cast<std::uint32_t>(d);
    written = written < written_cap ? written * radix + static_cast<unsigned>(d) : written_cap;
  }
  if (negative) accumulator = 0u - accumulator;
  // Two's complement of 32 bits, or of the lower 16 when the upper 16 are all zero.
  const std::int32_t value = (accumulator >> 16) == 0
                                 ? static_cast<std::int16_t>(accumulator & 0xFFFFu)
                                 : static_cast<std::int32_t>(accumulator);

  switch (in.peek()) {  // no blanks may stand before the suffix of a radix number
    case '%':
      if (value < -32768 || value > 32767) raise_error(ErrorNumber::type_mismatch, place);
      break;
    case '&': {
      // The number as written, its sign and the value of its digits, must be a 32-bit integer.
      const std::uint64_t limit = negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
      if (written > limit) raise_error(ErrorNumber::type_mismatch, place);
      break;
    }
    default:  // ! # and @ are taken: a radix number is a whole number that always fits
      break;
  }
  return value;
}

}  // namespace

double text_to_number(std::string_view text, Place place) {
  Cursor in(taking_part(text));
  in.skip_leading_blanks();
  if (in.peek() == '&') return read_radix(in, place);
  return read_decimal(in, place);
}

float to_single(double value, Place place) {
  const float single = static_cast<float>(value);
  if (!std::isfinite(single)) raise_error(ErrorNumber::overflow, place);
  return single;
}

}  // namespace morvik
