#include "convert/date_rewrite.h"

#include <gtest/gtest.h>

#include "support/case_names.h"

namespace morvik {
namespace {

struct RewriteCase {
  std::string kept;
  std::string written;
};

class DateRewrite : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(DateRewrite, CutsDateAndRest) {
  EXPECT_EQ(rewrite_date(GetParam().kept), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DateRewrite,
    ::testing::Values(RewriteCase{"20060612,1.25,1.30", "06/12/2006, 1.25,1.30"},
                      RewriteCase{"20060612 1.25\r", "06/12/2006, 1.25\r"},
                      RewriteCase{"20060612\r", "06/12/2006, "},
                      RewriteCase{"20060612", "06/12/2006, "},
                      RewriteCase{"2006061", "06/61/2006, "}, RewriteCase{"200606", "06/06/2006, "},
                      // Found by fuzzing: a date shorter than 5 bytes has an empty month, cut
                      // as a text without data, and copying it passed a null pointer to memcpy
                      // (seen under the sanitizer build).
                      RewriteCase{"2006", "/06/2006, "}, RewriteCase{"20", "/20/20, "},
                      RewriteCase{"", "//, "},
                      // The ninth byte is dropped whatever it is, a digit included.
                      RewriteCase{"200606123X", "06/12/2006, X"}),
    [](const ::testing::TestParamInfo<RewriteCase>& info) {
      return testing::case_name(info.param.kept);
    });

}  // namespace
}  // namespace morvik
