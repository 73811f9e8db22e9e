#include "convert/byte_count.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace morvik {
namespace {

// The same search a byte at a time.
std::size_t plain_find_from_end(const std::string& data, char value, std::uint64_t& needed) {
  for (std::size_t i = data.size(); i > 0; --i) {
    if (data[i - 1] == value && --needed == 0) return i - 1;
  }
  return data.size();
}

// Every count sought, in texts whose LFs stand on and around the edges of the sixteen-byte
// steps taken from the end, in a text shorter than one step and in one of none.
TEST(FindFromEnd, FindsTheCountedByteAsAPlainSearchDoes) {
  std::string spread(70, 'x');
  for (std::size_t at : {0u, 1u, 5u, 6u, 21u, 22u, 23u, 37u, 38u, 53u, 54u, 68u, 69u}) {
    spread[at] = '\n';
  }
  const std::string texts[] = {spread, std::string(48, '\n'), "a\nb\n", std::string(33, 'x'), ""};
  for (const std::string& text : texts) {
    const std::uint64_t lfs = count_byte(text.data(), text.size(), '\n');
    for (std::uint64_t sought = 1; sought <= lfs + 2; ++sought) {
      std::uint64_t needed = sought;
      std::uint64_t expected_needed = sought;
      const std::size_t expected = plain_find_from_end(text, '\n', expected_needed);
      EXPECT_EQ(find_from_end(text.data(), text.size(), '\n', needed), expected)
          << text.size() << " bytes, LF " << sought << " from the end";
      EXPECT_EQ(needed, expected_needed) << text.size() << " bytes, LF " << sought;
    }
  }
}

// Every length from 0 to 50 at every start from 0 to 16 bytes into a buffer, so that the
// sixteen-byte steps meet every alignment and every remainder, with the byte sought on and
// around the edges of the steps: counted and found as a plain loop does. The other bytes are
// the values next to the one sought and the high ones (signed char compares).
TEST(ByteScan, CountsAndFindsAsAPlainLoopAtEveryLengthAndAlignment) {
  const char sought_values[] = {'\n', '\x1a', '\xff', '\0'};
  for (const char sought : sought_values) {
    for (std::size_t start = 0; start <= 16; ++start) {
      for (std::size_t length = 0; length <= 50; ++length) {
        for (std::size_t pattern = 0; pattern < 6; ++pattern) {
          std::string buffer(start + length + 16, static_cast<char>(sought ^ 1));
          char* data = buffer.data() + start;
          for (std::size_t k = 0; k < length; ++k) {
            const bool at = pattern == 0   ? false
                            : pattern == 1 ? k == 0
                            : pattern == 2 ? k + 1 == length
                            : pattern == 3 ? k % 16 == 15 || k % 16 == 0
                            : pattern == 4 ? k == 16 || k == 31
                                           : true;
            data[k] = at ? sought : static_cast<char>(k % 2 ? sought + 1 : sought - 128);
          }
          // The same byte just past the end, which neither may see.
          data[length] = sought;
          std::size_t expected_count = 0;
          const char* expected_first = nullptr;
          for (std::size_t k = 0; k < length; ++k) {
            if (data[k] != sought) continue;
            ++expected_count;
            if (expected_first == nullptr) expected_first = data + k;
          }
          EXPECT_EQ(count_byte(data, length, sought), expected_count)
              << "start " << start << ", length " << length << ", pattern " << pattern;
          EXPECT_EQ(find_byte(data, data + length, sought), expected_first)
              << "start " << start << ", length " << length << ", pattern " << pattern;
        }
      }
    }
  }
}

// Byte counters summed after 255 steps of sixteen: runs of the byte past that many steps, and
// one of every value, are counted in full.
TEST(ByteScan, CountsLongRunsPastTheStepCountersRange) {
  for (const std::size_t length : {16u * 255, 16u * 255 + 1, 16u * 256, 16u * 511 + 7, 100000u}) {
    const std::string all(length, '\n');
    EXPECT_EQ(count_byte(all.data(), all.size(), '\n'), length);
    std::string every(length, 'x');
    for (std::size_t k = 0; k < length; ++k) every[k] = static_cast<char>(k % 256);
    EXPECT_EQ(count_byte(every.data(), every.size(), '\xfe'), (length + 1) / 256) << length;
  }
}

}  // namespace
}  // namespace morvik
