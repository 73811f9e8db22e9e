// List files as Windows tools write them (Notepad's UTF-8 with BOM, Windows PowerShell's
// UTF-16), converted by morvik-convert.exe with redirected streams: the runs of
// list_file_runs.h, whose UTF-8 names are made as the Windows names they spell.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "e2e/list_file_runs.h"
#include "support/win32/tool_run.h"

namespace morvik::testing {
namespace {

using lists::kAnswers;
using lists::kData;
using lists::kOld;
using lists::kResult;

fs::path utf8_path(const fs::path& folder, const std::string& name) {
  // Going through char8_t makes the path constructor read the bytes as UTF-8; from a plain char
  // string it would use the process's code page, and the two bytes C3 A9 could become two
  // characters instead of é.
  return folder / fs::path(std::u8string(name.begin(), name.end())).make_preferred();
}

void write_file(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out << bytes;
  // A failed ASSERT returns from this helper only, so the calling test runs on, already marked as
  // failed.
  ASSERT_TRUE(out.flush()) << "cannot write " << file;
}

std::optional<std::string> read_file(const fs::path& file) {
  // A missing file gives nullopt, which equals no string, so it can't pass for an empty one.
  if (!fs::is_regular_file(file)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string lower_ascii(std::string name) {
  // Only A to Z change: every byte of a multi-byte UTF-8 character is 0x80 or above, so CAFÉ
  // becomes cafÉ and stays valid UTF-8.
  for (char& ch : name) ch = ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
  return name;
}

class ListFile : public ::testing::TestWithParam<lists::ListRun> {};

TEST_P(ListFile, ReachesTheFilesItNames) {
  const lists::ListRun& c = GetParam();
  ScratchDir dir;
  dir.write("FLIST.DAT", c.list);
  for (const std::string& name : c.names) {
    write_file(utf8_path(dir.path(), "MORVIK/" + name + ".TXT"), kData);
    // An old result is already there under a name in other case, so a name that isn't converted
    // must still show kOld below.
    write_file(utf8_path(dir.path(), "MORVIK/" + lower_ascii(name) + ".csv"), kOld);
  }
  ToolProcess tool(dir.path());
  ASSERT_TRUE(tool.started());
  tool.write_input(kAnswers);
  // wait() leaves the input open, so without this a tool reading past the answers would block
  // until the timeout.
  tool.close_input();
  const DWORD status = tool.wait();
  EXPECT_EQ(status, static_cast<DWORD>(c.status)) << tool.output();
  for (const std::string& name : c.names) {
    const bool converted = std::find(c.converted.begin(), c.converted.end(), name) !=
                           c.converted.end();
    EXPECT_EQ(read_file(utf8_path(dir.path(), "MORVIK/" + lower_ascii(name) + ".csv")),
              converted ? kResult : kOld)
        << name;
  }
  if (!c.converted.empty()) {
    EXPECT_NE(tool.output().find("\r\n " + c.converted.front() + "\r\n"), std::string::npos)
        << tool.output();
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, ListFile, ::testing::ValuesIn(lists::list_runs()),
                         [](const auto& info) { return std::string(info.param.name); });

// What cmd's "dir /b > FLIST.DAT" writes, in the console's code page 437: the byte 0x82 is é.
TEST(ListFileInTheConsolesCodePage, ReachesTheFileItNamesAsBefore) {
  ScratchDir dir;
  // 0x82 with no lead byte before it is not valid UTF-8, so this list can't be read as such.
  dir.write("FLIST.DAT", "caf\x82\r\n");
  write_file(utf8_path(dir.path(), "MORVIK/caf\xC3\xA9.TXT"), kData);
  write_file(utf8_path(dir.path(), "MORVIK/caf\xC3\xA9.csv"), kOld);
  ToolProcess tool(dir.path());
  ASSERT_TRUE(tool.started());
  tool.write_input(kAnswers);
  tool.close_input();
  EXPECT_EQ(tool.wait(), 0u) << tool.output();
  EXPECT_EQ(read_file(utf8_path(dir.path(), "MORVIK/caf\xC3\xA9.csv")), kResult);
}

}  // namespace
}  // namespace morvik::testing
