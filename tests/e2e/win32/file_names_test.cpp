// morvik-convert.exe meets the names that Windows has and Linux has not: a list item that is
// another file's short name, files whose paths pass 260 characters, a result file that is a link
// to nothing, and a list saved as UTF-8. Each run gives the transcript, the files and the exit
// status that the Linux build gives for the same folder, or where Windows cannot make the same
// file, refuses the name and leaves every file as it was.
#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>

#include "e2e/sample_runs.h"
#include "support/win32/tool_run.h"

namespace morvik::testing {
namespace {

using sample::dated_lines;
using sample::kAnyAddress;
using sample::kBanner;
using sample::kPromptsWithDefaults;
using sample::rewritten_lines;

std::string finished(const std::string& names) {
  return kBanner + kPromptsWithDefaults + names +
         "\r\n FINISHED\r\n\r\nPRESS ENTER TO CONTINUE? \r\n";
}

std::string failed(const std::string& names, const std::string& message) {
  return kBanner + kPromptsWithDefaults + names + "\r\n" + message +
         " in line No line number in module MORVIK11 at address " + std::string(kAnyAddress) +
         "\r\n";
}

struct RunResult {
  DWORD status;
  std::string output;
};

// The tool in folder with the answers given, by default Enter at each prompt and at the end.
RunResult run_in(const fs::path& folder, const std::string& answers = "\n\n\n") {
  ToolProcess tool(folder);
  tool.write_input(answers);
  tool.close_input();
  const DWORD status = tool.wait();
  return {status, tool.output()};
}

#define EXPECT_TRANSCRIPT(run, expected)                         \
  EXPECT_TRUE(sample::same_transcript((run).output, (expected))) \
      << "output:\n"                                             \
      << (run).output << "\nexpected:\n"                         \
      << (expected)

std::set<std::wstring> names_in(const fs::path& folder) {
  std::set<std::wstring> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().wstring());
  }
  return names;
}

// The short name (8.3) that Windows gave a file, upper-cased as the tool asks for names; empty
// when the volume gives none.
std::string short_name_of(const fs::path& file) {
  std::wstring path(MAX_PATH, L'\0');
  path.resize(GetShortPathNameW(file.c_str(), path.data(), MAX_PATH));
  const std::wstring last = fs::path(path).filename().wstring();
  if (last == file.filename().wstring()) return {};
  std::string name;
  for (wchar_t c : last) name.push_back(static_cast<char>(std::toupper(c)));
  return name;
}

// The issue's own case: the list names PRIC~FFV, whose data file is its own, and the result
// name PRIC~FFV.CSV is the short name of the user's "Prices data.csv". Windows keeps that name
// for the user's file, so the tool cannot make a new file of it as on Linux: the result name
// is refused, and the user's file keeps its contents.
TEST(ShortNames, AResultNameThatIsAnotherFilesShortNameLeavesThatFileAlone) {
  ScratchDir dir;
  dir.write("MORVIK/Prices data.csv", "precious user data");
  const std::string csv = short_name_of(dir / "MORVIK/Prices data.csv");
  if (csv.empty()) GTEST_SKIP() << "this volume gives no short names";
  const std::string base = csv.substr(0, csv.find('.'));
  dir.write("FLIST.DAT", base + "\r\n");
  dir.write("MORVIK/" + base + ".TXT", "20060101,new\n");

  const RunResult run = run_in(dir.path());
  EXPECT_EQ(run.status, 255u);
  EXPECT_TRANSCRIPT(run, failed(" " + base + "\r\n", "Path/File access error"));
  EXPECT_EQ(dir.read_if_present("MORVIK/Prices data.csv"), "precious user data");
  EXPECT_EQ(names_in(dir / "MORVIK"),
            (std::set<std::wstring>{L"Prices data.csv", fs::path(base + ".TXT").wstring()}));
}

// A data name that is only the short name of "Prices data.txt" finds no data file, as on Linux.
TEST(ShortNames, ADataNameThatIsAnotherFilesShortNameIsNotFound) {
  ScratchDir dir;
  dir.write("MORVIK/Prices data.txt", dated_lines(1, 10));
  const std::string txt = short_name_of(dir / "MORVIK/Prices data.txt");
  if (txt.empty()) GTEST_SKIP() << "this volume gives no short names";
  const std::string base = txt.substr(0, txt.find('.'));
  dir.write("FLIST.DAT", "ABC\r\n" + base + "\r\n");
  dir.write("MORVIK/ABC.TXT", dated_lines(1, 5));

  const RunResult run = run_in(dir.path());
  EXPECT_EQ(run.status, 255u);
  EXPECT_TRANSCRIPT(run, failed(" ABC\r\n " + base + "\r\n", "File not found"));
  EXPECT_EQ(dir.read_if_present("MORVIK/ABC.CSV"), rewritten_lines(1, 5));
  EXPECT_EQ(names_in(dir / "MORVIK"),
            (std::set<std::wstring>{L"ABC.CSV", L"ABC.TXT", L"Prices data.txt"}));
}

