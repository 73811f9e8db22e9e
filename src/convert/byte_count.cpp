#include "convert/byte_count.h"

#include <bit>
#include <cstdint>

namespace morvik {

std::size_t count_byte(const char* data, std::size_t size, char value) {
  std::size_t count = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i needle = _mm_set1_epi8(value);
  const __m128i zero = _mm_setzero_si128();
  while (size - i >= 16) {
    // Byte counters may take 255 steps before they are summed up.
    std::size_t steps = (size - i) / 16;
    if (steps > 255) steps = 255;
    __m128i counters = zero;
    for (std::size_t s = 0; s < steps; ++s, i += 16) {
      __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
      counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(block, needle));
    }
    __m128i sums = _mm_sad_epu8(counters, zero);
#if defined(__x86_64__)
    count += static_cast<std::size_t>(_mm_cvtsi128_si64(sums)) +
             static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
#else
    // Two sums of eight counters, each at most 2040: the low 32 bits of each half hold it
    // (32-bit x86 cannot move 64 bits out of the register).
    count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
#endif
  }
#elif defined(__aarch64__)
  const uint8x16_t needle = vdupq_n_u8(static_cast<std::uint8_t>(value));
  while (size - i >= 16) {
    std::size_t steps = (size - i) / 16;
    if (steps > 255) steps = 255;
    uint8x16_t counters = vdupq_n_u8(0);
    for (std::size_t s = 0; s < steps; ++s, i += 16) {
      const uint8x16_t block = vld1q_u8(reinterpret_cast<const std::uint8_t*>(data + i));
      // An equal byte compares to all ones, -1.
      counters = vsubq_u8(counters, vceqq_u8(block, needle));
    }
    count += vaddlvq_u8(counters);
  }
#endif
  for (; i < size; ++i) count += data[i] == value ? 1 : 0;
  return count;
}

std::size_t find_from_end(const char* data, std::size_t size, char value, std::uint64_t& needed) {
  std::size_t i = size;
#if defined(__SSE2__) || defined(__aarch64__)
#if defined(__SSE2__)
  const __m128i needle = _mm_set1_epi8(value);
#else
  const uint8x16_t needle = vdupq_n_u8(static_cast<std::uint8_t>(value));
  const uint8x16_t ones = vdupq_n_u8(1);
#endif
  while (i >= 16) {
#if defined(__SSE2__)
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i - 16));
    const auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, needle)));
    const auto count = static_cast<std::uint64_t>(std::popcount(found));
#else
    const uint8x16_t block = vld1q_u8(reinterpret_cast<const std::uint8_t*>(data + i - 16));
    const auto count =
        static_cast<std::uint64_t>(vaddvq_u8(vandq_u8(vceqq_u8(block, needle), ones)));
#endif
    // The one sought is in this block: the rest is looked for byte by byte.
    if (count >= needed) break;
    needed -= count;
    i -= 16;
  }
#endif
  while (i > 0) {
    if (data[--i] == value && --needed == 0) return i;
  }
  return size;
}

}  // namespace morvik
