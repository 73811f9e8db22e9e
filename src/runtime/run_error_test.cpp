#include "runtime/run_error.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "support/run_error_matchers.h"

namespace morvik {
namespace {

TEST(RunError, CarriesTheNumberAndTheCallersPlace) {
  const Place here("recent_days.cpp", 77);
  const std::optional<RunError> e =
      testing::raised_by([&] { raise_error(ErrorNumber::disk_full, here); });
  ASSERT_TRUE(e) << "raise_error returned";
  EXPECT_EQ(e->number(), ErrorNumber::disk_full);
  EXPECT_STREQ(e->place().file(), "recent_days.cpp");
  EXPECT_EQ(e->place().line(), 77u);
  EXPECT_EQ(std::string_view(e->what()), "Disk full");
}

TEST(RunError, PlaceIsFourHexDigitsAColonAndFourMore) {
  const std::string text = Place("driver.cpp", 0x1A2B).text();
  ASSERT_EQ(text.size(), 9u);
  EXPECT_EQ(text.substr(4), ":1A2B");
  EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF"), 4u);
  // The line is written modulo 0x10000.
  EXPECT_EQ(Place("driver.cpp", 0x11A2B).text(), text);
}

}  // namespace
}  // namespace morvik
