// morvik-convert.exe as Windows sees the file and the process: a run that has not switched the
// printer echo on has neither user32 nor gdi32 loaded (with them, the system would no longer
// tell its console handler of logoff and shutdown).
#include <windows.h>
#include <psapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

#include "e2e/sample_runs.h"
#include "e2e/win32/tool_process_win32.h"

namespace morvik::testing {
namespace {

std::string narrow(const std::wstring& text) {
  std::string ascii;
  for (wchar_t c : text) ascii += c < 128 ? static_cast<char>(c) : '?';
  return ascii;
}

// The base names, in lower case, of the modules loaded in a process.
std::vector<std::wstring> loaded_modules(HANDLE process) {
  std::vector<HMODULE> modules(512);
  DWORD needed = 0;
  if (!K32EnumProcessModules(process, modules.data(),
                             static_cast<DWORD>(modules.size() * sizeof(HMODULE)), &needed)) {
    return {};
  }
  modules.resize(std::min<std::size_t>(modules.size(), needed / sizeof(HMODULE)));
  std::vector<std::wstring> names;
  for (HMODULE module : modules) {
    wchar_t name[MAX_PATH] = {};
    K32GetModuleBaseNameW(process, module, name, MAX_PATH);
    std::wstring lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](wchar_t c) {
      return static_cast<wchar_t>(std::towlower(c));
    });
    names.push_back(lower);
  }
  return names;
}

TEST(ProgramImage, ARunWithoutThePrinterEchoHasNeitherUser32NorGdi32) {
  ScratchFolder dir;
  dir.write("FLIST.DAT", "ABC\r\n");
  dir.write("MORVIK/ABC.TXT", "20060101,1\n");
  ToolProcess tool(dir.path());
  ASSERT_TRUE(tool.started());
  ASSERT_TRUE(tool.wait_for_output(sample::kBanner + " ENTER CHOICE [ 2 ] ? ")) << tool.output();
  const std::vector<std::wstring> modules = loaded_modules(tool.handle());
  auto loaded = [&](const wchar_t* name) {
    return std::find(modules.begin(), modules.end(), name) != modules.end();
  };
  ASSERT_TRUE(loaded(L"kernel32.dll")) << "the modules were not listed";
  for (const wchar_t* name : {L"user32.dll", L"gdi32.dll", L"winspool.drv"}) {
    EXPECT_FALSE(loaded(name)) << narrow(name);
  }
  tool.write_input("\n\n\n");
  EXPECT_EQ(tool.wait(), 0u) << tool.output();
}

}  // namespace
}  // namespace morvik::testing
