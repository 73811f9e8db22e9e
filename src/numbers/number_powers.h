// Powers of ten in extended precision for the decimal reader, each the extended value nearest
// to the exact power. They are computed at compile time with exact big-integer arithmetic
// (never by multiplying rounded powers together), so every entry carries one rounding only.
#pragma once

#include <array>
#include <cfloat>
#include <cstdint>
#include <limits>

namespace morvik::number_powers {

// The reader relies on the x86 extended format: a 64-bit significand and a 15-bit exponent.
static_assert(std::numeric_limits<long double>::digits == 64 &&
                  std::numeric_limits<long double>::max_exponent == 16384 &&
                  std::numeric_limits<long double>::min_exponent == -16381,
              "long double must be the 80-bit extended format (64-bit significand)");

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

// 2^e exactly, by repeated doubling or halving (every step is exact).
constexpr long double two_to(int e) {
  long double r = 1.0L;
  for (; e > 0; --e) r *= 2.0L;
  for (; e < 0; ++e) r *= 0.5L;
  return r;
}

// q × 2^e where q is a rounded 64-bit significand; q = 0 stands for 2^64 (a carry out).
constexpr long double scaled(std::uint64_t q, int e) {
  if (q == 0) return two_to(64 + e);
  return static_cast<long double>(q) * two_to(e);
}

// The extended value nearest to 10^n, n >= 0.
constexpr long double nearest_power(int n) {
  const Big p = ten_to(n);
  const int length = p.bit_length();
  if (length <= 64) return static_cast<long double>(p.bits_from(0));
  const int shift = length - 64;
  std::uint64_t q = p.bits_from(shift);
  const bool half = p.bit(shift - 1);
  const bool sticky = p.any_below(shift - 1);
  if (half && (sticky || (q & 1u))) ++q;  // to nearest, ties to even
  return scaled(q, shift);
}

// The extended value nearest to 10^-n, n >= 1. With L the bit length of 10^n and s = L + 63,
// q' = floor(2^(s+1) / 10^n) has 65 bits; its last bit is the rounding bit of 2^s / 10^n and the
// remainder is never zero (10^n has the factor 5), so there is no tie to settle.
constexpr long double nearest_inverse_power(int n) {
  const int s = ten_to(n).bit_length() + 63;
  Big q;
  q.limb[(s + 1) / 32] = 1u << ((s + 1) % 32);
  for (int i = 0; i < n; ++i) q.divide(10);  // floor(floor(x/10)/10) = floor(x/100)
  std::uint64_t r = q.bits_from(1);
  if (q.bit(0)) ++r;
  return scaled(r, -s);
}

}  // namespace detail

// 10^a, 10^8b and 10^64c (or their inverses) for a, b from 0 to 7 and c from 0 to 5; entry 0 is 1.
struct PowerTable {
  std::array<long double, 8> units;
  std::array<long double, 8> eights;
  std::array<long double, 6> sixty_fours;
};

constexpr PowerTable make_table(bool inverse) {
  PowerTable t{};
  const auto power = [inverse](int n) {
    if (n == 0) return 1.0L;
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
// double precision. Exact in extended precision.
inline constexpr long double overflow_bound =
    static_cast<long double>((std::uint64_t{1} << 54) - 1) * detail::two_to(970);

}  // namespace morvik::number_powers
