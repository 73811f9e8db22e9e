// Counting and finding one byte value in a block of memory, sixteen bytes at a step: with SSE2
// on x86, with NEON on arm64, a byte at a time elsewhere.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace morvik {

std::size_t count_byte(const char* data, std::size_t size, char value);

// The first byte value in [from, end), or null. Inline, for the short stretches between line
// ends, where a call to memchr costs more than the search.
inline const char* find_byte(const char* from, const char* end, char value) {
#if defined(__SSE2__)
  const __m128i needle = _mm_set1_epi8(value);
  while (end - from >= 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    if (const int found = _mm_movemask_epi8(_mm_cmpeq_epi8(block, needle)); found != 0) {
      return from + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(found)));
    }
    from += 16;
  }
#elif defined(__aarch64__)
  const uint8x16_t needle = vdupq_n_u8(static_cast<std::uint8_t>(value));
  while (end - from >= 16) {
    const uint8x16_t equal =
        vceqq_u8(vld1q_u8(reinterpret_cast<const std::uint8_t*>(from)), needle);
    // Four bits for each byte, in the order of the bytes.
    const std::uint64_t found =
        vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(equal), 4)), 0);
    if (found != 0) return from + static_cast<std::size_t>(std::countr_zero(found)) / 4;
    from += 16;
  }
#endif
  return static_cast<const char*>(std::memchr(from, value, static_cast<std::size_t>(end - from)));
}

// The needed-th byte value counted back from the end of data (needed at least 1): its index;
// else size, with needed lowered by the number of them in data.
std::size_t find_from_end(const char* data, std::size_t size, char value, std::uint64_t& needed);

}  // namespace morvik
