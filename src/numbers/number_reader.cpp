#include "numbers/number_reader.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "numbers/number_powers.h"

// Every rounding step below must happen exactly once and in the stated format: no reassociation,
// no flush of subnormals to zero. The arithmetic is on integers (number_powers.h), so where float
// and double arithmetic runs in wider registers (the x87 of i386) nothing changes: the one
// conversion to double is of a whole number that a double holds and a power of two it reaches,
// exact; the one to single, a cast, rounds once, as the language requires of a cast.
#if defined(__FAST_MATH__) || (defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__)
#error "the number reader must not be built with fast-math options"
#endif

namespace morvik {
namespace {

// 10 × x + digit, or the largest value when that does not fit.
std::uint64_t saturating_append(std::uint64_t x, unsigned digit) {
  constexpr std::uint64_t most = UINT64_MAX;
  return x > (most - digit) / 10 ? most : x * 10 + digit;
}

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
  if (significand == 0) return 0.0;
  const number_powers::PowerTable& table = exponent < 0 ? number_powers::negative
                                                        : number_powers::positive;
  const int n = exponent < 0 ? -exponent : exponent;
  const int a = n % 8;
  const int b = (n / 8) % 8;
  const int c = n / 64;
  const int zeros = std::countl_zero(significand);
  number_powers::Extended x{significand << zeros, -zeros};
  if (a != 0) x = number_powers::multiply(x, table.units[a]);
  if (b != 0) x = number_powers::multiply(x, table.eights[b]);
  if (c != 0) x = number_powers::multiply(x, table.sixty_fours[c]);
  if (!(x < number_powers::overflow_bound)) raise_error(ErrorNumber::overflow, place);
  // A single rounding to nearest, ties to even, subnormals included.
  return number_powers::to_double(x);
}

// Takes a sign if c, the next character, is one; true for a minus sign.
bool take_sign(char c, Cursor& in) {
  if (c != '+' && c != '-') return false;
  in.take();
  return c == '-';
}

// The digits of a decimal number, with at most one point among them, as far as they are read.
struct DecimalDigits {
  bool point = false;
  bool significant = false;  // a significant digit was read
  std::uint64_t significand = 0;
  int kept = 0;               // significant digits in the significand
  int before_point = 0;       // significant digits before the point, kept or not
  int zeros_after_point = 0;  // zeros between the point and the first significant digit
  int after_point = 0;        // every digit after the point
  std::uint64_t exact = 0;    // the digits from the first significant one, saturated
};

// Digits and one point, blanks ignored between them; leading zeros are not significant, and
// only the first 19 significant digits go into the significand.
DecimalDigits read_digits(Cursor& in) {
  DecimalDigits d;
  for (;;) {
    const char c = in.peek_past_blanks();
    if (c == '.' && !d.point) {
      d.point = true;
      in.take();
      continue;
    }
    if (!is_digit(c)) break;
    in.take();
    const int digit = c - '0';
    if (d.point) ++d.after_point;
    if (digit == 0 && !d.significant) {
      if (d.point) ++d.zeros_after_point;
      continue;
    }
    d.significant = true;
    if (!d.point) ++d.before_point;
    if (d.kept < significand_digits) {
      d.significand = d.significand * 10 + static_cast<unsigned>(digit);
      ++d.kept;
    }
    d.exact = saturating_append(d.exact, static_cast<unsigned>(digit));
  }
  return d;
}

struct ExponentPart {
  bool present = false;
  int written = 0;  // with its sign; the digits saturate at 32767
};

// E or D (either case), an optional sign and digits. The letter starts an exponent part also
// when no digit follows it.
ExponentPart read_exponent(Cursor& in) {
  ExponentPart e;
  if (const char c = upper(in.peek_past_blanks()); c != 'E' && c != 'D') return e;
  e.present = true;
  in.take();
  const bool negative = take_sign(in.peek_past_blanks(), in);
  for (char d = in.peek_past_blanks(); is_digit(d); d = in.peek_past_blanks()) {
    in.take();
    e.written = e.written * 10 + (d - '0');
    if (e.written > exponent_limit) e.written = exponent_limit;
  }
  if (negative) e.written = -e.written;
  return e;
}

// The magnitude of digits that hold a significant digit: the significand filled up to 19
// digits, scaled by the decimal exponent held in its range.
double decimal_magnitude(const DecimalDigits& d, int written_exponent, Place place) {
  std::uint64_t significand = d.significand;
  for (int i = d.kept; i < significand_digits; ++i) significand *= 10;
  const int k = d.before_point > 0 ? d.before_point : -d.zeros_after_point;
  int e = written_exponent + k - significand_digits;  // |e| stays far below INT_MAX
  if (e > largest_exponent) e = largest_exponent;
  if (e < smallest_exponent) e = smallest_exponent;
  return scale(significand, e, place);
}

// The type suffix after a decimal number: % and & want a whole number in their range, the at
// sign a value that fits in ten-thousandths; ! and # change nothing; anything else is not a
// suffix.
void check_decimal_suffix(char suffix, const DecimalDigits& d, bool exponent_part, bool negative,
                          double value, Place place) {
  const bool whole = !d.point && !exponent_part;
  switch (suffix) {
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
      if (exponent_part || d.after_point > 4) raise_error(ErrorNumber::type_mismatch, place);
      // Saturated at 2^64 - 1, far above the limit.
      std::uint64_t units = d.exact;
      for (int i = d.after_point; i < 4; ++i) units = saturating_append(units, 0);
      const std::uint64_t limit = (std::uint64_t{1} << 63) - (negative ? 0 : 1);
      if (units > limit) raise_error(ErrorNumber::type_mismatch, place);
      break;
    }
    default: break;
  }
}

// A decimal number: sign, digits with a point, exponent part, type suffix, blanks ignored
// between any two of their characters. Without a significant digit the value is zero with the
// written sign.
double read_decimal(Cursor& in, Place place) {
  const bool negative = take_sign(in.peek_past_blanks(), in);
  const DecimalDigits digits = read_digits(in);
  const ExponentPart exponent = read_exponent(in);
  const double magnitude = digits.significant ? decimal_magnitude(digits, exponent.written, place)
                                              : 0.0;
  const double value = negative ? -magnitude : magnitude;
  check_decimal_suffix(in.peek_past_blanks(), digits, exponent.present, negative, value, place);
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
  const bool negative = take_sign(in.peek(), in);  // no blanks in a radix number
  std::uint32_t accumulator = 0;                   // wraps modulo 2^32
  std::uint64_t written = 0;  // the value of the digits, saturated above 32 bits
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
