// morvik-convert.exe with redirected streams on a full disk: the result file meets the end of
// the room while lines are written, when the file is closed, or finds no room for its directory
// entry. The run must report "Disk full" (or "Too many files" for the entry), as the Linux build
// does, end with status 255 and leave in the result file the whole lines that found room.
//
// The disk is a small tmpfs that cmake/wine-run-small-disk.sh mounts in a private mount
// namespace, with a Wine server of its own inside, and names in MORVIK_SMALL_DISK. Each case
// empties it, lays out its files and fills the rest so that just the room asked for is left.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "e2e/sample_runs.h"
#include "e2e/win32/keep_all_run.h"
#include "support/win32/tool_run.h"

namespace morvik::testing {
namespace {

using sample::kAnyAddress;
using sample::kBanner;

std::optional<fs::path> small_disk() {
  const char* folder = std::getenv("MORVIK_SMALL_DISK");
  if (folder == nullptr || *folder == '\0') return std::nullopt;
  return fs::path(std::string("Z:") + folder).make_preferred();
}

std::uint64_t free_bytes(const fs::path& folder) {
  ULARGE_INTEGER available{};
  EXPECT_TRUE(GetDiskFreeSpaceExW(folder.wstring().c_str(), &available, nullptr, nullptr))
      << GetLastError();
  return available.QuadPart;
}

// Takes every free inode with empty files below folder; true when the disk refused one more.
bool fill_inodes(const fs::path& folder) {
  fs::create_directory(folder);
  for (int n = 0; n < 100000; ++n) {
    const fs::path file = folder / std::to_string(n);
    HANDLE handle = CreateFileW(file.wstring().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_DISK_FULL;
    CloseHandle(handle);
  }
  return false;
}

constexpr std::uint64_t kPage = 4096;  // tmpfs gives room in whole pages

enum class Room { bytes, no_inode };

struct DiskCase {
  const char* name;
  int lines;  // of the data file
  Room kind;
  std::uint64_t room;   // bytes left for the result file; 0: as many as it needs
  const char* message;  // of the report; nullptr: the run ends normally
};

void PrintTo(const DiskCase& c, std::ostream* out) { *out << c.name; }

class FullDisk : public ::testing::TestWithParam<DiskCase> {};

TEST_P(FullDisk, ReportsTheErrorAndKeepsTheWholeLinesThatFoundRoom) {
  const DiskCase& c = GetParam();
  const std::optional<fs::path> root = small_disk();
  if (!root) {
    GTEST_SKIP() << "needs the small disk that cmake/wine-run-small-disk.sh mounts and names in "
                    "MORVIK_SMALL_DISK";
  }
  for (const auto& entry : fs::directory_iterator(*root)) fs::remove_all(entry.path());
  Folder dir(*root);
  const std::string data = data_lines(1, c.lines);
  const std::string full = kept_unchanged(data);
  dir.write("FLIST.DAT", "ABC\r\n");
  dir.write("MORVIK/ABC.TXT", data);
  std::uint64_t room = c.room == 0 ? (full.size() + kPage - 1) / kPage * kPage : c.room;
  if (c.kind == Room::bytes) {
    const std::uint64_t before = free_bytes(*root);
    ASSERT_GT(before, room);
    dir.write("FILLER", std::string(before - room, 'F'));
    ASSERT_EQ(free_bytes(*root), room) << "the disk does not count its room in whole pages";
  } else {
    ASSERT_TRUE(fill_inodes(*root / "FILLER")) << "the disk keeps making files";
  }

  ToolProcess tool(*root);
  tool.write_input(kKeepAll + "\n");
  tool.close_input();
  const DWORD status = tool.wait();

  const auto result = dir.read_if_present("MORVIK/ABC.CSV");
  std::string expected = kBanner + kPromptsKeepingAll + " ABC\r\n";
  if (c.message == nullptr) {
    EXPECT_EQ(status, 0u);
    expected += "\r\n FINISHED\r\n\r\nPRESS ENTER TO CONTINUE? \r\n";
    EXPECT_EQ(tool.output(), expected);
    EXPECT_EQ(result, full);
    return;
  }
  EXPECT_EQ(status, 255u);
  expected += "\r\n" + std::string(c.message) +
              " in line No line number in module MORVIK11 at address " + std::string(kAnyAddress) +
              "\r\n";
  EXPECT_TRUE(sample::same_transcript(tool.output(), expected)) << "output:\n"
                                                                << tool.output() << "\nexpected:\n"
                                                                << expected;
  if (c.kind == Room::no_inode) {
    EXPECT_EQ(result, std::nullopt);
  } else {
    // The file keeps the whole lines that found room: a prefix of the result that ends on a
    // line, never a part of a line.
    ASSERT_TRUE(result.has_value());
    ASSERT_LT(room, full.size());
    EXPECT_LE(result->size(), room);
    EXPECT_GT(result->size(), 0u) << "no line of the result found room";
    EXPECT_TRUE(*result == full.substr(0, result->size()))
        << "the result file is no prefix of the result";
    if (!result->empty()) {
      EXPECT_EQ(result->back(), '\n') << "the result file ends inside a line";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FullDisk,
    ::testing::Values(
        // About 200 KB of result with 96 KiB of room: the disk fills while lines are written.
        DiskCase{"WhileWriting", 5000, Room::bytes, 96 * 1024, "Disk full"},
        // 20 KB of result with 8 KiB of room: everything goes out when the file is closed.
        DiskCase{"AtClose", 500, Room::bytes, 8 * 1024, "Disk full"},
        // No inode is left for the result file: its directory entry cannot be made.
        DiskCase{"NoRoomForTheDirectoryEntry", 100, Room::no_inode, 0, "Too many files"},
        // Just the room the result needs: the run ends normally.
        DiskCase{"JustTheRoomNeeded", 5000, Room::bytes, 0, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace morvik::testing
