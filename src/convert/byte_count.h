// Counting one byte value in a block of memory, sixteen bytes at a step.
#pragma once

#include <cstddef>

namespace morvik {

std::size_t count_byte(const char* data, std::size_t size, char value);

}  // namespace morvik
