// List files as Windows tools write them, converted by the Linux program: the runs of
// list_file_runs.h in the C locale (names in UTF-8), and a UTF-16 list in a Latin-1 locale,
// whose names reach files named in that locale's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "e2e/list_file_runs.h"
#include "support/linux/latin1_locale.h"
#include "support/linux/tool_run.h"
#include "support/scratch_dir.h"

namespace morvik::testing {
namespace {

using lists::kAnswers;
using lists::kData;
using lists::kOld;
using lists::kResult;

class ListFile : public ::testing::TestWithParam<lists::ListRun> {};

TEST_P(ListFile, ReachesTheFilesItNames) {
  const lists::ListRun& c = GetParam();
  ScratchDir dir;
  dir.write("FLIST.DAT", c.list);
  for (const std::string& name : c.names) {
    std::string lower = name;
    for (char& ch : lower) ch = ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
    dir.write("MORVIK/" + name + ".TXT", kData);
    dir.write("MORVIK/" + lower + ".csv", kOld);
  }
  const RunResult run = run_tool(dir.path(), kAnswers, {"LC_ALL=C"});
  EXPECT_EQ(run.status, c.status) << run.output;
  for (const std::string& name : c.names) {
    std::string lower = name;
    for (char& ch : lower) ch = ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
    const bool converted = std::find(c.converted.begin(), c.converted.end(), name) !=
                           c.converted.end();
    EXPECT_EQ(dir.read("MORVIK/" + lower + ".csv"), converted ? kResult : kOld) << name;
  }
  // The first name is echoed as it was listed.
  if (!c.converted.empty()) {
    EXPECT_NE(run.output.find("\r\n " + c.converted.front() + "\r\n"), std::string::npos)
        << run.output;
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, ListFile, ::testing::ValuesIn(lists::list_runs()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ListFileInALatin1Locale, NamesTheFilesInTheLocalesBytes) {
  ScratchDir locales;
  std::string locale_path;
  try {
    locale_path = make_latin1_locale(locales.path());
  } catch (const std::exception& e) {
    GTEST_SKIP() << e.what();
  }
  ScratchDir dir;
  dir.write("FLIST.DAT", lists::utf16(u"caf\u00E9\r\n"));
  dir.write("MORVIK/caf\xE9.TXT", kData);
  dir.write("MORVIK/caf\xE9.csv", kOld);
  const RunResult run =
      run_tool(dir.path(), kAnswers, {"LOCPATH=" + locale_path, "LC_ALL=" + kLatin1Locale});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(dir.read("MORVIK/caf\xE9.csv"), kResult);
  EXPECT_NE(run.output.find("\r\n caf\xE9\r\n"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace morvik::testing
