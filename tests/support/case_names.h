// Names for the cases of a table test made from the text each case is about, so that a case
// keeps its name when others are added and `ctest -R` finds it: letters and digits stay,
// every other byte is spelled out (a blank is an underscore).
#pragma once

#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

namespace morvik::testing {

inline std::string case_name(std::string_view text) {
  if (text.empty()) return "Empty";
  std::string name;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
        (byte >= '0' && byte <= '9')) {
      name += c;
      continue;
    }
    switch (c) {
      case ' ': name += '_'; break;
      case '.': name += "Dot"; break;
      case ',': name += "Comma"; break;
      case '+': name += "Plus"; break;
      case '-': name += "Minus"; break;
      case '&': name += "Amp"; break;
      case '%': name += "Percent"; break;
      case '!': name += "Bang"; break;
      case '#': name += "Hash"; break;
      case '@': name += "At"; break;
      case '"': name += "Quote"; break;
      case '/': name += "Slash"; break;
      case '\t': name += "Tab"; break;
      case '\r': name += "Cr"; break;
      case '\n': name += "Lf"; break;
      default: {
        char hex[4];
        std::snprintf(hex, sizeof hex, "X%02X", byte);
        name += hex;
      }
    }
  }
  return name;
}

// A float by its shortest exact spelling (9 significant digits tell every float apart).
inline std::string case_name(float value) {
  if (std::signbit(value) && value == 0.0f) return "MinusZero";
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
  return case_name(std::string_view(text));
}

}  // namespace morvik::testing
