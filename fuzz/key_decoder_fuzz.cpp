// The terminal's key decoder over arbitrary bytes, cut into pieces at places taken from the
// first byte, whose top two bits also pick the character set: UTF-8, Latin-1 or GB18030 (whose
// characters are one to four bytes, some of them ASCII). Bytes may arrive in any pieces, so the
// keys decoded from the pieces are the keys decoded from all the bytes at once. After
// flush_pending nothing is held. No byte string makes the Ctrl+Break keystroke (character 0
// with scan 0), and a key without a character always has a scan code.
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "keyboard/key_decoder.h"
#include "platform/linux/charset.h"

namespace {

const morvik::TerminalCharset& charset(std::uint8_t choice) {
  static const morvik::TerminalCharset sets[] = {
      morvik::TerminalCharset::utf8(),
      *morvik::TerminalCharset::named("ISO-8859-1"),
      *morvik::TerminalCharset::named("GB18030"),
  };
  return sets[(choice >> 6) % 3];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::uint32_t seed = data[0] * 2654435761u + 1;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  const morvik::TerminalCharset& set = charset(data[0]);
  morvik::KeyDecoder whole(set.typed_characters());
  std::vector<morvik::DecodedKey> at_once;
  whole.feed(bytes, at_once);
  whole.flush_pending(at_once);
  FUZZ_CHECK(!whole.pending(), "a sequence is held after flush_pending");

  morvik::KeyDecoder pieces(set.typed_characters());
  std::vector<morvik::DecodedKey> piecewise;
  std::size_t at = 0;
  while (at < bytes.size()) {
    seed = seed * 1103515245u + 12345u;
    std::size_t length = 1 + (seed >> 16) % 7;
    if (length > bytes.size() - at) length = bytes.size() - at;
    pieces.feed(bytes.substr(at, length), piecewise);
    at += length;
  }
  pieces.flush_pending(piecewise);

  FUZZ_CHECK(piecewise == at_once, "pieces gave %zu keys, all at once %zu", piecewise.size(),
             at_once.size());
  for (const auto& key : at_once) {
    if (key.kind != morvik::DecodedKey::Kind::key) continue;
    FUZZ_CHECK(key.key.character != 0 || key.key.scan != 0, "Ctrl+Break decoded from bytes");
  }
  return 0;
}
