// morvik-convert.exe with redirected streams meets files it may not use: a read-only result
// file, a folder in place of a file, a file that another process holds open without sharing or
// has locked with LockFileEx. Each run must end with the error report that the Linux build
// gives for the same fault, exit status 255, the result of the name before complete and every
// other file as it was.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "e2e/sample_runs.h"
#include "support/win32/tool_run.h"

namespace morvik::testing {
namespace {

using sample::dated_lines;
using sample::kAnyAddress;
using sample::kBanner;
using sample::kPromptsWithDefaults;
using sample::rewritten_lines;

const std::string kList = "ABC\r\nXYZ\r\n";
const std::string kOldResult = "old result\r\n";

// The list names ABC, whose files are sound, and XYZ, whose result file exists from before.
void lay_out(const Folder& dir) {
  dir.write("FLIST.DAT", kList);
  dir.write("MORVIK/ABC.TXT", dated_lines(1, 30));
  dir.write("MORVIK/XYZ.TXT", dated_lines(101, 20));
  dir.write("MORVIK/XYZ.CSV", kOldResult);
}

// A handle that the test holds on a file while the tool runs, unlocked and closed after it
// (Windows frees the locks of a closed handle only some time later).
class HeldFile {
 public:
  HeldFile() = default;
  HeldFile(HANDLE handle, bool locked) : handle_(handle), locked_(locked) {}
  HeldFile(HeldFile&& other) noexcept
      : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)), locked_(other.locked_) {}
  HeldFile& operator=(HeldFile&& other) noexcept {
    std::swap(handle_, other.handle_);
    std::swap(locked_, other.locked_);
    return *this;
  }
  ~HeldFile() { release(); }
  void release() {
    if (handle_ == INVALID_HANDLE_VALUE) return;
    if (locked_) {
      OVERLAPPED start{};
      UnlockFileEx(handle_, 0, MAXDWORD, MAXDWORD, &start);
    }
    CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  bool locked_ = false;
};

HANDLE open_file(const fs::path& path, DWORD access, DWORD share) {
  HANDLE handle = CreateFileW(path.wstring().c_str(), access, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(handle, INVALID_HANDLE_VALUE) << path << ": " << GetLastError();
  return handle;
}

// The file open for reading and writing, shared with nobody.
HeldFile open_unshared(const fs::path& path) {
  return {open_file(path, GENERIC_READ | GENERIC_WRITE, 0), false};
}

// The file open for reading, sharing only reading: no other handle may write it.
HeldFile open_sharing_reading(const fs::path& path) {
  return {open_file(path, GENERIC_READ, FILE_SHARE_READ), false};
}

// The file open with every sharing allowed, so that the tool opens it too, and locked (length
// bytes from offset; length 0: the whole of any length).
HeldFile lock(const fs::path& path, DWORD flags, DWORD offset = 0, DWORD length = 0) {
  HANDLE handle =
      open_file(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  OVERLAPPED start{};
  start.Offset = offset;
  const DWORD low = length == 0 ? MAXDWORD : length;
  const DWORD high = length == 0 ? MAXDWORD : 0;
  EXPECT_TRUE(LockFileEx(handle, flags | LOCKFILE_FAIL_IMMEDIATELY, 0, low, high, &start))
      << path << ": " << GetLastError();
  return {handle, true};
}

void make_folder(const fs::path& path) {
  fs::remove(path);
  fs::create_directory(path);
}

enum class FaultAt { list_file, second_name };

struct FaultCase {
  const char* name;
  // Spoils the folder laid out by lay_out; what it holds open stays open for the run.
  std::function<HeldFile(const Folder&)> spoil;
  FaultAt at;
  const char* message;
  bool result_left = true;  // XYZ.CSV is still the old result file after the run
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class DeniedFiles : public ::testing::TestWithParam<FaultCase> {};

TEST_P(DeniedFiles, ReportTheirErrorAndLeaveEveryFileAsItWas) {
  const FaultCase& c = GetParam();
  ScratchDir dir;
  lay_out(dir);
  HeldFile held = c.spoil(dir);
  if (HasFailure()) return;

  ToolProcess tool(dir.path());
  tool.write_input("\n\n\n");
  tool.close_input();
  const DWORD status = tool.wait();
  held.release();
  SetFileAttributesW((dir / "MORVIK/XYZ.CSV").wstring().c_str(), FILE_ATTRIBUTE_NORMAL);

  const bool second = c.at == FaultAt::second_name;
  const std::string expected = kBanner + kPromptsWithDefaults + (second ? " ABC\r\n XYZ\r\n" : "") +
                               "\r\n" + c.message + " in line No line number in module MORVIK11" +
                               " at address " + std::string(kAnyAddress) + "\r\n";
  EXPECT_EQ(status, 255u);
  EXPECT_TRUE(sample::same_transcript(tool.output(), expected)) << "output:\n"
                                                                << tool.output() << "\nexpected:\n"
                                                                << expected;
  // The name before the fault is converted whole; nothing else is written or changed.
  EXPECT_EQ(dir.read_if_present("MORVIK/ABC.CSV"),
            second ? std::optional(rewritten_lines(1, 30)) : std::nullopt);
  EXPECT_EQ(dir.read_if_present("MORVIK/XYZ.CSV"),
            c.result_left ? std::optional(kOldResult) : std::nullopt);
  if (fs::is_regular_file(dir / "FLIST.DAT")) {
    EXPECT_EQ(dir.read_if_present("FLIST.DAT"), kList);
  }
  EXPECT_EQ(dir.read_if_present("MORVIK/ABC.TXT"), dated_lines(1, 30));
  if (fs::is_regular_file(dir / "MORVIK/XYZ.TXT")) {
    EXPECT_EQ(dir.read_if_present("MORVIK/XYZ.TXT"), dated_lines(101, 20));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeniedFiles,
    ::testing::Values(
        FaultCase{"ReadOnlyResultFile",
                  [](const Folder& d) {
                    EXPECT_TRUE(SetFileAttributesW((d / "MORVIK/XYZ.CSV").wstring().c_str(),
                                                   FILE_ATTRIBUTE_READONLY));
                    return HeldFile();
                  },
                  FaultAt::second_name, "Path/File access error"},
        FaultCase{"FolderInPlaceOfTheListFile",
                  [](const Folder& d) {
                    make_folder(d / "FLIST.DAT");
                    return HeldFile();
                  },
                  FaultAt::list_file, "Path/File access error"},
        FaultCase{"FolderInPlaceOfTheDataFile",
                  [](const Folder& d) {
                    make_folder(d / "MORVIK/XYZ.TXT");
                    return HeldFile();
                  },
                  FaultAt::second_name, "Path/File access error"},
        FaultCase{"FolderInPlaceOfTheResultFile",
                  [](const Folder& d) {
                    make_folder(d / "MORVIK/XYZ.CSV");
                    return HeldFile();
                  },
                  FaultAt::second_name, "Path/File access error", false},
        FaultCase{"ListFileOpenWithoutSharing",
                  [](const Folder& d) { return open_unshared(d / "FLIST.DAT"); },
                  FaultAt::list_file, "Permission denied"},
        FaultCase{"DataFileOpenWithoutSharing",
                  [](const Folder& d) { return open_unshared(d / "MORVIK/XYZ.TXT"); },
                  FaultAt::second_name, "Permission denied"},
        FaultCase{"ResultFileOpenWithoutSharing",
                  [](const Folder& d) { return open_unshared(d / "MORVIK/XYZ.CSV"); },
                  FaultAt::second_name, "Permission denied"},
        // Another reader that lets nobody write the file.
        FaultCase{"ResultFileReadSharingOnlyReading",
                  [](const Folder& d) { return open_sharing_reading(d / "MORVIK/XYZ.CSV"); },
                  FaultAt::second_name, "Permission denied"},
        FaultCase{"ListFileLocked",
                  [](const Folder& d) { return lock(d / "FLIST.DAT", LOCKFILE_EXCLUSIVE_LOCK); },
                  FaultAt::list_file, "Permission denied"},
        FaultCase{"DataFileLocked",
                  [](const Folder& d) {
                    return lock(d / "MORVIK/XYZ.TXT", LOCKFILE_EXCLUSIVE_LOCK);
                  },
                  FaultAt::second_name, "Permission denied"},
        // One byte in the middle is enough: the tool locks every byte of the file.
        FaultCase{"DataFileLockedOnOneByte",
                  [](const Folder& d) {
                    return lock(d / "MORVIK/XYZ.TXT", LOCKFILE_EXCLUSIVE_LOCK, 100, 1);
                  },
                  FaultAt::second_name, "Permission denied"},
        FaultCase{"ResultFileLocked",
                  [](const Folder& d) {
                    return lock(d / "MORVIK/XYZ.CSV", LOCKFILE_EXCLUSIVE_LOCK);
                  },
                  FaultAt::second_name, "Permission denied"},
        // Others may read the file but not change it: the tool may not write it.
        FaultCase{"ResultFileLockedShared",
                  [](const Folder& d) { return lock(d / "MORVIK/XYZ.CSV", 0); },
                  FaultAt::second_name, "Permission denied"}),
    [](const auto& info) { return std::string(info.param.name); });

// The result file is the data file under another name, a hard link or a symbolic link: the
// same file on two channels, "File already open" as for one full path, and the data stays whole.
TEST(SameFileByAnotherName, IsAlreadyOpenAndTheDataStays) {
  for (const bool hard : {true, false}) {
    SCOPED_TRACE(hard ? "hard link" : "symbolic link");
    ScratchDir dir;
    lay_out(dir);
    fs::remove(dir / "MORVIK/XYZ.CSV");
    const std::wstring result = (dir / "MORVIK/XYZ.CSV").wstring();
    if (hard) {
      ASSERT_TRUE(
          CreateHardLinkW(result.c_str(), (dir / "MORVIK/XYZ.TXT").wstring().c_str(), nullptr))
          << GetLastError();
    } else if (!CreateSymbolicLinkW(result.c_str(), L"XYZ.TXT",
                                    SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
               GetFileAttributesW(result.c_str()) == INVALID_FILE_ATTRIBUTES) {
      // Wine's CreateSymbolicLinkW reports success and makes nothing.
      std::cout << "no symbolic link could be made here; case left out\n";
      continue;
    }

    ToolProcess tool(dir.path());
    tool.write_input("\n\n\n");
    tool.close_input();
    EXPECT_EQ(tool.wait(), 255u);

    const std::string expected = kBanner + kPromptsWithDefaults +
                                 " ABC\r\n XYZ\r\n\r\nFile already open" +
                                 " in line No line number in module MORVIK11 at address " +
                                 std::string(kAnyAddress) + "\r\n";
    EXPECT_TRUE(sample::same_transcript(tool.output(), expected))
        << "output:\n"
        << tool.output() << "\nexpected:\n"
        << expected;
    EXPECT_EQ(dir.read_if_present("MORVIK/XYZ.TXT"), dated_lines(101, 20));
    EXPECT_EQ(dir.read_if_present("MORVIK/ABC.CSV"), rewritten_lines(1, 30));
  }
}

}  // namespace
}  // namespace morvik::testing
