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
  const std::string texts[] = {spread, std::string(48, '\n'), "a\nb\n", std::string(33, 'x'),
                               ""};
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

}  // namespace
}  // namespace morvik
