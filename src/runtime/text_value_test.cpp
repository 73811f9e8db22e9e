#include "runtime/text_value.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/run_error_matchers.h"

namespace morvik {
namespace {

TEST(TextLimits, AJoinMayReachButNotPass32767Bytes) {
  std::string text(32766, 'a');
  append_text(text, "b");
  EXPECT_EQ(text.size(), 32767u);
  const std::optional<RunError> e =
      testing::raised_by([&] { append_text(text, "c", Place("driver.cpp", 9)); });
  ASSERT_TRUE(e) << "the join passed 32,767 bytes";
  EXPECT_EQ(e->number(), ErrorNumber::illegal_function_call);
  EXPECT_EQ(e->place().line(), 9u);
  EXPECT_EQ(text.size(), 32767u);
  append_text(text, "");
  EXPECT_EQ(text.size(), 32767u);
}

}  // namespace
}  // namespace morvik
