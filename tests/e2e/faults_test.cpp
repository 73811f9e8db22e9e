// Faults of the real system met by the built tool: a full disk, denied files and folders, no
// free file handles, files locked by another process, and signals at a prompt, at the closing
// pause and in the middle of a conversion. Each run must report its error (or end as the
// signal asks) and leave in the result file only a prefix of what it would have held.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/sample_runs.h"
#include "support/linux/fault_process.h"
#include "support/linux/tool_run.h"
#include "support/pipe_signal.h"
#include "support/scratch_dir.h"

namespace morvik::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

namespace fs = std::filesystem;

// Keep dates, keep every line (so the result is the data with CR LF line ends), then the
// closing pause.
const std::string kKeepAll = "1\n99999999\n\n";

// Data files of numbered days, and what the result file holds for them converted with kKeepAll.
using sample::data_lines;
using sample::kept_unchanged;

std::string report_pattern(const std::string& message) {
  return "(.|\r|\n)*\r\n" + message +
         " in line No line number in module MORVIK11 at address [0-9A-F]{4}:[0-9A-F]{4}\r\n";
}

// A folder with the list file naming ABC and the data file MORVIK/ABC.TXT.
void lay_out(const ScratchDir& dir, const std::string& data) {
  dir.write("FLIST.DAT", "ABC\r\n");
  dir.write("MORVIK/ABC.TXT", data);
}

// Whether part is a prefix of whole, told without printing either (they are large).
::testing::AssertionResult IsPrefixOf(const std::string& part, const std::string& whole) {
  if (part.size() > whole.size()) {
    return ::testing::AssertionFailure()
           << "the result file holds " << part.size() << " bytes, more than the " << whole.size()
           << " of the full result";
  }
  auto mismatch = std::mismatch(part.begin(), part.end(), whole.begin());
  if (mismatch.first != part.end()) {
    return ::testing::AssertionFailure()
           << "the result file (" << part.size() << " bytes) differs from the full result at byte "
           << (mismatch.first - part.begin());
  }
  return ::testing::AssertionSuccess();
}

std::optional<std::string> read_if_there(const fs::path& path) {
  if (!fs::exists(path)) return std::nullopt;
  return read_file(path);
}

// ---- A full disk: MORVIK is a small tmpfs in a private mount namespace.

struct DiskCase {
  const char* name;
  int lines;             // of the data file
  std::size_t free_kib;  // tmpfs room left beside the data file; 0: no inode left
  const char* message;
  // The case's name, not its bytes, in the names of the tests, skipped ones too.
  friend void PrintTo(const DiskCase& c, std::ostream* os) { *os << c.name; }
};

class FullDisk : public ::testing::TestWithParam<DiskCase> {};

