// morvik-convert.exe as Windows sees the file and the process: the version resource that the
// file's properties show (read through the system's version functions, as Explorer does), with
// the version that --version prints and the copyright line of LICENSE; the application
// manifest; and a run that has not switched the printer echo on, which has neither user32 nor
// gdi32 loaded (with them, the system would no longer tell its console handler of logoff and
// shutdown).
#include <windows.h>
#include <psapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/sample_runs.h"
#include "support/win32/tool_run.h"

namespace morvik::testing {
namespace {

std::string narrow(const std::wstring& text) {
  std::string ascii;
  for (wchar_t c : text) ascii += c < 128 ? static_cast<char>(c) : '?';
  return ascii;
}

// What morvik-convert.exe --version prints (its standard input NUL, its output a pipe).
std::string version_answer() { return run_tool({}, {.arguments = {L"--version"}}).output; }

// The tool's version resource as the system's version functions give it.
class VersionResource {
 public:
  explicit VersionResource(const fs::path& file) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.wstring().c_str(), &ignored);
    if (size == 0) return;
    data_.resize(size);
    if (!GetFileVersionInfoW(file.wstring().c_str(), 0, size, data_.data())) data_.clear();
  }
  bool present() const { return !data_.empty(); }

  // The fixed part: the file's and the product's version as four numbers, and its file type.
  const VS_FIXEDFILEINFO* fixed() const {
    void* value = nullptr;
    UINT size = 0;
    if (!present() || !VerQueryValueW(data_.data(), L"\\", &value, &size) ||
        size < sizeof(VS_FIXEDFILEINFO)) {
      return nullptr;
    }
    return static_cast<const VS_FIXEDFILEINFO*>(value);
  }

  // A text of the first language that the resource names (its translation), as the file's
  // properties show it; "<none>" when there is no such text.
  std::string text(const std::wstring& name) const {
    void* value = nullptr;
    UINT size = 0;
    if (!present() || !VerQueryValueW(data_.data(), L"\\VarFileInfo\\Translation", &value, &size) ||
        size < 4) {
      return "<no translation>";
    }
    const WORD* translation = static_cast<const WORD*>(value);
    wchar_t block[64];
    swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", translation[0], translation[1]);
    if (!VerQueryValueW(data_.data(), (block + name).c_str(), &value, &size) || size == 0) {
      return "<none>";
    }
    return narrow(static_cast<const wchar_t*>(value));
  }

 private:
  std::vector<unsigned char> data_;
};

// The first line of LICENSE that begins with "Copyright".
std::string copyright_line() {
  std::ifstream in(fs::path(MORVIK_LICENSE));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Copyright", 0) == 0) return line;
  }
  return "<no copyright line in LICENSE>";
}

TEST(ProgramImage, VersionResourceNamesTheToolItsVersionAndItsCopyright) {
  const std::string answer = version_answer();
  const std::string start = "morvik-convert ";
  ASSERT_EQ(answer.rfind(start, 0), 0u) << answer;
  ASSERT_EQ(answer.back(), '\n') << answer;
  const std::string version = answer.substr(start.size(), answer.size() - start.size() - 1);

  VersionResource resource(tool_path());
  ASSERT_TRUE(resource.present()) << "no version resource";
  EXPECT_EQ(resource.text(L"ProductName"), "morvik-convert");
  EXPECT_EQ(resource.text(L"OriginalFilename"), "morvik-convert.exe");
  EXPECT_EQ(resource.text(L"ProductVersion"), version);
  EXPECT_EQ(resource.text(L"FileVersion"), version);
  EXPECT_EQ(resource.text(L"LegalCopyright"), copyright_line());
  EXPECT_GT(resource.text(L"FileDescription").size(), std::string("morvik-convert").size())
      << resource.text(L"FileDescription");

  // The four numbers: the version's three, then 0.
  const VS_FIXEDFILEINFO* fixed = resource.fixed();
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
  const std::string numbers = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                              std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                              std::to_string(HIWORD(fixed->dwFileVersionLS));
  EXPECT_EQ(numbers, version);
  EXPECT_EQ(LOWORD(fixed->dwFileVersionLS), 0);
}

// The manifest that the system reads as it starts the program (resource 1 of RT_MANIFEST).
std::string manifest() {
  HMODULE image = LoadLibraryExW(tool_path().wstring().c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (image == nullptr) return "<cannot load the image>";
  std::string text = "<no manifest>";
  if (HRSRC found = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
    if (HGLOBAL loaded = LoadResource(image, found)) {
      text.assign(static_cast<const char*>(LockResource(loaded)), SizeofResource(image, found));
    }
  }
  FreeLibrary(image);
  return text;
}

TEST(ProgramImage, ManifestIsForWindows10And11WithLongPathsAndNoElevation) {
  const std::string text = manifest();
  for (const char* part : {// Windows 10 and 11 share this id.
                           "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>",
                           // The long-path setting, in its namespace of 2016.
                           "/SMI/2016/WindowsSettings\">true</longPathAware>",
                           "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << "\nnot in:\n" << text;
  }
  // Exactly one supported system: no older one is claimed.
  EXPECT_EQ(text.find("supportedOS"), text.rfind("supportedOS")) << text;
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
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    names.push_back(lower);
  }
  return names;
}

TEST(ProgramImage, ARunWithoutThePrinterEchoHasNeitherUser32NorGdi32) {
  ScratchDir dir;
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
