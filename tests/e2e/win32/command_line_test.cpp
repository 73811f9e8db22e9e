// --help, -h, /? and --version of morvik-convert.exe, run through CreateProcess with its
// standard output and error in pipes: the answer is the texts of app/command_line.h in the
// Windows words (LF line ends, no CR added), nothing on standard error, status 0, and the
// folder it ran in stays as it was. Any other option, beginning with - or /, is refused with
// the one-line usage on standard error and status 2, reading and writing nothing. A standard
// output that takes no bytes gives status 1 and the one-line report on standard error.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "e2e/help_and_version.h"
#include "support/win32/tool_run.h"

namespace morvik::testing {
namespace {

// A folder the tool would convert, removed afterwards.
class ConvertibleFolder : public ScratchDir {
 public:
  ConvertibleFolder() {
    write("FLIST.DAT", "ABC\r\n");
    write("MORVIK/ABC.TXT", "20060101,1\n20060102,2\n");
  }
  // The names below the folder: a run would have added MORVIK\ABC.CSV.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(path())) {
      found.push_back(fs::relative(entry.path(), path()).generic_string());
    }
    std::sort(found.begin(), found.end());
    return found;
  }
};

class CommandLineAnswer : public ::testing::TestWithParam<answers::AnswerCase> {};

// The same bytes as on Linux but for the manual, which on Windows is the zip's text file.
TEST_P(CommandLineAnswer, IsTheBytesOfLinuxButForTheManualAndTouchesNothing) {
  const answers::AnswerCase& c = GetParam();
  ConvertibleFolder folder;
  const std::vector<std::string> before = folder.names();
  // The arguments are plain ASCII: each character widens as it is.
  std::vector<std::wstring> arguments;
  for (const std::string& a : c.arguments) arguments.emplace_back(a.begin(), a.end());
  const RunResult run = run_tool(folder.path(), {.arguments = arguments, .capture_errors = true});
  EXPECT_EQ(run.status, 0u);
  EXPECT_EQ(run.output, c.help ? help_text() : version_text());
  if (c.help) {
    EXPECT_NE(run.output.find("The manual: morvik-convert.txt"), std::string::npos) << run.output;
    // Windows words: its paths and its console.
    EXPECT_NE(run.output.find("MORVIK\\<name>.TXT"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(" console "), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("terminal"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("MORVIK/"), std::string::npos) << run.output;
  }
  EXPECT_EQ(run.output.find('\r'), std::string::npos);
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(folder.names(), before);
}

// The cases that hold on Windows.
template <typename Case>
std::vector<Case> on_windows(std::vector<Case> cases) {
  std::erase_if(cases, [](const Case& c) { return !answers::holds_on(c.systems, true); });
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLineAnswer,
                         ::testing::ValuesIn(on_windows(answers::answer_cases())),
                         [](const auto& info) { return std::string(info.param.name); });

FILETIME last_write(const fs::path& file) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  EXPECT_TRUE(GetFileAttributesExW(file.wstring().c_str(), GetFileExInfoStandard, &data));
  return data.ftLastWriteTime;
}

class CommandLineRefusal : public ::testing::TestWithParam<answers::RefusedCase> {};

// Standard input is a pipe holding the answers, which must all be there after the run; the
// list and the data file are held open with no sharing, so that a run that opened them would
// fail there (and show its banner first); an old result file keeps its bytes and its time.
TEST_P(CommandLineRefusal, GivesTheUsageLineAndStatusTwoReadingAndWritingNothing) {
  const answers::RefusedCase& c = GetParam();
  ConvertibleFolder folder;
  folder.write("MORVIK/ABC.CSV", "old result\r\n");
  const FILETIME written = last_write(folder / "MORVIK/ABC.CSV");
  const std::vector<std::string> before = folder.names();
  HANDLE held_list = CreateFileW((folder / "FLIST.DAT").wstring().c_str(), GENERIC_READ, 0, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
  HANDLE held_data = CreateFileW((folder / "MORVIK/ABC.TXT").wstring().c_str(), GENERIC_READ, 0,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held_list, INVALID_HANDLE_VALUE);
  ASSERT_NE(held_data, INVALID_HANDLE_VALUE);
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE in_read = nullptr, in_write = nullptr;
  ASSERT_TRUE(CreatePipe(&in_read, &in_write, &inherit, 0));
  SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
  const std::string answers = "1\n2\n\n";
  DWORD put = 0;
  EXPECT_TRUE(
      WriteFile(in_write, answers.data(), static_cast<DWORD>(answers.size()), &put, nullptr));

  std::vector<std::wstring> arguments;
  for (const std::string& a : c.arguments) arguments.emplace_back(a.begin(), a.end());
  const RunResult run =
      run_tool(folder.path(), {.arguments = arguments, .input = in_read, .capture_errors = true});

  DWORD waiting = 0;
  EXPECT_TRUE(PeekNamedPipe(in_read, nullptr, 0, nullptr, &waiting, nullptr));
  EXPECT_EQ(waiting, answers.size()) << "standard input was read";
  CloseHandle(in_read);
  CloseHandle(in_write);
  CloseHandle(held_list);
  CloseHandle(held_data);
  EXPECT_EQ(run.status, 2u);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.errors, refusal_text(c.refused));
  EXPECT_NE(run.errors.find("[/? | -h | --help | --version]"), std::string::npos) << run.errors;
  EXPECT_EQ(folder.names(), before);
  EXPECT_EQ(folder.read_if_present("MORVIK/ABC.CSV"), std::optional<std::string>("old result\r\n"));
  const FILETIME now = last_write(folder / "MORVIK/ABC.CSV");
  EXPECT_EQ(CompareFileTime(&now, &written), 0) << "the result file was written";
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLineRefusal,
                         ::testing::ValuesIn(on_windows(answers::refused_cases())),
                         [](const auto& info) { return std::string(info.param.name); });

// Standard output a file opened for reading only: every write fails.
TEST(CommandLineAnswerFails, WhenStandardOutputTakesNoBytesWithStatusOneAndAReport) {
  ConvertibleFolder folder;
  const fs::path file = folder.path() / "READ-ONLY.TXT";
  std::ofstream(file, std::ios::binary) << "x";
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read_only = CreateFileW(file.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit,
                                 OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(read_only, INVALID_HANDLE_VALUE);
  const RunResult run =
      run_tool(folder.path(),
               {.arguments = {L"--help"}, .output = read_only, .capture_errors = true});
  CloseHandle(read_only);
  EXPECT_EQ(run.status, 1u);
  const std::string start = "morvik-convert: cannot write to standard output: ";
  EXPECT_EQ(run.errors.substr(0, start.size()), start) << run.errors;
  EXPECT_GT(run.errors.size(), start.size() + 1) << "no reason given: " << run.errors;
  EXPECT_EQ(run.errors.find('\r'), std::string::npos) << run.errors;
  EXPECT_EQ(run.errors.find('\n'), run.errors.size() - 1) << "not one line: " << run.errors;
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "x");
}

}  // namespace
}  // namespace morvik::testing
