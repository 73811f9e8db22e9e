#include "files/item_text.h"

#include <gtest/gtest.h>

#include "support/case_names.h"

namespace morvik {
namespace {

struct ItemCase {
  std::string text;
  std::string item;
  int terminator;
};

class ItemTextRule : public ::testing::TestWithParam<ItemCase> {};

TEST_P(ItemTextRule, CutsItemAndTerminator) {
  const ItemCase& c = GetParam();
  ItemText result = item_text_rule(c.text);
  EXPECT_EQ(result.item, c.item) << "text: [" << c.text << "]";
  EXPECT_EQ(result.terminator, c.terminator) << "text: [" << c.text << "]";
}

constexpr int kEnd = ItemText::end_of_text;

INSTANTIATE_TEST_SUITE_P(
    Cases, ItemTextRule,
    ::testing::Values(
        ItemCase{"", "", kEnd}, ItemCase{"   ", "", kEnd}, ItemCase{"\t\t", "", kEnd},
        ItemCase{"\n \t", "", kEnd}, ItemCase{"\"\"", "", kEnd}, ItemCase{"  600  ", "600", kEnd},
        // A trailing tab stays; only blanks are removed at the end.
        ItemCase{"\tAB\t", "AB\t", kEnd}, ItemCase{"1,5", "1", ','}, ItemCase{"600,", "600", ','},
        ItemCase{"AB , CD", "AB", ','},
        // Quoted: commas and leading blanks kept, missing closing quote runs to the end.
        ItemCase{"\" a,b \"", " a,b ", kEnd}, ItemCase{"\"A B", "A B", kEnd},
        ItemCase{"\"AB\"CD", "AB", 'C'}, ItemCase{"\"AB\"  \t\n", "AB", kEnd},
        ItemCase{"\"AB\" ,x", "AB", ','},
        // Only the first non-blank character can open a quoted item.
        ItemCase{"A\"B\"", "A\"B\"", kEnd}, ItemCase{"\xFF\x01", "\xFF\x01", kEnd}),
    [](const ::testing::TestParamInfo<ItemCase>& info) {
      return testing::case_name(info.param.text);
    });

}  // namespace
}  // namespace morvik
