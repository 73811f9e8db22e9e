// Cutting one item out of a text: blanks around it dropped, a quoted item kept as typed up
// to its closing quote, an unquoted one ended by a comma. The list file's names and the typed
// answers are both cut this way, so a name and an answer follow the same rules.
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
