// The terminal's character set, as the locale names it (LC_ALL, LC_CTYPE or LANG): the bytes
// that show each code page 437 glyph on the terminal, and the reading of the characters typed
// on it, both converted with iconv. UTF-8 when the locale names no set (the C locale) or one
// that cannot be used.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "keyboard/key_decoder.h"

namespace morvik {

class TerminalCharset {
 public:
  static TerminalCharset utf8();
  // The set of the locale of the environment. The process's own locale is put back after.
  static TerminalCharset from_locale();
  // The set of that name (as iconv and nl_langinfo(CODESET) name them, e.g. ISO-8859-1); nothing
  // when iconv cannot convert to and from it, or it does not keep ASCII as it is.
  static std::optional<TerminalCharset> named(const std::string& name);

  const std::string& name() const { return name_; }
  bool is_utf8() const { return utf8_; }
  // The bytes that show the glyph of a code: one character of the set, or "?" when the set has
  // no such character.
  const std::string& glyph(std::uint8_t code) const { return glyphs_[code]; }
  // The reading of typed characters for a KeyDecoder; nothing for UTF-8, which it reads itself.
  std::unique_ptr<TypedCharacters> typed_characters() const;

 private:
  TerminalCharset() = default;

  std::string name_ = "UTF-8";
  bool utf8_ = true;
  std::array<std::string, 256> glyphs_;
};

}  // namespace morvik
