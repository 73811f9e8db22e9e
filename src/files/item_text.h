// The item text rule: how one item is cut out of a text. Applied to each field read from a
// file and to a typed line.
#pragma once

#include <string>
#include <string_view>

namespace morvik {

struct ItemText {
  static constexpr int end_of_text = -1;
  std::string item;
  // What follows the item once blanks, tabs and LFs are passed over: a byte value (a comma, or
  // any other character), or end_of_text.
  int terminator = end_of_text;
};

// Leading blanks, tabs and LFs are skipped. A double quote opens a quoted item that runs to
// the next double quote (or the end of the text) unchanged; otherwise the item runs to the
// first comma or the end, with trailing blanks (blanks only) removed.
ItemText item_text_rule(std::string_view text);

}  // namespace morvik
