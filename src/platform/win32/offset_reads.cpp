#include "platform/win32/offset_reads.h"

#include <algorithm>

#include "platform/win32/file_rules.h"

namespace morvik::win32 {

namespace {

OVERLAPPED at_offset(std::uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

DWORD read_size(std::span<std::byte> buffer) {
  return static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
}

}  // namespace

HANDLE reopen_for_offset_reads(HANDLE file) {
  return ReOpenFile(file, GENERIC_READ, FILE_SHARE_READ, FILE_FLAG_OVERLAPPED);
}

std::optional<FsIoResult> read_at_async(HANDLE file, std::uint64_t offset,
                                        std::span<std::byte> buffer, const AsyncReadCalls& calls) {
  OVERLAPPED at = at_offset(offset);
  // Manual reset, as ReadFile resets it when the read starts.
  at.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (at.hEvent == nullptr) return std::nullopt;
  // The count is taken from the result in every case: the one ReadFile stores is not
  // dependable for an asynchronous handle.
  BOOL done = calls.read(file, buffer.data(), read_size(buffer), nullptr, &at);
  DWORD error = done ? ERROR_SUCCESS : GetLastError();
  DWORD bytes = 0;
  if (done || error == ERROR_IO_PENDING) {
    done = calls.result(file, &at, &bytes, TRUE);
    error = done ? ERROR_SUCCESS : GetLastError();
  }
  CloseHandle(at.hEvent);
  if (!done) {
    if (error == ERROR_HANDLE_EOF) return FsIoResult{0, FsFailure::none};
    return FsIoResult{0, io_failure(error)};
  }
  return FsIoResult{bytes, FsFailure::none};
}

FsIoResult read_at_sync(HANDLE file, std::uint64_t offset, std::span<std::byte> buffer) {
  OVERLAPPED at = at_offset(offset);
  DWORD done = 0;
  if (!ReadFile(file, buffer.data(), read_size(buffer), &done, &at)) {
    const DWORD error = GetLastError();
    if (error == ERROR_HANDLE_EOF) return {0, FsFailure::none};
    return {0, io_failure(error)};
  }
  return {done, FsFailure::none};
}

}  // namespace morvik::win32