// The sample runs of the Linux conversion test in a start folder of about 250 characters, so
// that the files' paths pass 260. (Wine starts no program in a folder past 259 characters, so
// a start folder of 300 is tried by the file system's own test, in the test's process.)
TEST(LongPaths, FilesPast260CharactersConvertAsAnyOther) {
  ScratchDir scratch;
  fs::path deep = scratch.path();
  while (deep.wstring().size() < 200) deep /= L"a-folder-of-ten";
  for (const sample::SampleRun& c : sample::sample_runs()) {
    SCOPED_TRACE(c.name);
    const std::string name = c.name;
    const Folder dir(deep / (name + std::string(248 - deep.string().size() - name.size(), '-')));
    for (const auto& [path, contents] : c.files) dir.write(path, contents);
    ASSERT_EQ(dir.path().wstring().size(), 249u);
    const RunResult run = run_in(dir.path(), c.input);
    EXPECT_EQ(run.status, static_cast<DWORD>(c.status));
    EXPECT_TRANSCRIPT(run, c.output);
    for (const auto& [path, contents] : c.results) {
      const std::optional<std::string> result = dir.read_if_present(path);
      EXPECT_TRUE(result == contents) << path << " holds " << result.value_or("nothing").size()
                                      << " bytes, not the " << contents.size() << " expected";
    }
  }
}

// A result file that is a symbolic link to a missing file (made by the build on the host, as
// Wine's programs cannot make one) is refused, and no target is created.
TEST(Links, AResultFileLinkedToNothingIsAPathFileAccessError) {
#ifdef MORVIK_HOST_LINKS
  const fs::path folder = fs::path(MORVIK_HOST_LINKS) / "dangling-result";
#else
  const fs::path folder;
#endif
  if (folder.empty() || !fs::is_directory(folder / "MORVIK")) {
    GTEST_SKIP() << "no folder with a host link (made by the build under Wine) on this system";
  }
  const Folder dir(folder);
  dir.write("FLIST.DAT", "ABC\r\n");
  dir.write("MORVIK/ABC.TXT", dated_lines(1, 5));
  const RunResult run = run_in(dir.path());
  std::error_code ignored;
  fs::remove(dir / "FLIST.DAT", ignored);
  fs::remove(dir / "MORVIK/ABC.TXT", ignored);

  EXPECT_EQ(run.status, 255u);
  EXPECT_TRANSCRIPT(run, failed(" ABC\r\n", "Path/File access error"));
  EXPECT_EQ(dir.read_if_present("MORVIK/missing.csv"), std::nullopt);
  EXPECT_EQ(dir.read_if_present("MORVIK/ABC.CSV"), std::nullopt);
}

// A list saved by a current editor is UTF-8 (é as C3 A9), one from a DOS editor is code page
// 437 (é as 82): both reach the file é, and the console shows each name's bytes as they are.
TEST(NamesBeyondAscii, Utf8AndCodePage437ListsReachTheSameFiles) {
  ScratchDir dir;
  dir.write("FLIST.DAT", "\xc3\xa9\r\n\x82X\r\n");
  dir.write("MORVIK/PLAIN.TXT", dated_lines(1, 1));
  std::ofstream(dir / "MORVIK" / L"\u00e9.TXT", std::ios::binary) << dated_lines(1, 5);
  std::ofstream(dir / "MORVIK" / L"\u00e9X.TXT", std::ios::binary) << dated_lines(11, 3);

  const RunResult run = run_in(dir.path());
  EXPECT_EQ(run.status, 0u);
  EXPECT_TRANSCRIPT(run, finished(" \xc3\xa9\r\n \x82X\r\n"));
  auto result = [&](const wchar_t* name) {
    std::ifstream in(dir / "MORVIK" / name, std::ios::binary);
    return in ? std::string(std::istreambuf_iterator<char>(in), {}) : "<missing>";
  };
  EXPECT_EQ(result(L"\u00e9.CSV"), rewritten_lines(1, 5));
  EXPECT_EQ(result(L"\u00e9X.CSV"), rewritten_lines(11, 3));
  EXPECT_EQ(names_in(dir / "MORVIK"),
            (std::set<std::wstring>{L"\u00e9.TXT", L"\u00e9X.TXT", L"PLAIN.TXT", L"\u00e9.CSV",
                                    L"\u00e9X.CSV"}));
}

}  // namespace
}  // namespace morvik::testing
