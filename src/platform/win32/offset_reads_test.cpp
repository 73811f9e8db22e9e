#include "platform/win32/offset_reads.h"

#include <windows.h>
#include <winternl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace morvik::win32 {
namespace {

namespace fs = std::filesystem;

// The reads that the system holds under way (ReadFile answered ERROR_IO_PENDING) and that
// have not yet been waited for to their end; the most seen at once.
std::atomic<int> in_flight{0};
std::atomic<int> most_in_flight{0};

BOOL WINAPI counted_read(HANDLE file, LPVOID buffer, DWORD size, LPDWORD done, LPOVERLAPPED at) {
  const BOOL read = ReadFile(file, buffer, size, done, at);
  const DWORD error = GetLastError();
  if (!read && error == ERROR_IO_PENDING) {
    const int now = ++in_flight;
    int most = most_in_flight.load();
    while (now > most && !most_in_flight.compare_exchange_weak(most, now)) {
    }
  }
  SetLastError(error);
  return read;
}

BOOL WINAPI counted_result(HANDLE file, LPOVERLAPPED at, LPDWORD done, BOOL wait) {
  const BOOL result = GetOverlappedResult(file, at, done, wait);
  const DWORD error = GetLastError();
  if (wait) --in_flight;
  SetLastError(error);
  return result;
}

// A pipe's reads wait until its other end writes, so the test holds eight reads of one handle
// under way until the system has taken all of them, and only then gives them their bytes.
// Through a handle opened for synchronous I/O the system would take one at a time.
TEST(OffsetReads, ReadsOfSeveralThreadsAreUnderWayAtOnceOnOneHandle) {
  const std::wstring name =
      L"\\\\.\\pipe\\morvik-offset-reads-" + std::to_wstring(GetCurrentProcessId());
  HANDLE server = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1, 4096,
                                   4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  HANDLE client = CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
  ASSERT_NE(client, INVALID_HANDLE_VALUE);

  constexpr int readers = 8;
  const AsyncReadCalls calls{counted_read, counted_result};
  std::vector<char> got(readers, '\0');
  std::vector<FsIoResult> results(readers);
  std::vector<std::thread> threads;
  for (int i = 0; i < readers; ++i) {
    threads.emplace_back([&, i] {
      std::byte byte{};
      // A pipe has no offsets: 0, as the system asks of a device.
      const std::optional<FsIoResult> read = read_at_async(client, 0, std::span(&byte, 1), calls);
      results[i] = read.value_or(FsIoResult{0, FsFailure::other});
      got[i] = static_cast<char>(byte);
    });
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (in_flight.load() < readers && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  const int seen = in_flight.load();
  DWORD written = 0;
  // Written in any case, so that no reader is left waiting.
  WriteFile(server, "ABCDEFGH", readers, &written, nullptr);
  for (std::thread& thread : threads) thread.join();
  CloseHandle(client);
  CloseHandle(server);

  EXPECT_EQ(seen, readers) << "reads under way at once before any byte came";
  EXPECT_EQ(most_in_flight.load(), readers);
  for (const FsIoResult& result : results) {
    EXPECT_EQ(result.failure, FsFailure::none);
    EXPECT_EQ(result.bytes, 1u);
  }
  std::sort(got.begin(), got.end());
  EXPECT_EQ(std::string(got.begin(), got.end()), "ABCDEFGH");
}

// The mode of a handle's file object, as the system keeps it.
ULONG file_mode(HANDLE handle) {
  using Query = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);
  const auto query = reinterpret_cast<Query>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationFile")));
  constexpr ULONG file_mode_information = 16;
  IO_STATUS_BLOCK status{};
  ULONG mode = ~0ul;
  if (query == nullptr || query(handle, &status, &mode, sizeof mode, file_mode_information) != 0) {
    return ~0ul;
  }
  return mode;
}

constexpr ULONG synchronous_io = 0x10 | 0x20;  // FILE_SYNCHRONOUS_IO_ALERT and _NONALERT

// The second handle of a disk file is one the system does not serialise, reads at offsets to
// the end, leaves the first handle's file position alone and, like it, admits no writer.
TEST(OffsetReads, TheSecondHandleOfADiskFileIsAsynchronousAndSharesLikeTheFirst) {
  const fs::path path = fs::temp_directory_path() /
                        ("morvik-offset-reads-" + std::to_string(GetCurrentProcessId()) + ".txt");
  std::ofstream(path, std::ios::binary) << "0123456789";
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  HANDLE reader = reopen_for_offset_reads(file);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  EXPECT_NE(file_mode(file) & synchronous_io, 0ul);
  EXPECT_EQ(file_mode(reader) & synchronous_io, 0ul) << std::hex << file_mode(reader);

  struct Case {
    std::uint64_t offset;
    std::size_t size;
    std::string bytes;
  };
  for (const Case& c : std::vector<Case>{{0, 4, "0123"},
                                         {6, 4, "6789"},
                                         {8, 4, "89"},
                                         {10, 4, ""},
                                         {1u << 20, 4, ""},
                                         {std::uint64_t{5} << 32, 4, ""}}) {
    std::string buffer(c.size, '\0');
    const std::optional<FsIoResult> read =
        read_at_async(reader, c.offset, std::as_writable_bytes(std::span(buffer)));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->failure, FsFailure::none) << c.offset;
    EXPECT_EQ(buffer.substr(0, read->bytes), c.bytes) << c.offset;
  }
  // The first handle still reads from its start.
  char first[4] = {};
  DWORD done = 0;
  ASSERT_TRUE(ReadFile(file, first, 4, &done, nullptr));
  EXPECT_EQ(std::string(first, done), "0123");

  // A writer is refused while only the second handle is open.
  CloseHandle(file);
  HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  CloseHandle(reader);
  fs::remove(path);
}

}  // namespace
}  // namespace morvik::win32
