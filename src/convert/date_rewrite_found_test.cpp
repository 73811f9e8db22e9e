// Faults the fuzz targets found in the date rewriting, kept as regression tests. They show
// under the sanitizer build, which stops at undefined behaviour.
#include <gtest/gtest.h>

#include <string>

#include "convert/date_rewrite.h"

namespace morvik {
namespace {

// A date shorter than 5 bytes has an empty month, cut as a text without data; copying it
// passed a null pointer to memcpy.
TEST(DateRewriteFound, DatesWithoutAMonthAreRewrittenWithoutCopyingFromNull) {
  EXPECT_EQ(rewrite_date(""), "//, ");
  EXPECT_EQ(rewrite_date("2006"), "/06/2006, ");
  EXPECT_EQ(rewrite_date("20"), "/20/20, ");
}

}  // namespace
}  // namespace morvik