TEST_P(FullDisk, ReportsTheErrorAndKeepsAPrefixOfTheResult) {
  const DiskCase& c = GetParam();
  ScratchDir dir;
  dir.write("FLIST.DAT", "ABC\r\n");
  fs::create_directory(dir / "MORVIK");
  const std::string data = data_lines(1, c.lines);
  // tmpfs counts whole pages; the data file takes its pages, the rest is the room left.
  const std::size_t pages = (data.size() + 4095) / 4096;
  const bool no_inode = c.free_kib == 0;
  const std::string options = no_inode
                                  ? "size=" + std::to_string(pages * 4096 + 65536) + ",nr_inodes=2"
                                  : "size=" + std::to_string(pages * 4096 + c.free_kib * 1024);

  MountedRun run = run_with_tmpfs(dir / "MORVIK", options, [&] {
    write_file(dir / "MORVIK/ABC.TXT", data);
    RunResult tool = run_tool(dir.path(), kKeepAll);
    write_file(dir / "status", std::to_string(tool.status));
    write_file(dir / "output", tool.output);
    if (fs::exists(dir / "MORVIK/ABC.CSV")) fs::copy_file(dir / "MORVIK/ABC.CSV", dir / "result");
    return 0;
  });
  if (!run.mounted) GTEST_SKIP() << "no private tmpfs on this machine: " << run.skip_reason;
  ASSERT_EQ(run.body_status, 0);

  EXPECT_EQ(dir.read("status"), "255");
  EXPECT_THAT(dir.read("output"), MatchesRegex(report_pattern(c.message))) << dir.read("output");
  EXPECT_THAT(dir.read("output"), Not(HasSubstr("FINISHED")));
  const std::string full = kept_unchanged(data);
  const auto result = read_if_there(dir / "result");
  if (no_inode) {
    EXPECT_FALSE(result.has_value());
  } else {
    ASSERT_TRUE(result.has_value());
    EXPECT_LT(result->size(), full.size());
    EXPECT_TRUE(IsPrefixOf(*result, full));
    // It ends on a line: the part of a line that fitted is cut off.
    EXPECT_TRUE(result->empty() || result->back() == '\n');
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FullDisk,
    ::testing::Values(
        // About 2.6 MB of result with 1 MB of room: the disk fills while lines are written.
        DiskCase{"WhileWriting", 70000, 1024, "Disk full"},
        // 20 KB of result with 8 KB of room: everything goes out when the file is closed.
        DiskCase{"AtClose", 500, 8, "Disk full"},
        // No inode is left for the result file: its directory entry cannot be made.
        DiskCase{"NoRoomForTheDirectoryEntry", 100, 0, "Too many files"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The file-size limit (ulimit -f): writing past it is a full disk, not a death by SIGXFSZ.

struct FileSizeCase {
  const char* name;
  int lines;             // of the data file
  long limit;            // RLIMIT_FSIZE in bytes; -1: the size of the full result
  bool sigxfsz_ignored;  // as the caller left it
};

class FileSizeLimit : public ::testing::TestWithParam<FileSizeCase> {};

TEST_P(FileSizeLimit, IsDiskFullWithTheResultUpToTheLimit) {
  const FileSizeCase& c = GetParam();
  ScratchDir dir;
  const std::string data = data_lines(1, c.lines);
  lay_out(dir, data);
  const std::string full = kept_unchanged(data);
  const unsigned long limit = c.limit < 0 ? full.size() : static_cast<unsigned long>(c.limit);
  ToolOptions options;
  options.limits = {{RLIMIT_FSIZE, limit}};
  if (c.sigxfsz_ignored) options.ignored_signals = {SIGXFSZ};
  ToolProcess tool(dir.path(), options);
  tool.write_input(kKeepAll);
  tool.close_input();
  const ProcessEnd end = tool.wait();
  const std::string output = tool.output();
  ASSERT_TRUE(end.exited) << "killed by signal " << end.signal;
  const std::string result = dir.read("MORVIK/ABC.CSV");
  if (limit >= full.size()) {
    EXPECT_EQ(end.exit_status, 0) << output;
    EXPECT_THAT(output, HasSubstr("FINISHED"));
    EXPECT_EQ(result, full);
    return;
  }
  EXPECT_EQ(end.exit_status, 255);
  EXPECT_THAT(output, MatchesRegex(report_pattern("Disk full"))) << output;
  EXPECT_THAT(output, Not(HasSubstr("FINISHED")));
  // The whole lines up to the limit are kept: the part of a line that fitted is cut off.
  const std::size_t lines_end = full.rfind('\n', limit - 1) + 1;
  EXPECT_EQ(result.size(), lines_end);
  EXPECT_TRUE(IsPrefixOf(result, full));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileSizeLimit,
    ::testing::Values(
        // About 2.6 MB of result against 1 MiB: the limit is met while lines are written.
        FileSizeCase{"WhileWriting", 70000, 1 << 20, false},
        // 20 KB of result against 8 KiB: the limit is met when the file is closed.
        FileSizeCase{"AtClose", 500, 8 << 10, false},
        FileSizeCase{"WhileWritingWithSigxfszIgnored", 70000, 1 << 20, true},
        // A result of just the limit's size fits.
        FileSizeCase{"ResultOfTheLimitsSize", 5000, -1, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Files and folders the user may not use, run as an unprivileged user.

struct AccessCase {
  const char* name;
  std::function<void(const ScratchDir&)> spoil;  // after the files are given to the user
  const char* message;
  bool result_file_there = true;  // the old result file is left by spoil
};

class DeniedFiles : public ::testing::TestWithParam<AccessCase> {};

TEST_P(DeniedFiles, ReportTheirErrorAndLeaveTheResultFileAsItWas) {
  const AccessCase& c = GetParam();
  ScratchDir dir;
  lay_out(dir, data_lines(1, 10));
  dir.write("MORVIK/ABC.CSV", "old result\r\n");
  TestUser user = unprivileged_user();
  give_to(dir.path(), user);
  c.spoil(dir);

  ToolProcess tool(dir.path(), ToolOptions{.uid = user.uid, .gid = user.gid});
  tool.write_input(kKeepAll);
  tool.close_input();
  ProcessEnd end = tool.wait();

  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.exit_status, 255);
  EXPECT_THAT(tool.output(), MatchesRegex(report_pattern(c.message))) << tool.output();
  std::error_code ignored;
  fs::permissions(dir / "MORVIK", fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::permissions(dir / "MORVIK/ABC.CSV", fs::perms::owner_read, fs::perm_options::add, ignored);
  EXPECT_EQ(read_if_there(dir / "MORVIK/ABC.CSV"),
            c.result_file_there ? std::optional<std::string>("old result\r\n") : std::nullopt);
}

void set_mode(const fs::path& path, fs::perms perms) {
  fs::permissions(path, perms, fs::perm_options::replace);
}

void make_folder(const fs::path& path) {
  fs::remove_all(path);
  fs::create_directory(path);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeniedFiles,
    ::testing::Values(
        AccessCase{"ReadOnlyResultFile",
                   [](const ScratchDir& d) { set_mode(d / "MORVIK/ABC.CSV", fs::perms(0444)); },
                   "Path/File access error"},
        AccessCase{"UnreadableDataFile",
                   [](const ScratchDir& d) { set_mode(d / "MORVIK/ABC.TXT", fs::perms(0200)); },
                   "Path/File access error"},
        AccessCase{"UnreadableListFile",
                   [](const ScratchDir& d) { set_mode(d / "FLIST.DAT", fs::perms(0200)); },
                   "Path/File access error"},
        AccessCase{"DataFolderNotWritable",
                   [](const ScratchDir& d) {
                     fs::remove(d / "MORVIK/ABC.CSV");
                     set_mode(d / "MORVIK", fs::perms(0555));
                   },
                   "Path/File access error", false},
        AccessCase{"DataFolderNotSearchable",
                   [](const ScratchDir& d) { set_mode(d / "MORVIK", fs::perms(0666)); },
                   "Path/File access error"},
        AccessCase{"FolderInPlaceOfTheDataFile",
                   [](const ScratchDir& d) { make_folder(d / "MORVIK/ABC.TXT"); },
                   "Path/File access error"},
        AccessCase{"FolderInPlaceOfTheListFile",
                   [](const ScratchDir& d) { make_folder(d / "FLIST.DAT"); },
                   "Path/File access error"},
        AccessCase{"FileInPlaceOfTheDataFolder",
                   [](const ScratchDir& d) {
                     fs::remove_all(d / "MORVIK");
                     write_file(d / "MORVIK", "not a folder");
                   },
                   "Path not found", false},
        AccessCase{"MissingDataFolder", [](const ScratchDir& d) { fs::remove_all(d / "MORVIK"); },
                   "Path not found", false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Links and sockets in place of the files. Links are followed while they stay inside the
// starting folder (an absolute one as well, when its target is inside); a link leading out, a
// socket and anything else that cannot be a file is refused. A hard link is a file like any
// other, wherever its other names are.

void make_socket(const fs::path& path) {
  int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.string().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(sock);  // the socket file stays
}

struct LinkCase {
  const char* name;
  // Changes the folder laid out by lay_out (list ABC, data MORVIK/ABC.TXT); outside is a
  // folder beside it.
  std::function<void(const ScratchDir& dir, const ScratchDir& outside)> change;
  const char* message;  // the report; nullptr: the run succeeds
  const char* result;   // where the result is then, below the folder
};

class LinksAndSockets : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinksAndSockets, AreFollowedInsideAndRefusedOtherwise) {
  const LinkCase& c = GetParam();
  ScratchDir dir;
  ScratchDir outside;
  const std::string data = data_lines(1, 10);
  lay_out(dir, data);
  c.change(dir, outside);
  if (HasFatalFailure()) return;

  ToolProcess tool(dir.path());
  tool.write_input(kKeepAll);
  tool.close_input();
  ProcessEnd end = tool.wait();
  EXPECT_TRUE(end.exited);
  if (c.message == nullptr) {
    EXPECT_EQ(end.exit_status, 0) << tool.output();
    EXPECT_EQ(read_if_there(dir / c.result), kept_unchanged(data));
  } else {
    EXPECT_EQ(end.exit_status, 255);
    EXPECT_THAT(tool.output(), MatchesRegex(report_pattern(c.message))) << tool.output();
  }
  EXPECT_FALSE(fs::exists(outside / "ABC.CSV")) << "a result was written outside";
  if (fs::is_regular_file(dir / "MORVIK/ABC.TXT")) {
    EXPECT_EQ(read_if_there(dir / "MORVIK/ABC.TXT"), data) << "the data file changed";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinksAndSockets,
    ::testing::Values(
        LinkCase{"ResultLinkToAMissingFileInside",
                 [](const ScratchDir& d, const ScratchDir&) {
                   fs::create_directory(d / "KEPT");
                   fs::create_symlink("../KEPT/ABC.CSV", d / "MORVIK/ABC.CSV");
                 },
                 nullptr, "KEPT/ABC.CSV"},
        LinkCase{"ResultLinkToAMissingFileOutside",
                 [](const ScratchDir& d, const ScratchDir& out) {
                   fs::create_symlink(out / "ABC.CSV", d / "MORVIK/ABC.CSV");
                 },
                 "Path/File access error", nullptr},
        LinkCase{"ResultLinkLeadingUpAndOut",
                 [](const ScratchDir& d, const ScratchDir& out) {
                   fs::create_symlink("../../" + out.path().filename().string() + "/ABC.CSV",
                                      d / "MORVIK/ABC.CSV");
                 },
                 "Path/File access error", nullptr},
        LinkCase{"SocketAsTheResultFile",
                 [](const ScratchDir& d, const ScratchDir&) { make_socket(d / "MORVIK/ABC.CSV"); },
                 "Path/File access error", nullptr},
        LinkCase{"SocketAsTheDataFile",
                 [](const ScratchDir& d, const ScratchDir&) {
                   fs::remove(d / "MORVIK/ABC.TXT");
                   make_socket(d / "MORVIK/ABC.TXT");
                 },
                 "Path/File access error", nullptr},
        // What ln -s "$PWD/..." makes: absolute links whose targets are inside.
        LinkCase{"AbsoluteLinkInsideAsTheDataFile",
                 [](const ScratchDir& d, const ScratchDir&) {
                   fs::create_directory(d / "STORE");
                   fs::rename(d / "MORVIK/ABC.TXT", d / "STORE/ABC.TXT");
                   fs::create_symlink(d / "STORE/ABC.TXT", d / "MORVIK/ABC.TXT");
                 },
                 nullptr, "MORVIK/ABC.CSV"},
        LinkCase{"AbsoluteLinkInsideAsTheListFileAndTheDataFolder",
                 [](const ScratchDir& d, const ScratchDir&) {
                   fs::rename(d / "FLIST.DAT", d / "NAMES.TXT");
                   fs::create_symlink(d / "NAMES.TXT", d / "FLIST.DAT");
                   fs::rename(d / "MORVIK", d / "REAL");
                   fs::create_directory_symlink(d / "REAL", d / "MORVIK");
                 },
                 nullptr, "REAL/ABC.CSV"},
        LinkCase{"AbsoluteLinkOutsideAsTheDataFile",
                 [](const ScratchDir& d, const ScratchDir& out) {
                   fs::rename(d / "MORVIK/ABC.TXT", out / "ABC.TXT");
                   fs::create_symlink(out / "ABC.TXT", d / "MORVIK/ABC.TXT");
                 },
                 "Path/File access error", nullptr},
        // The result file is the data file (or the list file) under another name: the same
        // file on two channels, whatever the name.
        LinkCase{"ResultHardLinkToTheDataFile",
                 [](const ScratchDir& d, const ScratchDir&) {
                   fs::create_hard_link(d / "MORVIK/ABC.TXT", d / "MORVIK/ABC.CSV");
                 },
                 "File already open", nullptr},
        LinkCase{"ResultLinkToTheDataFile",
                 [](const ScratchDir& d, const ScratchDir&) {
                   fs::create_symlink("ABC.TXT", d / "MORVIK/ABC.CSV");
                 },
                 "File already open", nullptr},
        LinkCase{"ResultAbsoluteLinkToTheDataFileSpelledOtherwise",
                 [](const ScratchDir& d, const ScratchDir&) {
                   fs::rename(d / "MORVIK/ABC.TXT", d / "MORVIK/abc.txt");
                   fs::create_symlink(d / "MORVIK/abc.txt", d / "MORVIK/ABC.CSV");
                 },
                 "File already open", nullptr},
        LinkCase{"ResultHardLinkToTheListFile",
                 [](const ScratchDir& d, const ScratchDir&) {
                   fs::create_hard_link(d / "FLIST.DAT", d / "MORVIK/ABC.CSV");
                 },
                 "File already open", nullptr},
        LinkCase{"HardLinkToAFileOutside",
                 [](const ScratchDir& d, const ScratchDir& out) {
                   fs::rename(d / "MORVIK/ABC.TXT", out / "ABC.TXT");
                   fs::create_hard_link(out / "ABC.TXT", d / "MORVIK/ABC.TXT");
                 },
                 nullptr, "MORVIK/ABC.CSV"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Folders the user may search but not list: every file that can be opened by its name is.

struct SearchOnlyCase {
  const char* name;
  fs::perms start_folder, data_folder;
  const char* list_name;  // the list file's name on disk
  int status;
  const char* message;  // of the report, for status 255
};

class SearchOnlyFolders : public ::testing::TestWithParam<SearchOnlyCase> {};

TEST_P(SearchOnlyFolders, GiveEveryFileNamedAsOnDisk) {
  const SearchOnlyCase& c = GetParam();
  TestUser user = unprivileged_user();
  if (!user.dropped()) GTEST_SKIP() << "needs root, to run the tool as another user";
  ScratchDir dir;
  const std::string data = data_lines(1, 10);
  dir.write(c.list_name, "ABC\r\n");
  dir.write("MORVIK/ABC.TXT", data);
  dir.write("MORVIK/ABC.CSV", "old result\r\n");
  give_to(dir.path(), user);
  set_mode(dir / "MORVIK", c.data_folder);
  set_mode(dir.path(), c.start_folder);

  ToolProcess tool(dir.path(), ToolOptions{.uid = user.uid, .gid = user.gid});
  tool.write_input(kKeepAll);
  tool.close_input();
  ProcessEnd end = tool.wait();
  set_mode(dir.path(), fs::perms::owner_all);
  set_mode(dir / "MORVIK", fs::perms::owner_all);

  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.exit_status, c.status) << tool.output();
  if (c.status == 0) {
    EXPECT_THAT(tool.output(), HasSubstr(" FINISHED"));
    EXPECT_EQ(dir.read("MORVIK/ABC.CSV"), kept_unchanged(data));
  } else {
    EXPECT_THAT(tool.output(), MatchesRegex(report_pattern(c.message))) << tool.output();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SearchOnlyFolders,
    ::testing::Values(SearchOnlyCase{"StartFolder", fs::perms::owner_exec, fs::perms::owner_all,
                                     "FLIST.DAT", 0, ""},
                      SearchOnlyCase{"StartAndDataFolder", fs::perms::owner_exec,
                                     fs::perms::owner_write | fs::perms::owner_exec, "FLIST.DAT", 0,
                                     ""},
                      // Another spelling is found only in a folder that can be listed.
                      SearchOnlyCase{"ListFileSpelledInLowerCase", fs::perms::owner_exec,
                                     fs::perms::owner_all, "flist.dat", 255, "File not found"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- No free file handle.

TEST(TooManyOpenFiles, EveryLimitEndsInTheErrorOrASuccessfulRun) {
  if (tool_is_sanitized()) {
    GTEST_SKIP() << "the sanitizer runtime needs free file handles itself; this test runs in "
                    "the build without sanitizers";
  }
  ScratchDir dir;
  const std::string data = data_lines(1, 10);
  lay_out(dir, data);
  bool failed_before_the_name = false;
  bool failed_after_the_name = false;
  std::optional<unsigned long> first_success;
  for (unsigned long limit = 4; limit <= 24 && !first_success; ++limit) {
    fs::remove(dir / "MORVIK/ABC.CSV");
    ToolProcess tool(dir.path(), ToolOptions{.open_files = limit});
    tool.write_input(kKeepAll);
    tool.close_input();
    ProcessEnd end = tool.wait();
    const std::string output = tool.output();
    ASSERT_TRUE(end.exited) << "limit " << limit << ": killed by signal " << end.signal;
    // The loader itself may need a handle more than the lowest limits give.
    if (end.exit_status == 127 && output.empty()) continue;
    if (end.exit_status == 0) {
      EXPECT_THAT(output, HasSubstr(" FINISHED")) << "limit " << limit;
      EXPECT_EQ(dir.read("MORVIK/ABC.CSV"), kept_unchanged(data));
      first_success = limit;
      continue;
    }
    EXPECT_EQ(end.exit_status, 255) << "limit " << limit;
    EXPECT_THAT(output, MatchesRegex(report_pattern("Too many files"))) << "limit " << limit;
    (output.find(" ABC\r\n") == std::string::npos ? failed_before_the_name
                                                  : failed_after_the_name) = true;
  }
  EXPECT_TRUE(first_success.has_value()) << "no run succeeded with up to 24 handles";
  EXPECT_TRUE(failed_before_the_name) << "the list file never met the limit";
  EXPECT_TRUE(failed_after_the_name) << "the data or result file never met the limit";
}

// ---- A lock held by another process.

enum class LockKind { process, open_file, whole_file };  // fcntl F_SETLK, F_OFD_SETLK, flock

struct LockCase {
  const char* name;
  const char* file;
  short type;  // F_RDLCK or F_WRLCK (for flock: shared or exclusive)
  LockKind kind;
};

class LockedFiles : public ::testing::TestWithParam<LockCase> {};

TEST_P(LockedFiles, ArePermissionDeniedAndStayUnchanged) {
  const LockCase& c = GetParam();
  ScratchDir dir;
  lay_out(dir, data_lines(1, 10));
  dir.write("MORVIK/ABC.CSV", "the other program's file\r\n");
  const std::string before = dir.read(c.file);

  int fd = ::open((dir / c.file).c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  if (c.kind == LockKind::whole_file) {
    ASSERT_EQ(flock(fd, (c.type == F_WRLCK ? LOCK_EX : LOCK_SH) | LOCK_NB), 0);
  } else {
    struct flock lock {};
    lock.l_type = c.type;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(fd, c.kind == LockKind::open_file ? F_OFD_SETLK : F_SETLK, &lock), 0);
  }

  ToolProcess tool(dir.path());
  tool.write_input(kKeepAll);
  tool.close_input();
  ProcessEnd end = tool.wait();
  ::close(fd);

  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.exit_status, 255);
  EXPECT_THAT(tool.output(), MatchesRegex(report_pattern("Permission denied"))) << tool.output();
  EXPECT_EQ(dir.read(c.file), before);
  EXPECT_EQ(dir.read("MORVIK/ABC.CSV"), "the other program's file\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LockedFiles,
    ::testing::Values(
        LockCase{"ResultFileOfdWriteLock", "MORVIK/ABC.CSV", F_WRLCK, LockKind::open_file},
        LockCase{"ResultFilePosixWriteLock", "MORVIK/ABC.CSV", F_WRLCK, LockKind::process},
        LockCase{"ResultFilePosixReadLock", "MORVIK/ABC.CSV", F_RDLCK, LockKind::process},
        LockCase{"DataFileOfdWriteLock", "MORVIK/ABC.TXT", F_WRLCK, LockKind::open_file},
        LockCase{"ListFilePosixWriteLock", "FLIST.DAT", F_WRLCK, LockKind::process},
        LockCase{"ResultFileFlockExclusive", "MORVIK/ABC.CSV", F_WRLCK, LockKind::whole_file},
        LockCase{"ResultFileFlockShared", "MORVIK/ABC.CSV", F_RDLCK, LockKind::whole_file},
        LockCase{"DataFileFlockExclusive", "MORVIK/ABC.TXT", F_WRLCK, LockKind::whole_file},
        LockCase{"ListFileFlockExclusive", "FLIST.DAT", F_WRLCK, LockKind::whole_file}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Files that tell a length below what they hold and give less than asked at each read:
// a file of /proc bind-mounted as the data file, in a private mount namespace (MORVIK is a
// tmpfs there, the file a mount point in it).

// The whole content of a file read to a read that gives nothing, and the length of the first
// read of 64 KiB.
std::string read_through(const std::string& path, std::size_t* first_read = nullptr) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  std::vector<char> buffer(64 * 1024);
  for (bool first = true;; first = false) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n <= 0) break;
    if (first && first_read != nullptr) *first_read = static_cast<std::size_t>(n);
    text.append(buffer.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// A file of /proc that tells the length 0, gives its content in pieces, holds the same lines
// at each reading and ends with a line end; empty when this machine has none.
std::string steady_proc_file() {
  for (const char* path : {"/proc/crypto", "/proc/cpuinfo", "/proc/kallsyms"}) {
    struct stat st {};
    std::size_t first = 0;
    if (::stat(path, &st) != 0 || st.st_size != 0) continue;
    const std::string once = read_through(path, &first);
    if (once.empty() || first >= once.size() || once.back() != '\n') continue;
    if (read_through(path) == once) return path;
  }
  return {};
}

TEST(ProcFiles, AreReadToTheEndWhateverLengthTheyTell) {
  const std::string source = steady_proc_file();
  if (source.empty()) {
    GTEST_SKIP() << "no file of /proc here that tells the length 0, is read in pieces and "
                    "stays the same";
  }
  ScratchDir dir;
  dir.write("FLIST.DAT", "ABC\r\n");
  fs::create_directory(dir / "MORVIK");
  MountedRun run = run_with_tmpfs(dir / "MORVIK", "size=64m", [&] {
    write_file(dir / "MORVIK/ABC.TXT", "");
    if (mount(source.c_str(), (dir / "MORVIK/ABC.TXT").c_str(), nullptr, MS_BIND, nullptr) != 0) {
      return 2;
    }
    RunResult tool = run_tool(dir.path(), kKeepAll);
    write_file(dir / "status", std::to_string(tool.status));
    write_file(dir / "output", tool.output);
    write_file(dir / "data", read_through((dir / "MORVIK/ABC.TXT").string()));
    if (fs::exists(dir / "MORVIK/ABC.CSV")) fs::copy_file(dir / "MORVIK/ABC.CSV", dir / "result");
    return 0;
  });
  if (!run.mounted) GTEST_SKIP() << "no private tmpfs on this machine: " << run.skip_reason;
  if (run.body_status == 2) GTEST_SKIP() << "cannot bind-mount " << source << " here";
  ASSERT_EQ(run.body_status, 0);
  EXPECT_EQ(dir.read("status"), "0") << dir.read("output");
  const std::string data = dir.read("data");
  ASSERT_EQ(data, read_through(source));
  const std::string result = dir.read("result");
  EXPECT_EQ(result.size(), kept_unchanged(data).size()) << source;
  EXPECT_TRUE(result == kept_unchanged(data)) << "the result differs from " << source;
}

// ---- A list file that never ends: a device giving NUL bytes without end (/dev/zero
// bind-mounted as FLIST.DAT), and a sparse file of 64 GiB. The ending signals and the break
// act at once, while the tool reads.

// The bytes process pid has read so far (rchar of /proc/pid/io); 0 when it cannot be told.
unsigned long long bytes_read_by(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  unsigned long long value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return 0;
}

// Waits until process pid has read more than bytes; false after 20 s.
bool wait_until_read(pid_t pid, unsigned long long bytes) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (bytes_read_by(pid) > bytes) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

struct EndlessCase {
  const char* name;
  bool device;  // /dev/zero; else a sparse file
  int signal_number;
  friend void PrintTo(const EndlessCase& c, std::ostream* os) { *os << c.name; }
};

class EndlessList : public ::testing::TestWithParam<EndlessCase> {};

TEST_P(EndlessList, HearsTheSignalWhileItIsRead) {
  const EndlessCase& c = GetParam();
  ScratchDir dir;
  fs::create_directory(dir / "run");
  MountedRun run = run_with_tmpfs(dir / "run", "size=1m", [&] {
    const fs::path list = dir / "run/FLIST.DAT";
    write_file(list, "");
    if (c.device) {
      if (mount("/dev/zero", list.c_str(), nullptr, MS_BIND, nullptr) != 0) return 2;
    } else if (::truncate(list.c_str(), 64ll << 30) != 0) {
      return 3;
    }
    fs::create_directory(dir / "run/MORVIK");
    ToolProcess tool(dir / "run");
    tool.write_input(kKeepAll);
    // The list is being read: far more bytes than the answers have come in.
    if (!wait_until_read(tool.pid(), 1u << 20)) return 4;
    tool.send_signal(c.signal_number);
    // At once: without the break test while reading, the device would never end the read
    // and the sparse file only after a minute or more.
    const ProcessEnd end = tool.wait(std::chrono::seconds(10));
    write_file(dir / "output", tool.output());
    write_file(dir / "end", end.exited ? "exit " + std::to_string(end.exit_status)
                                       : "signal " + std::to_string(end.signal));
    return 0;
  });
  if (!run.mounted) GTEST_SKIP() << "no private tmpfs on this machine: " << run.skip_reason;
  if (run.body_status == 2) GTEST_SKIP() << "cannot bind-mount /dev/zero here";
  if (run.body_status == 3) GTEST_SKIP() << "cannot make a sparse file of 64 GiB here";
  ASSERT_NE(run.body_status, 4) << "the tool did not read its list";
  ASSERT_EQ(run.body_status, 0);
  if (c.signal_number == SIGINT) {
    EXPECT_EQ(dir.read("end"), "exit 0");
    EXPECT_THAT(dir.read("output"), HasSubstr("*Break*"));
  } else {
    EXPECT_EQ(dir.read("end"), "signal " + std::to_string(c.signal_number));
  }
  EXPECT_THAT(dir.read("output"), Not(HasSubstr(" in line No line number")));
}

INSTANTIATE_TEST_SUITE_P(Cases, EndlessList,
                         ::testing::Values(EndlessCase{"DeviceTerminated", true, SIGTERM},
                                           EndlessCase{"DeviceInterrupted", true, SIGINT},
                                           EndlessCase{"DeviceHungUp", true, SIGHUP},
                                           EndlessCase{"SparseFileTerminated", false, SIGTERM},
                                           EndlessCase{"SparseFileInterrupted", false, SIGINT}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Signals.

enum class Moment { prompt, closing_pause, first_pass, second_pass };

struct SignalCase {
  const char* name;
  int signal_number;
  Moment moment;
};

bool wait_for_size(const fs::path& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::error_code ignored;
  while (std::chrono::steady_clock::now() < deadline) {
    if (fs::exists(path) && fs::file_size(path, ignored) > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

class Signals : public ::testing::TestWithParam<SignalCase> {
 protected:
  testing::PipeSignalIgnored pipe_signal_ignored_;
};

TEST_P(Signals, EndTheRunAsTheSignalAsksAndKeepAPrefixOfTheResult) {
  const SignalCase& c = GetParam();
  ScratchDir dir;
  const bool streamed = c.moment == Moment::first_pass || c.moment == Moment::second_pass;
  // A streamed data file is a named pipe that the test fills, so that the signal is sure to
  // come while the tool is in the middle of reading it.
  const std::string data = data_lines(1, streamed ? 120000 : 1000);
  const std::string full = kept_unchanged(data);
  dir.write("FLIST.DAT", "ABC\r\n");
  if (streamed) {
    fs::create_directory(dir / "MORVIK");
    ASSERT_EQ(mkfifo((dir / "MORVIK/ABC.TXT").c_str(), 0600), 0);
  } else {
    dir.write("MORVIK/ABC.TXT", data);
  }
  // In the second pass the test waits for the result file to grow; there it starts missing.
  const std::string old_result = "old result\r\n";
  if (c.moment != Moment::second_pass) dir.write("MORVIK/ABC.CSV", old_result);

  ToolOptions options;
  options.limits = {{RLIMIT_CORE, 0}};  // SIGQUIT and the like would leave a core file
  ToolProcess tool(dir.path(), options);
  const std::size_t third = data.size() / 3;
  switch (c.moment) {
    case Moment::prompt:
      ASSERT_TRUE(tool.wait_for_output(" ENTER CHOICE [ 2 ] ? ")) << tool.output();
      tool.send_signal(c.signal_number);
      break;
    case Moment::closing_pause:
      tool.write_input("1\n99999999\n");
      ASSERT_TRUE(tool.wait_for_output("PRESS ENTER TO CONTINUE? ")) << tool.output();
      tool.send_signal(c.signal_number);
      break;
    case Moment::first_pass: {
      tool.write_input(kKeepAll);
      int fd = open_pipe_writer(dir / "MORVIK/ABC.TXT");
      ASSERT_GE(fd, 0);
      write_some(fd, data.substr(0, third));
      // The pipe is still open, so the first pass cannot have ended.
      tool.send_signal(c.signal_number);
      write_some(fd, data.substr(third));
      ::close(fd);
      break;
    }
    case Moment::second_pass: {
      tool.write_input(kKeepAll);
      const fs::path path = dir / "MORVIK/ABC.TXT";
      int fd = open_pipe_writer(path);
      ASSERT_GE(fd, 0);
      // The first pass has the pipe open: a new pipe put in its place is what the second
      // pass opens, so the two passes never share one.
      ASSERT_EQ(mkfifo((dir / "MORVIK/NEXT").c_str(), 0600), 0);
      fs::rename(dir / "MORVIK/NEXT", path);
      write_some(fd, data);
      ::close(fd);
      fd = open_pipe_writer(path);
      ASSERT_GE(fd, 0) << tool.output();
      write_some(fd, data.substr(0, third));
      // A block of lines has reached the result file, and the rest of the data is to come.
      ASSERT_TRUE(wait_for_size(dir / "MORVIK/ABC.CSV"));
      tool.send_signal(c.signal_number);
      write_some(fd, data.substr(third));
      ::close(fd);
      break;
    }
  }
  ProcessEnd end = tool.wait();
  const std::string output = tool.output();

  if (c.signal_number == SIGINT) {
    EXPECT_TRUE(end.exited) << "killed by signal " << end.signal;
    EXPECT_EQ(end.exit_status, 0);
    EXPECT_THAT(output, HasSubstr("*Break*"));
  } else {
    EXPECT_FALSE(end.exited) << "exit status " << end.exit_status;
    EXPECT_EQ(end.signal, c.signal_number);
    EXPECT_THAT(output, Not(HasSubstr("*Break*")));
  }
  EXPECT_THAT(output, Not(HasSubstr(" in line No line number")));

  const std::string result = dir.read("MORVIK/ABC.CSV");
  switch (c.moment) {
    case Moment::prompt:
      if (c.signal_number == SIGINT) {
        EXPECT_THAT(output, HasSubstr(" [ 2 ] ? *Break*"));
      }
      EXPECT_EQ(result, old_result);
      break;
    case Moment::first_pass:
      // The result file is not touched before the first pass has ended.
      EXPECT_EQ(result, old_result);
      break;
    case Moment::closing_pause:
      if (c.signal_number == SIGINT) {
        EXPECT_THAT(output, HasSubstr("PRESS ENTER TO CONTINUE? *Break*"));
      }
      EXPECT_EQ(result, full);
      break;
    case Moment::second_pass:
      EXPECT_FALSE(result.empty());
      EXPECT_LT(result.size(), full.size());
      EXPECT_TRUE(IsPrefixOf(result, full));
      // Lines are written whole: the run never stops inside one.
      EXPECT_EQ(result.substr(result.size() - 2), "\r\n");
      EXPECT_THAT(output, Not(HasSubstr("FINISHED")));
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Signals,
    ::testing::Values(SignalCase{"InterruptAtAPrompt", SIGINT, Moment::prompt},
                      SignalCase{"TerminateAtAPrompt", SIGTERM, Moment::prompt},
                      SignalCase{"HangUpAtAPrompt", SIGHUP, Moment::prompt},
                      SignalCase{"InterruptAtTheClosingPause", SIGINT, Moment::closing_pause},
                      SignalCase{"TerminateAtTheClosingPause", SIGTERM, Moment::closing_pause},
                      SignalCase{"HangUpAtTheClosingPause", SIGHUP, Moment::closing_pause},
                      SignalCase{"InterruptInTheFirstPass", SIGINT, Moment::first_pass},
                      SignalCase{"TerminateInTheFirstPass", SIGTERM, Moment::first_pass},
                      SignalCase{"HangUpInTheFirstPass", SIGHUP, Moment::first_pass},
                      SignalCase{"InterruptInTheSecondPass", SIGINT, Moment::second_pass},
                      SignalCase{"TerminateInTheSecondPass", SIGTERM, Moment::second_pass},
                      SignalCase{"HangUpInTheSecondPass", SIGHUP, Moment::second_pass}),
    [](const auto& info) { return std::string(info.param.name); });

// The other signals whose default action ends the process end the run in the same order.
std::vector<SignalCase> other_ending_signals() {
  static const std::vector<std::pair<std::string, int>> signals = {
      {"Quit", SIGQUIT},     {"User1", SIGUSR1},    {"Alarm", SIGALRM},
      {"CpuLimit", SIGXCPU}, {"SentTrap", SIGTRAP}, {"RealTime", SIGRTMIN}};
  static std::vector<std::string> names;
  std::vector<SignalCase> cases;
  names.reserve(signals.size() * 3);
  for (const auto& [name, sig] : signals) {
    for (auto [moment, at] : {std::pair{Moment::prompt, "AtAPrompt"},
                              std::pair{Moment::closing_pause, "AtTheClosingPause"},
                              std::pair{Moment::second_pass, "InTheSecondPass"}}) {
      names.push_back(name + at);
      cases.push_back(SignalCase{names.back().c_str(), sig, moment});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(OtherSignals, Signals, ::testing::ValuesIn(other_ending_signals()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace morvik::testing
