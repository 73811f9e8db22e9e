// Writing every byte to a handle: the one way the sinks and the standard streams write on
// Windows.
#pragma once

#include <windows.h>

#include <string_view>

namespace morvik {

// Writes every byte, in pieces of at most 1 MiB. ERROR_SUCCESS when every byte went, else the
// error of the write that failed (ERROR_WRITE_FAULT for one that took nothing). Allocates
// nothing.
DWORD write_all(HANDLE handle, std::string_view bytes) noexcept;

}  // namespace morvik
