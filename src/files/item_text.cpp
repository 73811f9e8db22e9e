#include "files/item_text.h"

namespace morvik {

namespace {

bool is_item_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

}  // namespace

ItemText item_text_rule(std::string_view text) {
  ItemText result;
  std::size_t i = 0;
  while (i < text.size() && is_item_blank(text[i])) ++i;

  if (i < text.size() && text[i] == '"') {
    std::size_t close = text.find('"', i + 1);
    if (close == std::string_view::npos) {
      result.item.assign(text.substr(i + 1));
      i = text.size();
    } else {
      result.item.assign(text.substr(i + 1, close - i - 1));
      i = close + 1;
    }
  } else {
    std::size_t comma = text.find(',', i);
    std::size_t stop = comma == std::string_view::npos ? text.size() : comma;
    std::size_t last = stop;
    while (last > i && text[last - 1] == ' ') --last;
    result.item.assign(text.substr(i, last - i));
    i = stop;
  }

  while (i < text.size() && is_item_blank(text[i])) ++i;
  if (i < text.size()) result.terminator = static_cast<unsigned char>(text[i]);
  return result;
}

}  // namespace morvik
