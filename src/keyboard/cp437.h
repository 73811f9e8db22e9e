// The PC code page 437: the glyph shown for each cell code 0 to 255, as a Unicode code point,
// and the way back from a typed Unicode character to its code. Also a UTF-8 encoder that does
// not depend on the C locale.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace morvik::cp437 {

// The glyph of a code: the usual pictures for 1 to 31 and 127, the accented letters, box
// drawing and symbols from 128 up. Codes 0 and 32 are a blank, 255 a no-break space.
char32_t to_unicode(std::uint8_t code);

// The code whose glyph is the character, or nothing when the code page has none. Codes 32 to
// 126 are their ASCII characters; a few look-alike characters (Greek beta for sharp s, micro
// sign and Greek mu, ...) give the same code.
std::optional<std::uint8_t> from_unicode(char32_t character);

// Appends the UTF-8 form of a code point (1 to 4 bytes; an invalid one as U+FFFD).
void append_utf8(std::string& out, char32_t character);

}  // namespace morvik::cp437
