// For the tests of the keyboard monitors: the keystrokes a monitor hands out within a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

#include "platform/key_source.h"

namespace morvik::testing {

// The keystrokes that arrive within the time, until count of them came.
inline std::vector<Keystroke> arriving_keys(KeySource& keys, std::size_t count,
                                            std::chrono::milliseconds within) {
  std::vector<Keystroke> got;
  const auto deadline = std::chrono::steady_clock::now() + within;
  while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
    if (auto key = keys.take()) {
      got.push_back(*key);
    } else {
      keys.wait(std::chrono::milliseconds(20));
    }
  }
  return got;
}

}  // namespace morvik::testing
