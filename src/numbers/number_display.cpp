#include "numbers/number_display.h"

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace morvik {
namespace {

// A decimal number D × 10^p with D a string of digits.
struct Decimal {
  std::string digits;
  int power = 0;
};

// The exact decimal value of a positive finite float. The float is m × 2^e; for e < 0 it equals
// (m × 5^-e) × 10^e, so the digits come from an integer product either way.
Decimal exact_decimal(float magnitude) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(magnitude);
  const std::uint32_t field = (bits >> 23) & 0xFFu;
  std::uint32_t m = bits & 0x7FFFFFu;
  int e = -149;
  if (field != 0) {
    m |= 0x800000u;
    e = static_cast<int>(field) - 150;
  }
  // Little-endian limbs of nine decimal digits each.
  constexpr std::uint32_t base = 1000000000u;
  std::vector<std::uint32_t> limbs{m % base, m / base};
  const std::uint32_t factor = e >= 0 ? 2u : 5u;
  for (int i = 0; i < std::abs(e); ++i) {
    std::uint64_t carry = 0;
    for (std::uint32_t& limb : limbs) {
      const std::uint64_t t = std::uint64_t{limb} * factor + carry;
      limb = static_cast<std::uint32_t>(t % base);
      carry = t / base;
    }
    if (carry != 0) limbs.push_back(static_cast<std::uint32_t>(carry));
  }
  while (limbs.size() > 1 && limbs.back() == 0) limbs.pop_back();

  Decimal d;
  d.digits = std::to_string(limbs.back());
  for (std::size_t i = limbs.size() - 1; i-- > 0;) {
    const std::string part = std::to_string(limbs[i]);
    d.digits.append(9 - part.size(), '0');
    d.digits += part;
  }
  d.power = e >= 0 ? 0 : e;
  return d;
}

void drop_trailing_zeros(Decimal& d) {
  while (d.digits.size() > 1 && d.digits.back() == '0') {
    d.digits.pop_back();
    ++d.power;
  }
}

// Keeps the first `keep` digits; a first dropped digit of 5 or more adds one to them (half up,
// no ties to even), with the carry running to the left.
void round_to(Decimal& d, std::size_t keep) {
  if (d.digits.size() > keep) {
    const bool up = d.digits[keep] >= '5';
    d.power += static_cast<int>(d.digits.size() - keep);
    d.digits.resize(keep);
    if (up) {
      std::size_t i = keep;
      while (i > 0 && d.digits[i - 1] == '9') d.digits[--i] = '0';
      if (i == 0) d.digits.insert(d.digits.begin(), '1');
      else ++d.digits[i - 1];
    }
  }
  drop_trailing_zeros(d);
}

std::string digit_text(const Decimal& d) {
  const std::string& D = d.digits;
  const int n = static_cast<int>(D.size());
  const int p = d.power;
  const int k = p + n;  // digits before the point
  if (std::abs(p) > 7 || k > 7) {
    std::string text(1, D[0]);
    if (n > 1) text += '.' + D.substr(1);
    const int exponent = k - 1;
    text += exponent < 0 ? "E-" : "E+";
    const int magnitude = std::abs(exponent);
    text += static_cast<char>('0' + magnitude / 10);
    text += static_cast<char>('0' + magnitude % 10);
    return text;
  }
  if (p >= 0) return D + std::string(static_cast<std::size_t>(p), '0');
  if (k > 0)
    return D.substr(0, static_cast<std::size_t>(k)) + '.' + D.substr(static_cast<std::size_t>(k));
  return '.' + std::string(static_cast<std::size_t>(-k), '0') + D;
}

}  // namespace

std::string display_form(float value) {
  std::string form(1, value < 0.0f ? '-' : ' ');
  const float magnitude = value < 0.0f ? -value : value;
  Decimal d{"0", 0};
  if (magnitude != 0.0f) {
    d = exact_decimal(magnitude);
    round_to(d, 16);
    round_to(d, 7);
  }
  form += digit_text(d);
  form += ' ';
  return form;
}

}  // namespace morvik
