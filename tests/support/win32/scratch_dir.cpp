#include "support/scratch_dir.h"

#include <windows.h>

#include <atomic>
#include <string>

namespace morvik::testing {
namespace {

// Removes a folder and all it holds through \\?\ paths, which also reach files with device
// names such as NUL (std::filesystem would take those for the devices) and read-only files; a
// link is removed, never followed.
void remove_tree(const fs::path& folder) {
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored)) {
    const std::wstring path = L"\\\\?\\" + fs::absolute(entry.path()).wstring();
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    const bool link = attributes != INVALID_FILE_ATTRIBUTES &&
                      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (entry.is_directory(ignored) && !link) {
      remove_tree(entry.path());
    } else if (!DeleteFileW(path.c_str())) {
      RemoveDirectoryW(path.c_str());
    }
  }
  RemoveDirectoryW((L"\\\\?\\" + fs::absolute(folder).wstring()).c_str());
}

}  // namespace

fs::path ScratchDir::make() {
  static std::atomic<unsigned> count{0};
  for (;;) {
    fs::path path = fs::temp_directory_path() /
                    ("morvik-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                     std::to_string(GetTickCount64()) + "-" + std::to_string(count++));
    if (fs::create_directory(path)) return path;
  }
}

void ScratchDir::remove(const fs::path& folder) { remove_tree(folder); }

}  // namespace morvik::testing
