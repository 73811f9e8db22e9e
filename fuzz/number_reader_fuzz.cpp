// The text-to-number conversion over arbitrary bytes. Overflow (6) and Type mismatch (13) are
// its only errors; every other text gives a finite value. Storing the value in single
// precision rounds to nearest (ties to even) exactly as the hardware does, and overflows
// exactly when that rounding gives an infinity. A byte 0 ends the text. Simple decimal texts
// are checked against the C library's correctly rounded strtod: within one unit in the last
// place, which is what the extended-precision scaling by at most three rounded powers allows
// (for texts shorter than 128 characters, which take part whole).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "numbers/number_reader.h"

namespace {

struct Outcome {
  std::optional<double> value;
  std::optional<morvik::ErrorNumber> error;
};

Outcome convert(std::string_view text) {
  Outcome outcome;
  try {
    outcome.value = morvik::text_to_number(text);
  } catch (const morvik::RunError& e) {
    outcome.error = e.number();
  }
  return outcome;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A plain decimal: optional sign, digits with at most one point, an optional E exponent of
// at most three digits; no blanks, no suffix, at most 19 significant digits, and shorter than
// the 128 characters beyond which a text is cut.
bool simple_decimal(std::string_view text) {
  if (text.size() >= 128) return false;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  int digits = 0, significant = 0;
  bool point = false, leading = true;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      ++digits;
      if (c != '0') leading = false;
      if (!leading) ++significant;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0 || significant > 19) return false;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    int exponent_digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) ++exponent_digits;
    if (exponent_digits == 0 || exponent_digits > 3) return false;
  }
  return i == text.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Outcome outcome = convert(text);

  if (!outcome.value) {
    FUZZ_CHECK(outcome.error == morvik::ErrorNumber::overflow ||
                   outcome.error == morvik::ErrorNumber::type_mismatch,
               "error %d", morvik::error_code(*outcome.error));
  } else {
    const double v = *outcome.value;
    FUZZ_CHECK(std::isfinite(v), "value %a", v);
    const float nearest = static_cast<float>(v);
    try {
      const float stored = morvik::to_single(v);
      FUZZ_CHECK(same_bits(stored, nearest), "to_single(%a) = %a, nearest float %a", v,
                 static_cast<double>(stored), static_cast<double>(nearest));
    } catch (const morvik::RunError& e) {
      FUZZ_CHECK(e.number() == morvik::ErrorNumber::overflow && std::isinf(nearest),
                 "to_single(%a) raised %d", v, morvik::error_code(e.number()));
    }
  }

  // A byte 0 ends the text.
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
    const Outcome cut = convert(text.substr(0, nul));
    FUZZ_CHECK(cut.error == outcome.error && (!cut.value || same_bits(*cut.value, *outcome.value)),
               "the bytes after a NUL changed the result");
  }

  if (outcome.value && simple_decimal(text)) {
    const std::string copy(text);
    const double exact = std::strtod(copy.c_str(), nullptr);
    const double v = *outcome.value;
    if (std::isfinite(exact) && std::fabs(exact) >= std::numeric_limits<double>::min()) {
      const double ulp = std::fabs(std::nextafter(exact, 0.0) - exact);
      FUZZ_CHECK(std::fabs(v - exact) <= ulp, "%s gives %a, correctly rounded %a", copy.c_str(), v,
                 exact);
    }
  }
  return 0;
}
