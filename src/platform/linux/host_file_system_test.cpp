#include "platform/linux/host_file_system.h"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "platform/linux/device_control.h"
#include "platform/linux/event_fd_waker.h"
#include "support/file_system_cases.h"
#include "support/file_system_checks.h"
#include "support/linux/blocked_thread.h"
#include "support/scratch_dir.h"

namespace morvik {
namespace {

using morvik::testing::ScratchDir;
using Stage = FsOpenResult::Stage;
namespace fs = std::filesystem;

using namespace morvik::testing;

// Runs body in a forked child and returns the text it produced.
std::string in_child(const std::function<std::string()>& body) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return "<pipe failed>";
  pid_t pid = fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    std::string text = body();
    ssize_t ignored = ::write(pipe_fds[1], text.data(), text.size());
    (void)ignored;
    _exit(0);
  }
  ::close(pipe_fds[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  ::close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "<child died>";
  return text;
}

class LinuxFileSystemTest : public ScratchFileSystemTest<::testing::TestWithParam<BeneathMode>> {
 protected:
  LinuxFileSystemTest() : root_fd_(open(scratch_.path().c_str(), O_RDONLY | O_DIRECTORY)) {
    files_ = make_host_file_system(root_fd_, GetParam(), event_fd_waker_);
    ::close(root_fd_);  // the file system keeps its own copy
  }

  void link(const std::string& target, const std::string& name) {
    fs::create_symlink(target, scratch_ / name);
  }

  int root_fd_;
  EventFdWaker event_fd_waker_;  // outlives files_
  std::unique_ptr<FileSystem> files_;
};

TEST_P(LinuxFileSystemTest, FindsEachComponentByItsSpellingOrItsFoldedName) {
  scratch_.write("flist.dat", "list");
  scratch_.write("morvik/abc.txt", "abc");
  scratch_.write("many/abc.txt", "lower");
  scratch_.write("many/aBC.TXT", "mixed");
  scratch_.write("many/Abc.txt", "smallest");
  scratch_.write("Dir/x.txt", "smallest folder");
  scratch_.write("dir/x.txt", "other folder");
  scratch_.write("\xe4.txt", "high byte");
  FileSystem& files = *files_;

  EXPECT_EQ(contents(files, "C:\\FLIST.DAT"), "list");
  EXPECT_EQ(contents(files, "C:\\MORVIK\\ABC.TXT"), "abc");
  EXPECT_EQ(contents(files, "C:\\MORVIK/ABC.TXT"), "abc");
  EXPECT_EQ(contents(files, "C:\\MANY\\ABC.TXT"), "smallest");
  EXPECT_EQ(contents(files, "C:\\DIR\\X.TXT"), "smallest folder");
  EXPECT_EQ(contents(files, "C:\\\xe4.TXT"), "high byte");
  EXPECT_EQ(contents(files, "C:\\\xc4.TXT"), "<file_not_found>");  // only a to z fold

  scratch_.write("many/ABC.TXT", "exact");
  scratch_.write("DIR/x.txt", "exact folder");
  EXPECT_EQ(contents(files, "C:\\MANY\\ABC.TXT"), "exact");
  EXPECT_EQ(contents(files, "C:\\DIR\\X.TXT"), "exact folder");
}

// The open tells a regular file with its length; it can then be read at any offset from
// several threads at once, and that moves no read position.
// A read at an offset leaves the read position where it was; a FIFO is no regular file.
TEST_P(LinuxFileSystemTest, ARegularFileIsToldWithItsLengthAndReadAtOffsets) {
  check_a_regular_file_is_told_and_read_at_offsets(*files_, put());
  FileSystem& files = *files_;
  FsOpenResult opened = files.open_input("C:\\MORVIK\\ABC.TXT");
  ASSERT_EQ(opened.failure, FsFailure::none);
  std::byte piece[6];
  ASSERT_EQ(files.read_at(opened.handle, 1000, piece).bytes, sizeof piece);
  EXPECT_EQ(read_all(files, opened.handle), scratch_.read("morvik/abc.txt"));
  EXPECT_EQ(files.close(opened.handle), FsFailure::none);

  ASSERT_EQ(mkfifo((scratch_ / "flist.dat").c_str(), 0600), 0);
  FsOpenResult pipe = files.open_input("C:\\FLIST.DAT");
  ASSERT_EQ(pipe.failure, FsFailure::none);
  EXPECT_EQ(pipe.kind, FsKind::other);
  EXPECT_EQ(files.close(pipe.handle), FsFailure::none);
}

// Folders are listed once and their names kept; names that appear later, made by this file
// system or by another program, are still found.
TEST_P(LinuxFileSystemTest, FindsNamesThatAppearAfterTheFolderWasListed) {
  scratch_.write("morvik/a.txt", "a");
  FileSystem& files = *files_;
  EXPECT_EQ(contents(files, "C:\\MORVIK\\A.TXT"), "a");
  EXPECT_EQ(output(files, "C:\\MORVIK\\A.CSV"), "ok@open_created");
  scratch_.write("morvik/b.csv", "made by another program");
  EXPECT_EQ(output(files, "C:\\MORVIK\\B.CSV"), "ok@open_existing");
  EXPECT_EQ(output(files, "C:\\MORVIK\\A.CSV"), "ok@open_existing");
  EXPECT_FALSE(scratch_.exists("morvik/B.CSV"));
  fs::remove(scratch_ / "morvik/b.csv");
  EXPECT_EQ(output(files, "C:\\MORVIK\\B.CSV"), "ok@open_created");
  EXPECT_TRUE(scratch_.exists("morvik/B.CSV"));
}

TEST_P(LinuxFileSystemTest, OutputKeepsTheOldContentUntilCutAndCreatesWithTheFullPathsSpelling) {
  check_output_kept_until_the_first_write(*files_, put(), read());
  EXPECT_FALSE(scratch_.exists("MORVIK"));
}

// No lock keeps others out here: what is written is on the disk while the file is open. A
// file made for output has the rights the umask leaves.
TEST_P(LinuxFileSystemTest, WritesShowWhileOpenAndANewFileHasTheUmasksRights) {
  scratch_.write("morvik/old.csv", "old content");
  FileSystem& files = *files_;

  FsOpenResult existing = files.open_output("C:\\MORVIK\\OLD.CSV");
  ASSERT_EQ(existing.failure, FsFailure::none);
  EXPECT_EQ(scratch_.read("morvik/old.csv"), "old content");
  EXPECT_EQ(write_text(files, existing.handle, "NEW").bytes, 3u);
  EXPECT_EQ(scratch_.read("morvik/old.csv"), "NEW content");
  EXPECT_EQ(files.truncate(existing.handle), FsFailure::none);
  EXPECT_EQ(scratch_.read("morvik/old.csv"), "");
  EXPECT_EQ(files.close(existing.handle), FsFailure::none);

  mode_t old_mask = umask(022);
  FsOpenResult created = files.open_output("C:\\MORVIK\\NEW.CSV");
  umask(old_mask);
  ASSERT_EQ(created.failure, FsFailure::none);
  EXPECT_EQ(files.close(created.handle), FsFailure::none);
  EXPECT_EQ(fs::status(scratch_ / "morvik/NEW.CSV").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
}

TEST_P(LinuxFileSystemTest, ReadsToTheEndAndSeeksBack) {
  check_reads_to_the_end_and_seeks_back(*files_, put());
  // A disk file is no character device.
  FsOpenResult opened = files_->open_input("C:\\DATA.TXT");
  ASSERT_EQ(opened.failure, FsFailure::none);
  EXPECT_FALSE(make_host_device_control()->is_character_device(opened.handle));
  EXPECT_EQ(files_->close(opened.handle), FsFailure::none);
}

TEST_P(LinuxFileSystemTest, MissingFoldersAndThingsInTheWay) {
  put_shared_files(put());
  check_open_cases(*files_, shared_open_cases());
  EXPECT_FALSE(scratch_.exists("NOPE"));
  EXPECT_TRUE(fs::is_directory(scratch_ / "morvik"));
}

TEST_P(LinuxFileSystemTest, LinksLeavingTheRootAreRefused) {
  ScratchDir outside;
  outside.write("secret.txt", "secret");
  const std::string away = "../" + outside.path().filename().string();
  link(outside.path() / "secret.txt", "abs.txt");
  link(away + "/secret.txt", "rel.txt");
  link(outside.path(), "OUT");
  link(away, "up");
  link(away + "/new.csv", "NEW.CSV");  // does not exist yet
  scratch_.write("morvik/keep.txt", "keep");
  link("../../" + outside.path().filename().string() + "/secret.txt", "morvik/deep.txt");
  link("loop", "loop");
  FileSystem& files = *files_;

  for (const char* path : {"C:\\ABS.TXT", "C:\\REL.TXT", "C:\\OUT\\SECRET.TXT",
                           "C:\\UP\\SECRET.TXT", "C:\\MORVIK\\DEEP.TXT", "C:\\LOOP"}) {
    EXPECT_EQ(input(files, path), "access_denied") << path;
    EXPECT_EQ(output(files, path), "access_denied@open_existing") << path;
  }
  EXPECT_EQ(output(files, "C:\\NEW.CSV"), "access_denied@open_existing");
  EXPECT_EQ(output(files, "C:\\OUT\\X.CSV"), "access_denied@open_existing");
  EXPECT_EQ(output(files, "C:\\UP\\X.CSV"), "access_denied@open_existing");
  EXPECT_EQ(outside.read("secret.txt"), "secret");
  EXPECT_FALSE(outside.exists("new.csv"));
  EXPECT_FALSE(outside.exists("X.CSV"));
}

TEST_P(LinuxFileSystemTest, LinksStayingInsideAreFollowed) {
  scratch_.write("flist.dat", "list");
  scratch_.write("morvik/abc.txt", "abc");
  link("../flist.dat", "morvik/list.txt");
  link("morvik", "data");
  link("./../morvik/./abc.txt", "morvik/again.txt");
  FileSystem& files = *files_;

  EXPECT_EQ(contents(files, "C:\\MORVIK\\LIST.TXT"), "list");
  EXPECT_EQ(contents(files, "C:\\DATA\\ABC.TXT"), "abc");
  EXPECT_EQ(contents(files, "C:\\DATA\\AGAIN.TXT"), "abc");
  EXPECT_EQ(contents(files, "C:\\DATA\\LIST.TXT"), "list");
  EXPECT_EQ(output(files, "C:\\DATA\\NEW.CSV"), "ok@open_created");
  EXPECT_TRUE(scratch_.exists("morvik/NEW.CSV"));
}

// One file under several names has one identity: a hard link, a symbolic link inside the
// root, a folder spelled otherwise on disk. Another file, a missing one, a folder, a pipe and a
// link leading out have none to share; and asking takes no lock, so it also works on a file held
// for output.
TEST_P(LinuxFileSystemTest, OneFileUnderSeveralNamesHasOneIdentity) {
  scratch_.write("morvik/ABC.TXT", "data");
  scratch_.write("morvik/XYZ.TXT", "data");
  fs::create_hard_link(scratch_ / "morvik/ABC.TXT", scratch_ / "morvik/HARD.CSV");
  link("ABC.TXT", "morvik/SOFT.CSV");
  link("morvik", "data");
  link("morvik", "low");
  ScratchDir outside;
  outside.write("secret.txt", "x");
  link(outside.path() / "secret.txt", "out.txt");
  fs::create_directory(scratch_ / "folder");
  ASSERT_EQ(mkfifo((scratch_ / "fifo").c_str(), 0600), 0);
  FileSystem& files = *files_;

  const auto abc = files.identity("C:\\MORVIK\\ABC.TXT");
  ASSERT_TRUE(abc.has_value());
  for (const char* name : {"C:\\MORVIK\\HARD.CSV", "C:\\MORVIK\\SOFT.CSV", "C:\\DATA\\ABC.TXT",
                           "C:\\DATA\\..\\MORVIK\\SOFT.CSV", "C:\\LOW\\ABC.TXT"}) {
    EXPECT_EQ(files.identity(name), abc) << name;
  }
  EXPECT_NE(files.identity("C:\\MORVIK\\XYZ.TXT"), abc);
  EXPECT_TRUE(files.identity("C:\\MORVIK\\XYZ.TXT").has_value());
  for (const char* name : {"C:\\MORVIK\\NONE.TXT", "C:\\NOFOLDER\\A.TXT", "C:\\FOLDER", "C:\\FIFO",
                           "C:\\OUT.TXT", "C:\\"}) {
    EXPECT_EQ(files.identity(name), std::nullopt) << name;
  }

  FsOpenResult held = files.open_output("C:\\MORVIK\\ABC.TXT");
  ASSERT_EQ(held.failure, FsFailure::none);
  EXPECT_EQ(files.identity("C:\\MORVIK\\HARD.CSV"), abc);
  EXPECT_EQ(files.close(held.handle), FsFailure::none);
  EXPECT_EQ(scratch_.read("morvik/ABC.TXT"), "data");
}

// An open told which files the caller holds refuses one of them under any of its names, for
// input and for output, before it meets the caller's own lock, and leaves it whole; the
// identity it tells of a file it opens is the one the lookup gives.
// The caller's output holds the file under its other names too, a hard link and a symbolic
// link; an input not told of it meets the output's lock.
TEST_P(LinuxFileSystemTest, AnOpenRefusesAFileTheCallerHolds) {
  put_held_files(put());
  fs::create_hard_link(scratch_ / "morvik/abc.txt", scratch_ / "morvik/HARD.CSV");
  link("abc.txt", "morvik/SOFT.CSV");
  const HeldFileCase held{true,
                          {"C:\\MORVIK\\HARD.CSV", "C:\\MORVIK\\SOFT.CSV"},
                          "C:\\MORVIK\\HARD.CSV",
                          false};
  check_an_open_refuses_a_file_the_caller_holds(*files_, held, read());
}

// The command of OtherProgram for a flock() lock (shared for F_RDLCK, exclusive for F_WRLCK).
constexpr int flock_lock = -1;

// Another program with the file open: a child that opens it, takes a lock and keeps it until
// it is told to go, or that only tries a lock and reports whether it got it.
class OtherProgram {
 public:
  // command: F_OFD_SETLK, F_SETLK or flock_lock; type: F_RDLCK or F_WRLCK.
  OtherProgram(const fs::path& file, int command, short type) {
    int ready[2], go[2];
    if (pipe(ready) != 0 || pipe(go) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(go[1]);
      int fd = open(file.c_str(), type == F_WRLCK ? O_RDWR : O_RDONLY);
      struct flock lock {};
      lock.l_type = type;
      lock.l_whence = SEEK_SET;
      const int flock_type = (type == F_WRLCK ? LOCK_EX : LOCK_SH) | LOCK_NB;
      const bool locked = command == flock_lock ? flock(fd, flock_type) == 0
                                                : fcntl(fd, command, &lock) == 0;
      char got = fd >= 0 && locked ? 'y' : 'n';
      ssize_t ignored = ::write(ready[1], &got, 1);
      (void)ignored;
      char byte;
      ignored = ::read(go[0], &byte, 1);  // returns when the parent closes its end
      _exit(0);
    }
    ::close(ready[1]);
    ::close(go[0]);
    go_ = go[1];
    char got = 'n';
    got_lock_ = ::read(ready[0], &got, 1) == 1 && got == 'y';
    ::close(ready[0]);
  }
  ~OtherProgram() {
    if (go_ >= 0) ::close(go_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  bool got_lock() const { return got_lock_; }

 private:
  pid_t pid_ = -1;
  int go_ = -1;
  bool got_lock_ = false;
};

TEST_P(LinuxFileSystemTest, AFileAnotherProgramHoldsIsALockViolation) {
  scratch_.write("morvik/abc.txt", "abc");
  const fs::path file = scratch_ / "morvik/abc.txt";
  const std::string path = "C:\\MORVIK\\ABC.TXT";
  FileSystem& files = *files_;

  for (int command : {F_OFD_SETLK, F_SETLK, flock_lock}) {
    SCOPED_TRACE(command == F_SETLK      ? "process lock"
                 : command == flock_lock ? "flock lock"
                                         : "open file description lock");
    {
      OtherProgram writer(file, command, F_WRLCK);
      ASSERT_TRUE(writer.got_lock());
      EXPECT_EQ(input(files, path), "lock_violation");
      EXPECT_EQ(output(files, path), "lock_violation@open_existing");
    }
    {
      OtherProgram reader(file, command, F_RDLCK);
      ASSERT_TRUE(reader.got_lock());
      EXPECT_EQ(input(files, path), "ok");  // readers share
      EXPECT_EQ(output(files, path), "lock_violation@open_existing");
    }
  }
  EXPECT_EQ(input(files, path), "ok");  // the locks went with their programs

  // The other way round: what this file system holds, another program cannot lock.
  FsOpenResult reading = files.open_input(path);
  ASSERT_EQ(reading.failure, FsFailure::none);
  EXPECT_TRUE(OtherProgram(file, F_OFD_SETLK, F_RDLCK).got_lock());
  EXPECT_FALSE(OtherProgram(file, F_OFD_SETLK, F_WRLCK).got_lock());
  EXPECT_FALSE(OtherProgram(file, F_SETLK, F_WRLCK).got_lock());
  EXPECT_TRUE(OtherProgram(file, flock_lock, F_RDLCK).got_lock());
  EXPECT_FALSE(OtherProgram(file, flock_lock, F_WRLCK).got_lock());
  files.close(reading.handle);
  EXPECT_TRUE(OtherProgram(file, F_OFD_SETLK, F_WRLCK).got_lock());

  FsOpenResult created = files.open_output("C:\\MORVIK\\NEW.CSV");
  ASSERT_EQ(created.failure, FsFailure::none);
  EXPECT_FALSE(OtherProgram(scratch_ / "morvik/NEW.CSV", F_OFD_SETLK, F_RDLCK).got_lock());
  EXPECT_FALSE(OtherProgram(scratch_ / "morvik/NEW.CSV", flock_lock, F_RDLCK).got_lock());
  files.close(created.handle);
  EXPECT_TRUE(OtherProgram(scratch_ / "morvik/NEW.CSV", F_OFD_SETLK, F_WRLCK).got_lock());
}

// ---- Pipes and other files that are no regular files.

// Wakes the file system's wake-up, as a key or a signal does, once the calling thread stands
// in a wait for its file (the poll of the wait).
std::thread wake_while_waiting(const EventFdWaker& wakeup) {
  const pid_t waiter = testing::this_thread_id();
  return std::thread([&wakeup, waiter] {
    EXPECT_TRUE(testing::wait_until_in_call(waiter, testing::poll_calls())) << "no wait came";
    wakeup.wake();
  });
}

TEST_P(LinuxFileSystemTest, APipeWithoutAWriterIsOpenedAtOnceAndWaitedForUntilWoken) {
  ASSERT_EQ(mkfifo((scratch_ / "flist.dat").c_str(), 0600), 0);
  FileSystem& files = *files_;
  event_fd_waker_.drain();
  FsOpenResult opened = files.open_input("C:\\FLIST.DAT");
  ASSERT_EQ(opened.failure, FsFailure::none);
  EXPECT_FALSE(make_host_device_control()->is_character_device(opened.handle));

  // No writer yet: that is no end, the read waits until it is woken.
  std::thread waker = wake_while_waiting(event_fd_waker_);
  std::byte buffer[16];
  FsIoResult woken = files.read(opened.handle, buffer);
  waker.join();
  EXPECT_EQ(woken.failure, FsFailure::interrupted);
  EXPECT_EQ(woken.bytes, 0u);

  // A writer comes, writes while the read waits, and goes: its bytes, then the end.
  const pid_t reader = testing::this_thread_id();
  std::thread writer([&] {
    int fd = ::open((scratch_ / "flist.dat").c_str(), O_WRONLY);
    EXPECT_TRUE(testing::wait_until_in_call(reader, testing::poll_calls())) << "no wait came";
    EXPECT_EQ(::write(fd, "ABC\r\n", 5), 5);
    ::close(fd);
  });
  EXPECT_EQ(read_all(files, opened.handle), "ABC\r\n");
  writer.join();
  EXPECT_EQ(files.seek(opened.handle, 0), FsFailure::not_seekable);
  EXPECT_EQ(files.close(opened.handle), FsFailure::none);
}

TEST_P(LinuxFileSystemTest, APipeWithoutAReaderIsRefusedForOutputAndOneWithAReaderWaits) {
  ASSERT_EQ(mkfifo((scratch_ / "abc.csv").c_str(), 0600), 0);
  FileSystem& files = *files_;
  event_fd_waker_.drain();
  EXPECT_EQ(output(files, "C:\\ABC.CSV"), "access_denied@open_existing");

  int reader = ::open((scratch_ / "abc.csv").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  FsOpenResult opened = files.open_output("C:\\ABC.CSV");
  ASSERT_EQ(opened.failure, FsFailure::none);
  EXPECT_EQ(files.truncate(opened.handle), FsFailure::none);  // nothing to cut
  // More than the pipe holds, and the reader does not read: the write waits until woken.
  const std::string text(1 << 20, 'x');
  std::thread waker = wake_while_waiting(event_fd_waker_);
  FsIoResult woken = write_text(files, opened.handle, text);
  waker.join();
  EXPECT_EQ(woken.failure, FsFailure::interrupted);
  EXPECT_GT(woken.bytes, 0u);
  EXPECT_LT(woken.bytes, text.size());

  // Once the reader reads, the rest goes out.
  std::string got;
  std::thread drain([&] {
    fcntl(reader, F_SETFL, 0);
    char chunk[65536];
    for (ssize_t n; (n = ::read(reader, chunk, sizeof chunk)) > 0;) got.append(chunk, n);
  });
  FsIoResult rest = write_text(files, opened.handle, text.substr(woken.bytes));
  EXPECT_EQ(rest.failure, FsFailure::none);
  EXPECT_EQ(rest.bytes, text.size() - woken.bytes);
  files.close(opened.handle);
  drain.join();
  ::close(reader);
  EXPECT_EQ(got, text);
}

TEST_P(LinuxFileSystemTest, ASocketAndAFolderAreNoFiles) {
  const fs::path socket_path = scratch_ / "sock.csv";
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.string().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socket_path.c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  fs::create_directory(scratch_ / "dir.csv");
  FileSystem& files = *files_;
  for (const char* path : {"C:\\SOCK.CSV", "C:\\DIR.CSV"}) {
    EXPECT_EQ(input(files, path), "access_denied") << path;
    EXPECT_EQ(output(files, path), "access_denied@open_existing") << path;
  }
  ::close(sock);
}

// A link whose target is missing: opening it for output creates the target, where the link
// leads (inside the root); a link out of the root stays refused.
TEST_P(LinuxFileSystemTest, OutputThroughALinkToAMissingFileCreatesItsTarget) {
  fs::create_directory(scratch_ / "morvik");
  fs::create_directory(scratch_ / "kept");
  link("../kept/made.csv", "morvik/ABC.CSV");
  link("other.csv", "morvik/low.csv");  // found by its folded name
  link("nowhere/x.csv", "morvik/DEEP.CSV");
  FileSystem& files = *files_;

  FsOpenResult opened = files.open_output("C:\\MORVIK\\ABC.CSV");
  ASSERT_EQ(opened.failure, FsFailure::none);
  EXPECT_EQ(opened.stage, Stage::open_created);
  EXPECT_EQ(write_text(files, opened.handle, "made").failure, FsFailure::none);
  files.close(opened.handle);
  EXPECT_EQ(scratch_.read("kept/made.csv"), "made");
  EXPECT_TRUE(fs::is_symlink(scratch_ / "morvik/ABC.CSV"));

  EXPECT_EQ(output(files, "C:\\MORVIK\\LOW.CSV"), "ok@open_created");
  EXPECT_TRUE(scratch_.exists("morvik/other.csv"));
  EXPECT_FALSE(scratch_.exists("morvik/LOW.CSV"));
  EXPECT_EQ(output(files, "C:\\MORVIK\\DEEP.CSV"), "file_not_found@create");
  EXPECT_EQ(input(files, "C:\\MORVIK\\DEEP.CSV"), "file_not_found");
}

// An absolute link is followed when its target lies inside the root, also by a way through
// links outside it; it is refused when it leads out.
TEST_P(LinuxFileSystemTest, AbsoluteLinksIntoTheRootAreFollowed) {
  scratch_.write("flist.dat", "list");
  scratch_.write("morvik/abc.txt", "abc");
  ScratchDir outside;
  fs::create_directory_symlink(scratch_.path(), outside / "root");
  link(scratch_.path() / "flist.dat", "morvik/list.txt");
  link(scratch_.path() / "morvik", "data");
  link((outside / "root" / "morvik" / "abc.txt").string(), "via.txt");
  link((scratch_.path() / "morvik" / ".." / "flist.dat").string(), "up.txt");
  link(scratch_.path() / "morvik" / "new.csv", "new.csv");
  link((scratch_.path() / "..").string(), "parent");
  FileSystem& files = *files_;

  EXPECT_EQ(contents(files, "C:\\MORVIK\\LIST.TXT"), "list");
  EXPECT_EQ(contents(files, "C:\\DATA\\ABC.TXT"), "abc");
  EXPECT_EQ(contents(files, "C:\\VIA.TXT"), "abc");
  EXPECT_EQ(contents(files, "C:\\UP.TXT"), "list");
  EXPECT_EQ(output(files, "C:\\NEW.CSV"), "ok@open_created");
  EXPECT_TRUE(scratch_.exists("morvik/new.csv"));
  EXPECT_EQ(input(files, "C:\\PARENT\\X.TXT"), "access_denied");
}

INSTANTIATE_TEST_SUITE_P(BothWaysBeneathTheRoot, LinuxFileSystemTest,
                         ::testing::Values(BeneathMode::kernel, BeneathMode::walk),
                         [](const auto& info) {
                           return info.param == BeneathMode::kernel ? std::string("Openat2")
                                                                    : std::string("Walk");
                         });

// Fixture for tests that need no choice of mode.
class HostFileSystemLimits : public ::testing::Test {
 protected:
  int root_fd() const { return open(scratch_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }
  ScratchDir scratch_;
};

TEST_F(HostFileSystemLimits, NoFreeHandleIsTooManyFiles) {
  scratch_.write("flist.dat", "list");
  scratch_.write("morvik/abc.txt", "abc");
  int root = root_fd();
  std::string result = in_child([&] {
    EventFdWaker wakeup;
    auto files = make_host_file_system(root, BeneathMode::automatic, wakeup);
    // A first call while handles are free, so that checking tools that need a handle for
    // their own work on a virtual call have done it before none is left.
    if (input(*files, "C:\\FLIST.DAT") != "ok") return std::string("warm-up failed");
    rlimit limit{64, 64};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return std::string("no limit");
    while (dup(root) >= 0) {
    }
    if (errno != EMFILE) return std::string("filling failed");
    return input(*files, "C:\\FLIST.DAT") + " " + input(*files, "C:\\MORVIK\\ABC.TXT") + " " +
           output(*files, "C:\\NEW.CSV") + " " + output(*files, "C:\\MORVIK\\ABC.TXT");
  });
  ::close(root);
  EXPECT_EQ(result,
            "too_many_files too_many_files too_many_files@open_existing "
            "too_many_files@open_existing");
  EXPECT_FALSE(scratch_.exists("NEW.CSV"));
}

TEST_F(HostFileSystemLimits, AFileThatCannotGrowGivesAShortWrite) {
  int root = root_fd();
  std::string result = in_child([&] {
    EventFdWaker wakeup;
    auto files = make_host_file_system(root, BeneathMode::automatic, wakeup);
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{1000, 1000};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("no limit");
    FsOpenResult opened = files->open_output("C:\\BIG.CSV");
    if (opened.failure != FsFailure::none) return std::string("open failed");
    FsIoResult first = write_text(*files, opened.handle, std::string(600, 'a'));
    FsIoResult second = write_text(*files, opened.handle, std::string(900, 'b'));
    return std::to_string(first.bytes) + " " + name_of(first.failure) + " " +
           std::to_string(second.bytes) + " " + name_of(second.failure);
  });
  ::close(root);
  EXPECT_EQ(result, "600 none 400 no_space");
  EXPECT_EQ(scratch_.read("BIG.CSV"), std::string(600, 'a') + std::string(400, 'b'));
}

// A small file system of its own in a private mount namespace: a full directory at create
// and a full disk while writing.
TEST_F(HostFileSystemLimits, AFullDiskAndAFullDirectory) {
  const fs::path mount_point = scratch_ / "small";
  fs::create_directory(mount_point);
  std::string result = in_child([&] {
    // Each step that the machine may refuse names itself and the system's reason.
    if (unshare(CLONE_NEWNS) != 0) {
      return "skip: unshare(CLONE_NEWNS): " + std::string(std::strerror(errno));
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return "skip: private mounts: " + std::string(std::strerror(errno));
    }
    if (mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=64k,nr_inodes=4") != 0) {
      return "skip: mounting a small tmpfs: " + std::string(std::strerror(errno));
    }
    int root = open(mount_point.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EventFdWaker wakeup;
    auto files = make_host_file_system(root, BeneathMode::automatic, wakeup);
    std::string text;
    for (int i = 0; i < 6; ++i) {
      FsOpenResult opened = files->open_output("C:\\F" + std::to_string(i) + ".CSV");
      if (opened.failure != FsFailure::none) {
        text = output(*files, "C:\\F" + std::to_string(i) + ".CSV");
        break;
      }
      files->close(opened.handle);
    }
    FsOpenResult opened = files->open_output("C:\\F0.CSV");
    FsIoResult written = write_text(*files, opened.handle, std::string(200 * 1024, 'x'));
    return text + " " + name_of(written.failure) + " " +
           (written.bytes > 0 && written.bytes <= 64 * 1024 ? "short"
                                                            : std::to_string(written.bytes));
  });
  if (result.rfind("skip: ", 0) == 0)
    GTEST_SKIP() << "no small tmpfs on this machine: " << result.substr(6);
  EXPECT_EQ(result, "directory_full@create no_space short");
}

TEST_F(HostFileSystemLimits, RightsAreCheckedAsAnUnprivilegedUser) {
  scratch_.write("secret.txt", "secret");
  scratch_.write("readonly.csv", "old");
  scratch_.write("closed/a.txt", "a");
  fs::create_directory(scratch_ / "locked");
  fs::create_directory(scratch_ / "open");
  fs::permissions(scratch_.path(), fs::perms::owner_all | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read |
                                       fs::perms::others_exec);
  fs::permissions(scratch_ / "secret.txt", fs::perms::none);
  fs::permissions(scratch_ / "readonly.csv",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(scratch_ / "closed", fs::perms::none);
  fs::permissions(scratch_ / "locked", fs::perms::owner_read | fs::perms::owner_exec |
                                           fs::perms::group_read | fs::perms::group_exec |
                                           fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(scratch_ / "open", fs::perms::all);
  int root = root_fd();
  std::string result = in_child([&] {
    if (geteuid() == 0) {
      const gid_t nobody_group = 65534;
      const uid_t nobody = 65534;
      if (setgroups(0, nullptr) != 0 || setgid(nobody_group) != 0 || setuid(nobody) != 0) {
        return std::string("skip");
      }
    }
    EventFdWaker wakeup;
    auto files = make_host_file_system(root, BeneathMode::automatic, wakeup);
    return input(*files, "C:\\SECRET.TXT") + " " + output(*files, "C:\\READONLY.CSV") + " " +
           output(*files, "C:\\LOCKED\\NEW.CSV") + " " + input(*files, "C:\\CLOSED\\A.TXT") + " " +
           output(*files, "C:\\OPEN\\NEW.CSV");
  });
  ::close(root);
  if (result == "skip") GTEST_SKIP() << "cannot switch to the user nobody to test file rights";
  EXPECT_EQ(result,
            "access_denied access_denied@open_existing access_denied@create access_denied "
            "ok@open_created");
  EXPECT_EQ(scratch_.read("readonly.csv"), "old");
  EXPECT_TRUE(scratch_.exists("open/NEW.CSV"));
  EXPECT_FALSE(scratch_.exists("locked/NEW.CSV"));
}

TEST_F(HostFileSystemLimits, CharacterDevices) {
  int root = root_fd();
  EventFdWaker wakeup;
  auto files = make_host_file_system(root, BeneathMode::automatic, wakeup);
  auto devices = make_host_device_control();
  ::close(root);

  // A terminal is switched to raw mode.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    GTEST_SKIP() << "no pseudo-terminal available";
  }
  int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  EXPECT_TRUE(devices->is_character_device(terminal));
  termios before{};
  ASSERT_EQ(tcgetattr(terminal, &before), 0);
  ASSERT_NE(before.c_lflag & ICANON, 0u);
  EXPECT_TRUE(devices->set_raw(terminal));
  termios after{};
  ASSERT_EQ(tcgetattr(terminal, &after), 0);
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG), 0u);
  ::close(terminal);
  ::close(master);

  // A device that is no terminal, found under the root like any file: nothing to switch, and
  // a write to the full device is a full disk.
  if (mknod((scratch_ / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
    GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
  }
  FsOpenResult opened = files->open_output("C:\\FULL");
  if (opened.failure == FsFailure::access_denied)
    GTEST_SKIP() << "device nodes cannot be opened here";
  ASSERT_EQ(opened.failure, FsFailure::none);
  EXPECT_TRUE(devices->is_character_device(opened.handle));
  EXPECT_TRUE(devices->set_raw(opened.handle));
  FsIoResult written = write_text(*files, opened.handle, "x");
  EXPECT_EQ(written.bytes, 0u);
  EXPECT_EQ(written.failure, FsFailure::no_space);
  files->close(opened.handle);
}

}  // namespace
}  // namespace morvik
