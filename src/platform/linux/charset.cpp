#include "platform/linux/charset.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string_view>

#include "keyboard/cp437.h"

namespace morvik {

namespace {

bool names_utf8(const std::string& name) {
  std::string plain;
  for (char c : name) {
    if (c != '-' && c != '_')
      plain += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return plain == "UTF8";
}

// The C locale's set, which says nothing about the terminal.
constexpr std::string_view plain_ascii = "ANSI_X3.4-1968";

// An iconv descriptor.
class Converter {
 public:
  Converter(const std::string& to, const std::string& from)
      : cd_(iconv_open(to.c_str(), from.c_str())) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // The whole input converted from the initial state, with the return to it; nothing when a
  // character has no exact counterpart or the bytes are broken. incomplete is set when the
  // input ends inside a character.
  std::optional<std::string> convert(std::string_view input, bool* incomplete = nullptr) {
    if (incomplete) *incomplete = false;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(input.data());
    std::size_t in_left = input.size();
    char buffer[64];
    char* out = buffer;
    std::size_t out_left = sizeof buffer;
    const std::size_t inexact = iconv(cd_, &in, &in_left, &out, &out_left);
    if (inexact == static_cast<std::size_t>(-1)) {
      if (incomplete) *incomplete = errno == EINVAL;
      return std::nullopt;
    }
    if (inexact != 0) return std::nullopt;  // an approximation stands in for a character
    if (iconv(cd_, nullptr, nullptr, &out, &out_left) == static_cast<std::size_t>(-1)) {
      return std::nullopt;
    }
    return std::string(buffer, static_cast<std::size_t>(out - buffer));
  }

 private:
  iconv_t cd_;
};

// Typed characters read through iconv, one character at a time.
class IconvTypedCharacters : public TypedCharacters {
 public:
  explicit IconvTypedCharacters(const std::string& name) : to_utf32_("UTF-32LE", name) {}
  bool ok() const { return to_utf32_.ok(); }

  Character decode(std::string_view bytes, bool at_end) override {
    // No set in use has characters longer than this.
    constexpr std::size_t longest = 8;
    const std::size_t most = std::min(bytes.size(), longest);
    for (std::size_t length = 1; length <= most; ++length) {
      bool incomplete = false;
      auto utf32 = to_utf32_.convert(bytes.substr(0, length), &incomplete);
      if (utf32 && utf32->size() >= 4) {
        const auto* b = reinterpret_cast<const unsigned char*>(utf32->data());
        return {length, static_cast<char32_t>(b[0] | b[1] << 8 | b[2] << 16 |
                                              static_cast<char32_t>(b[3]) << 24)};
      }
      // A lead byte, or a shift of the set's state: the character needs more bytes.
      if (incomplete || (utf32 && utf32->empty())) continue;
      return {1, std::nullopt};
    }
    if (most == longest) return {1, std::nullopt};
    if (at_end) return {std::max<std::size_t>(most, 1), std::nullopt};  // cut off
    return {0, std::nullopt};
  }

 private:
  Converter to_utf32_;
};

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace

TerminalCharset TerminalCharset::utf8() {
  TerminalCharset set;
  for (int code = 0; code < 256; ++code) {
    cp437::append_utf8(set.glyphs_[code], cp437::to_unicode(static_cast<std::uint8_t>(code)));
  }
  return set;
}

std::optional<TerminalCharset> TerminalCharset::named(const std::string& name) {
  if (names_utf8(name)) return utf8();
  Converter from_utf8(name, "UTF-8");
  if (!from_utf8.ok() || !IconvTypedCharacters(name).ok()) return std::nullopt;
  TerminalCharset set;
  set.name_ = name;
  set.utf8_ = false;
  for (int code = 0; code < 256; ++code) {
    std::string utf8;
    cp437::append_utf8(utf8, cp437::to_unicode(static_cast<std::uint8_t>(code)));
    auto bytes = from_utf8.convert(utf8);
    // A glyph is one character, never a control byte that would move the cursor.
    const bool shown = bytes && !bytes->empty() &&
                       std::none_of(bytes->begin(), bytes->end(), [](char c) {
                         return is_control(static_cast<unsigned char>(c));
                       });
    set.glyphs_[code] = shown ? *bytes : "?";
  }
  for (int c = 0x20; c < 0x7F; ++c) {
    if (set.glyphs_[c] != std::string(1, static_cast<char>(c))) return std::nullopt;
  }
  return set;
}

TerminalCharset TerminalCharset::from_locale() {
  // The environment's character type is taken for as long as its set is read, and the
  // process's own (C) is put back, so nothing else of the tool depends on the locale.
  // (newlocale would leave the process alone, but with LOCPATH set glibc's newlocale leaks.)
  const char* current = setlocale(LC_CTYPE, nullptr);
  const std::string previous = current != nullptr ? current : "C";
  if (setlocale(LC_CTYPE, "") == nullptr) return utf8();  // not installed, or broken
  const std::string codeset = nl_langinfo(CODESET);
  setlocale(LC_CTYPE, previous.c_str());
  if (codeset.empty() || codeset == plain_ascii) return utf8();
  auto set = named(codeset);
  return set ? *set : utf8();
}

std::unique_ptr<TypedCharacters> TerminalCharset::typed_characters() const {
  if (utf8_) return nullptr;
  auto characters = std::make_unique<IconvTypedCharacters>(name_);
  if (!characters->ok()) return nullptr;
  return characters;
}

}  // namespace morvik
