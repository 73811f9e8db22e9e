// Powers of ten in extended precision for the decimal reader, each the extended value nearest
// to the exact power. They are computed at compile time with exact big-integer arithmetic
// (never by multiplying rounded powers together), so every entry carries one rounding only.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

namespace morvik::number_powers {

// The reader computes in the x86 extended format (a 64-bit significand), carried out with
// integers so that every machine gives the same bits, whatever its long double is. The
// exponent's range is never reached by the reader's values (10^-400 to 10^400).
struct Extended {
  std::uint64_t significand;  // its top bit set
  int exponent;               // the value is significand × 2^exponent
};

// a × b rounded to 64 significant bits, to nearest, ties to even: one extended multiplication.
constexpr Extended multiply(Extended a, Extended b) {
  // The 128-bit product from 32-bit halves: high and low 64 bits.
  const std::uint64_t a1 = a.significand >> 32, a0 = a.significand & 0xFFFFFFFFu;
  const std::uint64_t b1 = b.significand >> 32, b0 = b.significand & 0xFFFFFFFFu;
  const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const std::uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
  std::uint64_t high = p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32);
  std::uint64_t low = (middle << 32) | (p00 & 0xFFFFFFFFu);
  int exponent = a.exponent + b.exponent + 64;
  // The product lies in [2^126, 2^128): its top bit is bit 127 or bit 126.
  if ((high >> 63) == 0) {
    high = (high << 1) | (low >> 63);
    low <<= 1;
    --exponent;
  }
  constexpr std::uint64_t half = std::uint64_t{1} << 63;
  if (low > half || (low == half && (high & 1u))) {
    if (++high == 0) return {half, exponent + 1};
  }
  return {high, exponent};
}

constexpr bool operator<(Extended a, Extended b) {
  return a.exponent < b.exponent || (a.exponent == b.exponent && a.significand < b.significand);
}

// The double nearest to x, ties to even, subnormals included: the one rounding of an extended
// value to double. x must lie below overflow_bound.
inline double to_double(Extended x) {
  // x lies in [2^top, 2^(top+1)); a double keeps 53 bits, and none below 2^-1074.
  const int top = x.exponent + 63;
  int drop = 11;
  if (top < -1022) drop += -1022 - top;
  if (drop > 64) return 0.0;
  std::uint64_t kept = drop == 64 ? 0 : x.significand >> drop;
  const std::uint64_t rest = drop == 64 ? x.significand
                                        : x.significand & ((std::uint64_t{1} << drop) - 1);
  const std::uint64_t half = std::uint64_t{1} << (drop - 1);
  if (rest > half || (rest == half && (kept & 1u))) ++kept;  // 2^53 after a carry is exact
  return std::ldexp(static_cast<double>(kept), x.exponent + drop);
}

namespace detail {

// Unsigned integer of fixed width, little-endian 32-bit limbs; wide enough for 2^1200.
struct Big {
  static constexpr int limb_count = 40;
  std::array<std::uint32_t, limb_count> limb{};

  constexpr void multiply(std::uint32_t k) {
    std::uint64_t carry = 0;
    for (std::uint32_t& x : limb) {
      const std::uint64_t t = std::uint64_t{x} * k + carry;
      x = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
    if (carry != 0) throw "Big: too small";  // not a constant expression: fails the build
  }
  constexpr void divide(std::uint32_t k) {  // floor division
    std::uint64_t rest = 0;
    for (int i = limb_count - 1; i >= 0; --i) {
      const std::uint64_t t = (rest << 32) | limb[i];
      limb[i] = static_cast<std::uint32_t>(t / k);
      rest = t % k;
    }
  }
  constexpr bool bit(int i) const {
    return i < limb_count * 32 && ((limb[i / 32] >> (i % 32)) & 1u) != 0;
  }
  constexpr int bit_length() const {
    for (int i = limb_count * 32 - 1; i >= 0; --i)
      if (bit(i)) return i + 1;
    return 0;
  }
  // The 64 bits from bit lo upwards.
  constexpr std::uint64_t bits_from(int lo) const {
    std::uint64_t r = 0;
    for (int i = 63; i >= 0; --i) r = (r << 1) | (lo + i >= 0 && bit(lo + i) ? 1u : 0u);
    return r;
  }
  constexpr bool any_below(int n) const {
    for (int i = 0; i < n; ++i)
      if (bit(i)) return true;
    return false;
  }
};

constexpr Big ten_to(int n) {
  Big b;
  b.limb[0] = 1;
  for (int i = 0; i < n; ++i) b.multiply(10);
  return b;
}

// q × 2^e, q a 64-bit significand rounded up from all ones (q = 0 after the carry) or not.
constexpr Extended rounded(std::uint64_t q, int e) {
  if (q == 0) return {std::uint64_t{1} << 63, e + 1};
  return {q, e};
}

// The extended value nearest to 10^n, n >= 0.
constexpr Extended nearest_power(int n) {
  const Big p = ten_to(n);
  const int length = p.bit_length();
  if (length <= 64) return {p.bits_from(0) << (64 - length), length - 64};
  const int shift = length - 64;
  std::uint64_t q = p.bits_from(shift);
  const bool half = p.bit(shift - 1);
  const bool sticky = p.any_below(shift - 1);
  if (half && (sticky || (q & 1u))) ++q;  // to nearest, ties to even
  return rounded(q, shift);
}

// The extended value nearest to 10^-n, n >= 1. With L the bit length of 10^n and s = L + 63,
// q' = floor(2^(s+1) / 10^n) has 65 bits; its last bit is the rounding bit of 2^s / 10^n and the
// remainder is never zero (10^n has the factor 5), so there is no tie to settle.
constexpr Extended nearest_inverse_power(int n) {
  const int s = ten_to(n).bit_length() + 63;
  Big q;
  q.limb[(s + 1) / 32] = 1u << ((s + 1) % 32);
  for (int i = 0; i < n; ++i) q.divide(10);  // floor(floor(x/10)/10) = floor(x/100)
  std::uint64_t r = q.bits_from(1);
  if (q.bit(0)) ++r;
  return rounded(r, -s);
}

}  // namespace detail

// 10^a, 10^8b and 10^64c (or their inverses) for a, b from 0 to 7 and c from 0 to 5; entry 0 is 1.
struct PowerTable {
  std::array<Extended, 8> units;
  std::array<Extended, 8> eights;
  std::array<Extended, 6> sixty_fours;
};

constexpr PowerTable make_table(bool inverse) {
  PowerTable t{};
  const auto power = [inverse](int n) {
    if (n == 0) return Extended{std::uint64_t{1} << 63, -63};
    return inverse ? detail::nearest_inverse_power(n) : detail::nearest_power(n);
  };
  for (int i = 0; i < 8; ++i) t.units[i] = power(i);
  for (int i = 0; i < 8; ++i) t.eights[i] = power(8 * i);
  for (int i = 0; i < 6; ++i) t.sixty_fours[i] = power(64 * i);
  return t;
}

inline constexpr PowerTable positive = make_table(false);
inline constexpr PowerTable negative = make_table(true);

// (2 - 2^-53) × 2^1023 = (2^54 - 1) × 2^970: the smallest magnitude that rounds to infinity in
// double precision.
inline constexpr Extended overflow_bound{((std::uint64_t{1} << 54) - 1) << 10, 960};

}  // namespace morvik::number_powers
