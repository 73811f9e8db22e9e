// The Win32 errors a user of the Windows program can meet, taken through the Windows file
// system's reading of them and the channels, to the error number each run reports. Most cannot
// be made on a test system (a drive without its medium, a share gone, a cloud file that cannot
// be fetched), so each is injected where it would be met: at opening a data or list file, at a
// folder on the way there, at opening an existing result file, at creating a missing one, at a
// read and at a write.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "files/channels.h"
#include "platform/win32/file_rules.h"
#include "runtime/run_control.h"
#include "support/memory_file_system.h"
#include "support/run_error_matchers.h"

namespace morvik::testing {
namespace {

using Stage = FsOpenResult::Stage;

// The error number that a step of a run reports when the host failed as arrange makes it;
// 0 when the step went through.
int number_of(const std::function<void(MemoryFileSystem&)>& arrange,
              const std::function<void(Channels&)>& step) {
  RunControl control;
  MemoryFileSystem host;
  Channels channels(host, host, control);
  arrange(host);
  const std::optional<ErrorNumber> error = error_of([&] { step(channels); });
  return error ? error_code(*error) : 0;
}

constexpr const char* kFile = "C:\\F";

struct Numbers {
  int input;   // opening a data or list file
  int folder;  // a folder on the way to it
  int output;  // opening the existing result file
  int create;  // creating the missing result file
  int read;
  int write;
};

int numbers_at(DWORD error, int Numbers::*column) {
  const FsFailure at_file = win32::open_failure(error, true);
  const FsFailure at_folder = win32::open_failure(error, false);
  const FsFailure in_io = win32::io_failure(error);
  auto open_input = [](Channels& c) { c.open("F", 1, -1, ChannelMode::input); };
  auto open_output = [](Channels& c) { c.open("F", 2, -1, ChannelMode::output); };
  if (column == &Numbers::input || column == &Numbers::folder) {
    const FsFailure failure = column == &Numbers::input ? at_file : at_folder;
    return number_of(
        [&](MemoryFileSystem& host) {
          host.set_file(kFile, "data");
          host.fail_open(kFile, failure);
        },
        open_input);
  }
  if (column == &Numbers::output) {
    return number_of(
        [&](MemoryFileSystem& host) {
          host.set_file(kFile, "old");
          host.fail_open(kFile, at_file, Stage::open_existing);
        },
        open_output);
  }
  if (column == &Numbers::create) {
    return number_of([&](MemoryFileSystem& host) { host.fail_open(kFile, at_file, Stage::create); },
                     open_output);
  }
  if (column == &Numbers::read) {
    return number_of(
        [&](MemoryFileSystem& host) {
          host.set_file(kFile, "data");
          host.fail_read(kFile, in_io);
        },
        [&](Channels& c) {
          open_input(c);
          c.read_characters(1, 1);
        });
  }
  return number_of([&](MemoryFileSystem& host) { host.fail_write(kFile, in_io); },
                   [&](Channels& c) {
                     open_output(c);
                     c.write_text(2, "line");
                     c.close(2);
                   });
}

// Numbers of the error table: 53 File not found, 61 Disk full, 67 Too many files, 70 Permission
// denied, 75 Path/File access error, 76 Path not found.
TEST(Win32ErrorNumbers, EachErrorGivesTheNearestNumberWhereverItIsMet) {
  struct Case {
    const char* name;
    DWORD error;
    Numbers numbers;
  };
  const std::vector<Case> cases = {
      // Nothing of that name; for a result file, a file that went away after it was found.
      {"ERROR_FILE_NOT_FOUND", ERROR_FILE_NOT_FOUND, {53, 76, 67, 53, 75, 75}},
      {"ERROR_NO_MORE_FILES", ERROR_NO_MORE_FILES, {53, 76, 67, 53, 75, 75}},
      {"ERROR_INVALID_NAME", ERROR_INVALID_NAME, {53, 76, 67, 53, 75, 75}},
      {"ERROR_BAD_PATHNAME", ERROR_BAD_PATHNAME, {53, 76, 67, 53, 75, 75}},
      // A folder of the path, a drive or a share that is not there.
      {"ERROR_PATH_NOT_FOUND", ERROR_PATH_NOT_FOUND, {76, 76, 76, 76, 75, 75}},
      {"ERROR_DIRECTORY", ERROR_DIRECTORY, {76, 76, 76, 76, 75, 75}},
      {"ERROR_INVALID_DRIVE", ERROR_INVALID_DRIVE, {76, 76, 76, 76, 75, 75}},
      {"ERROR_FILENAME_EXCED_RANGE", ERROR_FILENAME_EXCED_RANGE, {76, 76, 76, 76, 75, 75}},
      {"ERROR_BAD_NETPATH", ERROR_BAD_NETPATH, {76, 76, 76, 76, 75, 75}},
      {"ERROR_BAD_NET_NAME", ERROR_BAD_NET_NAME, {76, 76, 76, 76, 75, 75}},
      // No handle to be had.
      {"ERROR_TOO_MANY_OPEN_FILES", ERROR_TOO_MANY_OPEN_FILES, {67, 67, 67, 67, 75, 75}},
      {"ERROR_NO_SYSTEM_RESOURCES", ERROR_NO_SYSTEM_RESOURCES, {67, 67, 67, 67, 75, 75}},
      // Another program holds the file.
      {"ERROR_SHARING_VIOLATION", ERROR_SHARING_VIOLATION, {70, 70, 70, 70, 70, 70}},
      {"ERROR_LOCK_VIOLATION", ERROR_LOCK_VIOLATION, {70, 70, 70, 70, 70, 70}},
      {"ERROR_USER_MAPPED_FILE", ERROR_USER_MAPPED_FILE, {70, 70, 70, 70, 70, 70}},
      // Access denied: read-only, protected, a medium or a share that fails, a cloud file
      // that cannot be fetched, a name held by a link without target or a short name.
      {"ERROR_ACCESS_DENIED", ERROR_ACCESS_DENIED, {75, 75, 75, 75, 75, 75}},
      {"ERROR_WRITE_PROTECT", ERROR_WRITE_PROTECT, {75, 75, 75, 75, 75, 75}},
      {"ERROR_NETWORK_ACCESS_DENIED", ERROR_NETWORK_ACCESS_DENIED, {75, 75, 75, 75, 75, 75}},
      {"ERROR_PRIVILEGE_NOT_HELD", ERROR_PRIVILEGE_NOT_HELD, {75, 75, 75, 75, 75, 75}},
      {"ERROR_DELETE_PENDING", ERROR_DELETE_PENDING, {75, 75, 75, 75, 75, 75}},
      {"ERROR_CANT_ACCESS_FILE", ERROR_CANT_ACCESS_FILE, {75, 75, 75, 75, 75, 75}},
      {"ERROR_CANT_RESOLVE_FILENAME", ERROR_CANT_RESOLVE_FILENAME, {75, 75, 75, 75, 75, 75}},
      {"ERROR_CLOUD_FILE_PROVIDER_NOT_RUNNING", 362, {75, 75, 75, 75, 75, 75}},
      {"ERROR_FILE_OFFLINE", ERROR_FILE_OFFLINE, {75, 75, 75, 75, 75, 75}},
      {"ERROR_NOT_READY", ERROR_NOT_READY, {75, 75, 75, 75, 75, 75}},
      {"ERROR_NO_MEDIA_IN_DRIVE", ERROR_NO_MEDIA_IN_DRIVE, {75, 75, 75, 75, 75, 75}},
      {"ERROR_DEV_NOT_EXIST", ERROR_DEV_NOT_EXIST, {75, 75, 75, 75, 75, 75}},
      {"ERROR_DEVICE_NOT_CONNECTED", ERROR_DEVICE_NOT_CONNECTED, {75, 75, 75, 75, 75, 75}},
      {"ERROR_NETNAME_DELETED", ERROR_NETNAME_DELETED, {75, 75, 75, 75, 75, 75}},
      {"ERROR_UNEXP_NET_ERR", ERROR_UNEXP_NET_ERR, {75, 75, 75, 75, 75, 75}},
      {"ERROR_NETWORK_UNREACHABLE", ERROR_NETWORK_UNREACHABLE, {75, 75, 75, 75, 75, 75}},
      {"ERROR_FILE_EXISTS", ERROR_FILE_EXISTS, {75, 75, 75, 75, 75, 75}},
      {"ERROR_ALREADY_EXISTS", ERROR_ALREADY_EXISTS, {75, 75, 75, 75, 75, 75}},
      // No room: no directory entry for a new file (another failure when opening for input),
      // a full disk for a write.
      {"ERROR_CANNOT_MAKE", ERROR_CANNOT_MAKE, {53, 53, 67, 67, 75, 75}},
      {"ERROR_DISK_FULL", ERROR_DISK_FULL, {53, 53, 67, 67, 75, 61}},
      {"ERROR_HANDLE_DISK_FULL", ERROR_HANDLE_DISK_FULL, {53, 53, 67, 67, 75, 61}},
      {"ERROR_DISK_QUOTA_EXCEEDED", 1295, {53, 53, 67, 67, 75, 61}},
      // Any other failure: 53 for input, 67 for output, 75 for a read or write.
      {"ERROR_GEN_FAILURE", ERROR_GEN_FAILURE, {53, 53, 67, 67, 75, 75}},
      {"ERROR_CRC", ERROR_CRC, {53, 53, 67, 67, 75, 75}},
      {"ERROR_NOT_SUPPORTED", ERROR_NOT_SUPPORTED, {53, 53, 67, 67, 75, 75}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(numbers_at(c.error, &Numbers::input), c.numbers.input) << "opening for input";
    EXPECT_EQ(numbers_at(c.error, &Numbers::folder), c.numbers.folder) << "a folder on the way";
    EXPECT_EQ(numbers_at(c.error, &Numbers::output), c.numbers.output) << "opening for output";
    EXPECT_EQ(numbers_at(c.error, &Numbers::create), c.numbers.create) << "creating";
    EXPECT_EQ(numbers_at(c.error, &Numbers::read), c.numbers.read) << "reading";
    EXPECT_EQ(numbers_at(c.error, &Numbers::write), c.numbers.write) << "writing";
  }
}

}  // namespace
}  // namespace morvik::testing
