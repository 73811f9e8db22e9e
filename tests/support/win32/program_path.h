// The full path of the running program, however long the folder it sits in.
#pragma once

#include <windows.h>

#include <string>

namespace morvik::test {

// GetModuleFileNameW cuts a path that does not fit its buffer (and says so only by filling it),
// so the buffer grows until the whole path fits. Empty when Windows cannot tell.
inline std::wstring own_program_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (size == 0) return {};
    if (size < path.size()) {
      path.resize(size);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace morvik::test
