// The length rule of text values: a text holds 0 to 32,767 bytes, and a join that would make
// it longer is a run-time error.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "runtime/run_error.h"

namespace morvik {

// Text values hold at most this many bytes.
inline constexpr std::size_t max_text_length = 32767;

// Appends b to a as a text value: error 5 when the result would pass 32,767 bytes,
// 14 when no storage is left for it.
void append_text(std::string& a, std::string_view b, Place place = Place());

}  // namespace morvik
