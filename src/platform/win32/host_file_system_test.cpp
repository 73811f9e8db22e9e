#include "platform/win32/host_file_system.h"

#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "support/file_system_cases.h"
#include "support/file_system_checks.h"
#include "support/scratch_dir.h"

namespace morvik {
namespace {

using Stage = FsOpenResult::Stage;
namespace fs = std::filesystem;

using namespace morvik::testing;

class WindowsFileSystemTest : public ScratchFileSystemTest<> {
 protected:
  WindowsFileSystemTest() : files_(make_host_file_system_at(scratch_.path().wstring())) {}
  std::unique_ptr<FileSystem> files_;
};

TEST_F(WindowsFileSystemTest, FindsNamesAsWindowsFoldsThemInCodePage437) {
  scratch_.write("flist.dat", "list");
  scratch_.write("morvik/abc.txt", "abc");
  scratch_.write("Mixed/Name.Txt", "mixed");
  scratch_.write(L"\u00e4\u00a3.txt", "high bytes");  // code page 437: 0x84 0x9C
  FileSystem& files = *files_;

  EXPECT_EQ(contents(files, "C:\\FLIST.DAT"), "list");
  EXPECT_EQ(contents(files, "C:\\MORVIK\\ABC.TXT"), "abc");
  EXPECT_EQ(contents(files, "C:\\MORVIK/ABC.TXT"), "abc");
  EXPECT_EQ(contents(files, "C:\\MIXED\\NAME.TXT"), "mixed");
  EXPECT_EQ(contents(files, "C:\\\x84\x9c.TXT"), "high bytes");
  EXPECT_EQ(contents(files, "C:\\\x84\x9d.TXT"), "<file_not_found>");

  // A new file gets the spelling of the full path, its bytes as their glyphs.
  EXPECT_EQ(output(files, "C:\\MORVIK\\\x9c\xe1.CSV"), "ok@open_created");
  EXPECT_EQ(output(files, "C:\\MORVIK\\NEW.CSV"), "ok@open_created");
  EXPECT_EQ(scratch_.names("morvik"),
            (std::set<std::wstring>{L"abc.txt", L"NEW.CSV", L"\u00a3\u00df.CSV"}));
}

TEST_F(WindowsFileSystemTest, OutputKeepsTheOldContentUntilCutAndCreatesTheMissingFile) {
  check_output_kept_until_the_first_write(*files_, put(), read());
  EXPECT_EQ(scratch_.names("morvik"), (std::set<std::wstring>{L"NEW.CSV", L"old.csv"}));
}

// An open told which files the caller holds refuses one of them, for input and for output,
// before its own share mode and lock would meet the caller's handle, and leaves it whole; the
// identity it tells of the file it opens is the one the lookup gives.
// The caller's input keeps writers out: an output not told of it meets its lock.
TEST_F(WindowsFileSystemTest, AnOpenRefusesAFileTheCallerHolds) {
  put_held_files(put());
  check_an_open_refuses_a_file_the_caller_holds(
      *files_, {false, {"C:\\MORVIK\\ABC.TXT"}, "C:\\MORVIK\\ABC.TXT", true}, read());
}

TEST_F(WindowsFileSystemTest, ReadsToTheEndAndSeeksBack) {
  check_reads_to_the_end_and_seeks_back(*files_, put());
  FileSystem& files = *files_;
  // A closed handle reads nothing.
  FsOpenResult opened = files.open_input("C:\\DATA.TXT");
  ASSERT_EQ(opened.failure, FsFailure::none);
  EXPECT_EQ(files.close(opened.handle), FsFailure::none);
  std::byte buffer[4];
  EXPECT_NE(files.read(opened.handle, buffer).failure, FsFailure::none);

  // Handles are reused, and each stays on its own file.
  scratch_.write("other.txt", "other");
  FsOpenResult first = files.open_input("C:\\DATA.TXT");
  FsOpenResult second = files.open_input("C:\\OTHER.TXT");
  ASSERT_EQ(first.failure, FsFailure::none);
  ASSERT_EQ(second.failure, FsFailure::none);
  EXPECT_NE(first.handle, second.handle);
  EXPECT_EQ(read_all(files, second.handle), "other");
  EXPECT_EQ(read_all(files, first.handle), "0123456789ABCDEFGHIJ");
  files.close(first.handle);
  files.close(second.handle);
}

TEST_F(WindowsFileSystemTest, MissingFoldersAndThingsInTheWay) {
  put_shared_files(put());
  scratch_.write("morvik/ro.csv", "read-only");
  ASSERT_TRUE(SetFileAttributesW((scratch_ / "morvik/ro.csv").c_str(), FILE_ATTRIBUTE_READONLY));
  check_open_cases(*files_, shared_open_cases());
  // Windows' own: a wildcard in a folder's name, a read-only file, and ".." resolved here.
  check_open_cases(*files_, {
                                {"C:\\A*\\A.TXT", "path_not_found", "path_not_found@open_existing"},
                                {"C:\\MORVIK\\RO.CSV", "ok", "access_denied@open_existing"},
                                {"C:\\MORVIK\\..", "access_denied", "access_denied@open_existing"},
                                {"C:\\MORVIK\\..\\FLIST.DAT", "ok", "ok@open_existing"},
                            });
  EXPECT_EQ(scratch_.read("morvik/ro.csv"), "read-only");
  EXPECT_EQ(scratch_.names(), (std::set<std::wstring>{L"flist.dat", L"morvik"}));
}

// A name reaches only a file whose own long name it is: another file's short name (8.3) names
// nothing, for reading, for writing and for a folder on the way.
TEST_F(WindowsFileSystemTest, AShortNameReachesNoOtherFile) {
  scratch_.write("morvik/Prices data.csv", "precious user data");
  scratch_.write("morvik/Prices data.txt", "precious data");
  scratch_.write("Morvik store/abc.txt", "abc");
  scratch_.write("morvik/ABC~1.TXT", "its own name");
  // The short names Windows gave them: the last component, upper-cased as the tool asks.
  auto short_name = [&](const fs::path& name) {
    std::wstring path(MAX_PATH, L'\0');
    const fs::path full = scratch_ / name;
    path.resize(GetShortPathNameW(full.c_str(), path.data(), MAX_PATH));
    std::string last = fs::path(path).filename().string();
    for (char& c : last) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return last;
  };
  const std::string csv = short_name("morvik/Prices data.csv");
  const std::string txt = short_name("morvik/Prices data.txt");
  const std::string folder = short_name("Morvik store");
  if (csv.empty() || csv.find(' ') != std::string::npos) {
    GTEST_SKIP() << "this volume gives no short names";
  }
  FileSystem& files = *files_;
  EXPECT_EQ(input(files, "C:\\MORVIK\\" + txt), "file_not_found") << txt;
  EXPECT_EQ(input(files, "C:\\MORVIK\\" + csv), "file_not_found") << csv;
  // Creating the name is refused too, as Windows keeps it for the other file.
  EXPECT_EQ(output(files, "C:\\MORVIK\\" + csv), "access_denied@create") << csv;
  EXPECT_EQ(input(files, "C:\\" + folder + "\\ABC.TXT"), "path_not_found") << folder;
  EXPECT_EQ(output(files, "C:\\" + folder + "\\NEW.CSV"), "path_not_found@open_existing");
  // A name with a tilde that is the file's own long name is that file.
  EXPECT_EQ(contents(files, "C:\\MORVIK\\ABC~1.TXT"), "its own name");
  EXPECT_EQ(contents(files, "C:\\MORVIK\\PRICES DATA.TXT"), "precious data");

  EXPECT_EQ(scratch_.read("morvik/Prices data.csv"), "precious user data");
  EXPECT_EQ(scratch_.read("morvik/Prices data.txt"), "precious data");
  EXPECT_EQ(scratch_.names("morvik"),
            (std::set<std::wstring>{L"ABC~1.TXT", L"Prices data.csv", L"Prices data.txt"}));
  EXPECT_EQ(scratch_.names("Morvik store"), (std::set<std::wstring>{L"abc.txt"}));
}

// Names with bytes beyond ASCII: UTF-8 where they are UTF-8, code page 437 elsewhere.
TEST_F(WindowsFileSystemTest, Utf8NamesReachTheirFiles) {
  scratch_.write(L"morvik/\u00e9.txt", "e acute");
  FileSystem& files = *files_;
  EXPECT_EQ(contents(files, "C:\\MORVIK\\\xc3\xa9.TXT"), "e acute");
  EXPECT_EQ(contents(files, "C:\\MORVIK\\\x82.TXT"), "e acute");
  EXPECT_EQ(output(files, "C:\\MORVIK\\\xc3\xa9.CSV"), "ok@open_created");
  EXPECT_EQ(output(files, "C:\\MORVIK\\\xe2\x82\xac.CSV"), "ok@open_created");
  EXPECT_EQ(scratch_.names("morvik"),
            (std::set<std::wstring>{L"\u00e9.txt", L"\u00e9.CSV", L"\u20ac.CSV"}));
}

// A start folder past the 260 characters of old Windows paths works as any other.
TEST(WindowsFileSystem, ARootPast260CharactersWorks) {
  ScratchDir scratch;
  fs::path deep = scratch.path();
  while (deep.wstring().size() < 300) deep /= L"a-folder-of-thirty-characters-";
  const std::wstring root = L"\\\\?\\" + deep.wstring();
  ASSERT_TRUE(fs::create_directories(root + L"\\MORVIK"));
  std::ofstream(fs::path(root + L"\\FLIST.DAT"), std::ios::binary) << "list";
  std::ofstream(fs::path(root + L"\\MORVIK\\ABCDEFGH.TXT"), std::ios::binary) << "data";
  for (const std::wstring& given : {deep.wstring(), root}) {
    std::unique_ptr<FileSystem> made = make_host_file_system_at(given);
    FileSystem& files = *made;
    EXPECT_EQ(contents(files, "C:\\FLIST.DAT"), "list");
    EXPECT_EQ(contents(files, "C:\\MORVIK\\ABCDEFGH.TXT"), "data");
    EXPECT_EQ(input(files, "C:\\..\\FLIST.DAT"), "access_denied");
    FsOpenResult created = files.open_output("C:\\MORVIK\\ABCDEFGH.CSV");
    ASSERT_EQ(created.failure, FsFailure::none);
    EXPECT_EQ(write_text(files, created.handle, "result").bytes, 6u);
    EXPECT_EQ(files.close(created.handle), FsFailure::none);
    EXPECT_EQ(contents(files, "C:\\MORVIK\\ABCDEFGH.CSV"), "result");
  }
  // The same folder as the current directory, as the tool is started there.
  const fs::path before = fs::current_path();
  ASSERT_TRUE(SetCurrentDirectoryW(root.c_str()));
  std::unique_ptr<FileSystem> here = make_host_file_system_here();
  SetCurrentDirectoryW(before.c_str());
  EXPECT_EQ(contents(*here, "C:\\MORVIK\\ABCDEFGH.CSV"), "result");
}

// Device names are plain names below the root: no device is reached through them.
TEST_F(WindowsFileSystemTest, DeviceNamesArePlainFiles) {
  FileSystem& files = *files_;
  for (const char* path : {"C:\\CON", "C:\\NUL", "C:\\LPT1.TXT", "C:\\AUX.CSV"}) {
    EXPECT_EQ(input(files, path), "file_not_found") << path;
  }
  FsOpenResult created = files.open_output("C:\\NUL");
  ASSERT_EQ(created.failure, FsFailure::none);
  EXPECT_EQ(write_text(files, created.handle, "kept").bytes, 4u);
  files.close(created.handle);
  EXPECT_EQ(contents(files, "C:\\NUL"), "kept");
  EXPECT_EQ(scratch_.names(), (std::set<std::wstring>{L"NUL"}));
}

// Nothing above the root is reached: ".." at the root is refused before anything is looked
// at there, and no file is made outside.
TEST_F(WindowsFileSystemTest, NothingOutsideTheRootIsReached) {
  ScratchDir outside;
  scratch_.write("flist.dat", "list");
  scratch_.write("morvik/abc.txt", "abc");
  const std::string away = "C:\\..\\" + outside.path().filename().string();
  outside.write("secret.txt", "secret");
  FileSystem& files = *files_;
  for (const std::string& path :
       std::vector<std::string>{away + "\\SECRET.TXT", "C:\\..\\X.CSV",
                                std::string("C:\\MORVIK\\..\\..\\X.CSV")}) {
    EXPECT_EQ(input(files, path), "access_denied") << path;
    EXPECT_EQ(output(files, path), "access_denied@open_existing") << path;
  }
  EXPECT_EQ(outside.names(), (std::set<std::wstring>{L"secret.txt"}));
  EXPECT_FALSE(fs::exists(scratch_.path().parent_path() / "X.CSV"));
}

// Another handle on the file, opened and locked as another program would.
class OtherHandle {
 public:
  OtherHandle(const fs::path& file, DWORD access, DWORD share)
      : handle_(CreateFileW(file.c_str(), access, share, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~OtherHandle() {
    if (opened()) CloseHandle(handle_);
  }
  bool opened() const { return handle_ != INVALID_HANDLE_VALUE; }
  // A lock of the first byte, taken without waiting.
  bool lock(bool exclusive) {
    OVERLAPPED start{};
    const DWORD mode = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    return opened() && LockFileEx(handle_, mode, 0, 1, 0, &start);
  }

 private:
  HANDLE handle_;
};

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

TEST_F(WindowsFileSystemTest, AFileAnotherProgramHoldsIsALockViolation) {
  scratch_.write("morvik/abc.txt", "abc");
  const fs::path file = scratch_ / "morvik/abc.txt";
  const std::string path = "C:\\MORVIK\\ABC.TXT";
  FileSystem& files = *files_;
  {
    OtherHandle writer(file, GENERIC_WRITE, share_all);
    ASSERT_TRUE(writer.opened());
    EXPECT_EQ(input(files, path), "lock_violation");
    EXPECT_EQ(output(files, path), "lock_violation@open_existing");
  }
  {
    OtherHandle reader(file, GENERIC_READ, FILE_SHARE_READ);
    ASSERT_TRUE(reader.opened());
    EXPECT_EQ(input(files, path), "ok");  // readers share
    EXPECT_EQ(output(files, path), "lock_violation@open_existing");
  }
  for (bool exclusive : {true, false}) {
    SCOPED_TRACE(exclusive ? "exclusive lock" : "shared lock");
    OtherHandle locker(file, GENERIC_READ, share_all);
    ASSERT_TRUE(locker.lock(exclusive));
    EXPECT_EQ(input(files, path), exclusive ? "lock_violation" : "ok");
    EXPECT_EQ(output(files, path), "lock_violation@open_existing");
  }
  EXPECT_EQ(output(files, path), "ok@open_existing");  // the locks went with their handles

  // The other way round: what this file system holds, another program cannot write or lock.
  FsOpenResult reading = files.open_input(path);
  ASSERT_EQ(reading.failure, FsFailure::none);
  EXPECT_TRUE(OtherHandle(file, GENERIC_READ, FILE_SHARE_READ).opened());
  EXPECT_FALSE(OtherHandle(file, GENERIC_WRITE, share_all).opened());
  EXPECT_TRUE(OtherHandle(file, FILE_READ_DATA, share_all).lock(false));
  EXPECT_FALSE(OtherHandle(file, FILE_READ_DATA, share_all).lock(true));
  files.close(reading.handle);
  EXPECT_TRUE(OtherHandle(file, GENERIC_READ | GENERIC_WRITE, share_all).lock(true));

  FsOpenResult created = files.open_output("C:\\MORVIK\\NEW.CSV");
  ASSERT_EQ(created.failure, FsFailure::none);
  const fs::path made = scratch_ / "morvik/NEW.CSV";
  EXPECT_FALSE(OtherHandle(made, GENERIC_WRITE, share_all).opened());
  EXPECT_FALSE(OtherHandle(made, FILE_READ_DATA, share_all).lock(false));
  files.close(created.handle);
  EXPECT_TRUE(OtherHandle(made, GENERIC_READ | GENERIC_WRITE, share_all).lock(true));
}

// The slots of this test program's import table that hold a function of a system library, by
// its name: the calls that the file system, linked into this program, makes to it.
std::vector<void**> import_slots(const char* function) {
  auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  std::vector<void**> slots;
  for (auto* library = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       library->Name != 0; ++library) {
    const DWORD names_at = library->OriginalFirstThunk ? library->OriginalFirstThunk
                                                       : library->FirstThunk;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + names_at);
    auto* addresses = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++addresses) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* named =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(named->Name), function) == 0) {
        slots.push_back(reinterpret_cast<void**>(&addresses->u1.Function));
      }
    }
  }
  return slots;
}

// While it lives, every CreateFileW of this program on a file of one name goes through it: it
// counts the calls, and another program's open for reading that denies writes, as a virus
// scanner or an indexer makes on a file the moment it appears, comes right after the call that
// creates the file and again before every later call on it. The other program's handles stay
// open until the watch ends.
class CreateFileWatch {
 public:
  explicit CreateFileWatch(std::wstring name) : slots_(import_slots("CreateFileW")) {
    watch_ = this;
    name_ = L"\\" + std::move(name);
    for (void** slot : slots_) {
      real_ = reinterpret_cast<decltype(real_)>(*slot);
      put(slot, reinterpret_cast<void*>(&stand_in));
    }
  }
  ~CreateFileWatch() {
    for (void** slot : slots_) put(slot, reinterpret_cast<void*>(real_));
    for (HANDLE other : others_) CloseHandle(other);
    watch_ = nullptr;
  }
  CreateFileWatch(const CreateFileWatch&) = delete;
  CreateFileWatch& operator=(const CreateFileWatch&) = delete;

  bool hooked() const { return !slots_.empty(); }
  int calls() const { return calls_; }
  // How many of the other program's opens got the file.
  int taken() const { return static_cast<int>(others_.size()); }

 private:
  static void put(void** slot, void* function) {
    DWORD old = 0;
    VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old);
    *slot = function;
    VirtualProtect(slot, sizeof *slot, old, &old);
  }

  bool watched(const wchar_t* path) const {
    const std::size_t size = std::wcslen(path);
    return size >= name_.size() &&
           CompareStringOrdinal(path + size - name_.size(), static_cast<int>(name_.size()),
                                name_.c_str(), static_cast<int>(name_.size()), TRUE) == CSTR_EQUAL;
  }

  void other_program_opens(const wchar_t* path) {
    HANDLE other = real_(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (other != INVALID_HANDLE_VALUE) others_.push_back(other);
  }

  static HANDLE WINAPI stand_in(LPCWSTR path, DWORD access, DWORD share,
                                LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                                HANDLE model) {
    CreateFileWatch& watch = *watch_;
    if (!watch.watched(path)) {
      return watch.real_(path, access, share, security, disposition, flags, model);
    }
    if (watch.calls_++ > 0) watch.other_program_opens(path);
    HANDLE handle = watch.real_(path, access, share, security, disposition, flags, model);
    if (handle != INVALID_HANDLE_VALUE && disposition == CREATE_NEW) {
      watch.other_program_opens(path);
    }
    return handle;
  }

  static inline CreateFileWatch* watch_ = nullptr;
  std::vector<void**> slots_;
  decltype(&CreateFileW) real_ = nullptr;
  std::wstring name_;
  int calls_ = 0;
  std::vector<HANDLE> others_;
};

// A new output file is created and written through one handle: another program that opens it
// denying writes the moment it appears, or at any later open of it, is refused, and the bytes
// reach the file. A file closed after its creation and opened again would be that program's
// then, its reopening refused with a sharing violation and the file left empty.
TEST_F(WindowsFileSystemTest, ANewOutputFileIsWrittenThroughTheHandleThatCreatedIt) {
  fs::create_directories(scratch_ / "morvik");
  FileSystem& files = *files_;
  FsOpenResult created;
  {
    CreateFileWatch watch(L"GLOBEX.CSV");
    ASSERT_TRUE(watch.hooked()) << "this program's imports hold no CreateFileW";
    created = files.open_output("C:\\MORVIK\\GLOBEX.CSV");
    EXPECT_EQ(watch.calls(), 1) << "CreateFileW calls on the new file";
    EXPECT_EQ(watch.taken(), 0) << "the other program got the new file";
    ASSERT_EQ(created.failure, FsFailure::none);
    EXPECT_EQ(created.stage, Stage::open_created);
  }
  EXPECT_FALSE(OtherHandle(scratch_ / "morvik/GLOBEX.CSV", GENERIC_READ, FILE_SHARE_READ).opened());
  const std::string line = "01/02/2027, 1\r\n";
  const FsIoResult written = files.write(created.handle, std::as_bytes(std::span(line)));
  EXPECT_EQ(written.failure, FsFailure::none);
  EXPECT_EQ(written.bytes, line.size());
  EXPECT_EQ(files.close(created.handle), FsFailure::none);
  EXPECT_EQ(scratch_.read("morvik/GLOBEX.CSV"), line);
}

// Makes a junction (a mount-point reparse point) at link leading to the folder target.
bool make_junction(const fs::path& link, const fs::path& target) {
  if (!CreateDirectoryW(link.c_str(), nullptr)) return false;
  HANDLE folder = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return false;
  const std::wstring substitute = L"\\??\\" + fs::absolute(target).wstring();
  const std::wstring print = fs::absolute(target).wstring();
  // REPARSE_DATA_BUFFER for a mount point: tag, sizes, then the two names one after the other.
  std::vector<char> data(8 + 8 + (substitute.size() + print.size() + 2) * sizeof(wchar_t));
  auto put16 = [&](std::size_t at, std::size_t value) {
    const WORD word = static_cast<WORD>(value);
    std::memcpy(data.data() + at, &word, sizeof word);
  };
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(data.data(), &tag, sizeof tag);
  put16(4, data.size() - 8);
  put16(8, 0);
  put16(10, substitute.size() * sizeof(wchar_t));
  put16(12, (substitute.size() + 1) * sizeof(wchar_t));
  put16(14, print.size() * sizeof(wchar_t));
  std::memcpy(data.data() + 16, substitute.c_str(), (substitute.size() + 1) * sizeof(wchar_t));
  std::memcpy(data.data() + 16 + (substitute.size() + 1) * sizeof(wchar_t), print.c_str(),
              (print.size() + 1) * sizeof(wchar_t));
  DWORD returned = 0;
  const bool made = DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, data.data(),
                                    static_cast<DWORD>(data.size()), nullptr, 0, &returned,
                                    nullptr);
  CloseHandle(folder);
  return made;
}

bool make_symbolic_link(const fs::path& link, const fs::path& target, bool folder) {
  const DWORD flags = (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) |
                      SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  if (CreateSymbolicLinkW(link.c_str(), target.c_str(), flags) == 0) return false;
  const DWORD attributes = GetFileAttributesW(link.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Reparse points leading out are refused; those leading to a place inside are followed.
TEST_F(WindowsFileSystemTest, ReparsePointsLeadingOutAreRefused) {
  ScratchDir outside;
  outside.write("secret.txt", "secret");
  scratch_.write("morvik/abc.txt", "abc");
  const bool junctions = make_junction(scratch_ / "OUT", outside.path()) &&
                         make_junction(scratch_ / "DATA", scratch_ / "morvik");
  const bool links = make_symbolic_link(scratch_ / "ABS.TXT", outside / "secret.txt", false) &&
                     make_symbolic_link(scratch_ / "UP", outside.path(), true) &&
                     make_symbolic_link(scratch_ / "IN.TXT", scratch_ / "morvik/abc.txt", false);
  if (!junctions && !links) {
    GTEST_SKIP() << "this system makes neither junctions nor symbolic links (Wine 8 does not)";
  }
  if (!junctions) std::printf("no junctions on this system: their cases are not run\n");
  if (!links) std::printf("no symbolic links on this system: their cases are not run\n");
  FileSystem& files = *files_;
  if (junctions) {
    EXPECT_EQ(input(files, "C:\\OUT\\SECRET.TXT"), "access_denied");
    EXPECT_EQ(output(files, "C:\\OUT\\SECRET.TXT"), "access_denied@open_existing");
    EXPECT_EQ(output(files, "C:\\OUT\\X.CSV"), "access_denied@open_existing");
    EXPECT_EQ(contents(files, "C:\\DATA\\ABC.TXT"), "abc");
    EXPECT_EQ(output(files, "C:\\DATA\\NEW.CSV"), "ok@open_created");
  }
  if (links) {
    EXPECT_EQ(input(files, "C:\\ABS.TXT"), "access_denied");
    EXPECT_EQ(output(files, "C:\\ABS.TXT"), "access_denied@open_existing");
    EXPECT_EQ(output(files, "C:\\UP\\X.CSV"), "access_denied@open_existing");
    EXPECT_EQ(contents(files, "C:\\IN.TXT"), "abc");
  }
  EXPECT_EQ(outside.read("secret.txt"), "secret");
  EXPECT_EQ(outside.names(), (std::set<std::wstring>{L"secret.txt"}));
}

// Symbolic links of the host system under Wine, which shows them as plain files and folders:
// the build makes them (ln -s) in the folder MORVIK_HOST_LINKS when it is configured.
TEST(WindowsFileSystem, HostLinksLeadingOutAreRefused) {
#ifdef MORVIK_HOST_LINKS
  const char* folder = MORVIK_HOST_LINKS;
#else
  const char* folder = "";
#endif
  if (!fs::exists(fs::path(folder) / "root")) {
    GTEST_SKIP() << "no folder of host links (made by the build under Wine) on this system";
  }
  const fs::path root = fs::path(folder) / "root";
  std::unique_ptr<FileSystem> made = make_host_file_system_at(root.wstring());
  FileSystem& files = *made;
  for (const char* path : {"C:\\ABS.TXT", "C:\\REL.TXT", "C:\\OUT\\SECRET.TXT"}) {
    EXPECT_EQ(input(files, path), "access_denied") << path;
    EXPECT_EQ(output(files, path), "access_denied@open_existing") << path;
  }
  EXPECT_EQ(output(files, "C:\\OUT\\X.CSV"), "access_denied@open_existing");
  // A link whose target is missing: Wine shows no such name, and Windows keeps it from being
  // created.
  EXPECT_EQ(input(files, "C:\\DANGLING.CSV"), "file_not_found");
  EXPECT_EQ(output(files, "C:\\DANGLING.CSV"), "access_denied@create");
  EXPECT_FALSE(fs::exists(root / "missing.csv"));
  EXPECT_EQ(contents(files, "C:\\DATA\\ABC.TXT"), "abc");
  EXPECT_EQ(contents(files, "C:\\IN.TXT"), "abc");
  EXPECT_FALSE(fs::exists(fs::path(folder) / "outside/X.CSV"));
  std::ifstream secret(fs::path(folder) / "outside/secret.txt", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(secret), {}), "secret");
}

// The file system of the tool takes the current directory as its root.
TEST(WindowsFileSystem, MakeHostFileSystemTakesTheCurrentDirectory) {
  ScratchDir scratch;
  scratch.write("flist.dat", "list");
  const fs::path before = fs::current_path();
  fs::current_path(scratch.path());
  std::unique_ptr<FileSystem> files = make_host_file_system_here();
  fs::current_path(before);
  EXPECT_EQ(contents(*files, "C:\\FLIST.DAT"), "list");
}

// The open tells a regular file with its length; it can be read at any offset from several
// threads at once (the read position may move: a seek puts it back).
TEST_F(WindowsFileSystemTest, ARegularFileIsToldWithItsLengthAndReadAtOffsets) {
  check_a_regular_file_is_told_and_read_at_offsets(*files_, put());
}

// Runs a shell command of the host beneath Wine, whose file system may hold names that differ
// only by case in one folder (as a case-sensitive folder of Windows does), in folder, and waits
// until the command has made the file done there (Wine neither waits for a host program nor
// tells its exit status); false where there is no such host, or the command did not end so.
bool run_on_the_host(const fs::path& folder, const std::string& host_folder,
                     const std::string& command, const fs::path& done) {
  const std::wstring shell = L"Z:\\bin\\sh";
  if (host_folder.empty() || GetFileAttributesW(shell.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return false;
  }
  std::wstring line =
      L"Z:\\bin\\sh -c \"" + fs::path("cd '" + host_folder + "' && " + command).wstring() + L"\"";
  STARTUPINFOW start{};
  start.cb = sizeof start;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(shell.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &start, &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(folder / done)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    Sleep(1);  // a step of a loop that looks again at the file
  }
  return true;
}

// The host's path of a folder, as Wine tells it; empty where this is no Wine.
std::string host_path(const fs::path& folder) {
  using UnixName = char*(CDECL*)(const wchar_t*);
  const auto unix_name = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (unix_name == nullptr) return {};
  char* name = unix_name(fs::absolute(folder).c_str());
  if (name == nullptr) return {};
  std::string path = name;
  HeapFree(GetProcessHeap(), 0, name);
  return path;
}

// A folder holding names that differ only by case: a component finds its exact spelling, else
// the smallest of the names that fold alike, for a file and for a folder on the way, as on Linux.
TEST_F(WindowsFileSystemTest, OfNamesDifferingOnlyByCaseTheExactElseTheSmallestIsFound) {
  scratch_.write("morvik/acme.txt", "lower");
  scratch_.write("morvik/exact.txt", "lower");
  scratch_.write("data/x.txt", "lower folder");
  if (!run_on_the_host(scratch_.path(), host_path(scratch_.path()),
                       "printf mixed > morvik/Acme.txt && printf upper > morvik/EXACT.TXT && "
                       "mkdir Data && printf 'mixed folder' > Data/x.txt && : > done",
                       "done")) {
    GTEST_SKIP() << "no host file system that holds names differing only by case";
  }
  ASSERT_TRUE(fs::remove(scratch_ / "done"));
  ASSERT_EQ(scratch_.names("morvik"),
            (std::set<std::wstring>{L"Acme.txt", L"acme.txt", L"EXACT.TXT", L"exact.txt"}));
  FileSystem& files = *files_;
  EXPECT_EQ(contents(files, "C:\\MORVIK\\ACME.TXT"), "mixed");
  EXPECT_EQ(contents(files, "C:\\MORVIK\\EXACT.TXT"), "upper");
  EXPECT_EQ(contents(files, "C:\\DATA\\X.TXT"), "mixed folder");
  // The file chosen is the one held, and the one whose identity the lookup tells.
  FsOpenResult held = files.open_input("C:\\MORVIK\\ACME.TXT");
  ASSERT_EQ(held.failure, FsFailure::none);
  ASSERT_TRUE(held.identity.has_value());
  EXPECT_EQ(files.identity("C:\\MORVIK\\ACME.TXT"), held.identity);
  const FileIdentity holding[] = {*held.identity};
  EXPECT_EQ(files.open_output("C:\\MORVIK\\ACME.TXT", holding).failure, FsFailure::held_here);
  EXPECT_EQ(files.close(held.handle), FsFailure::none);
  // A new file goes into the folder chosen.
  EXPECT_EQ(output(files, "C:\\DATA\\ACME.CSV"), "ok@open_created");
  EXPECT_EQ(scratch_.names("Data"), (std::set<std::wstring>{L"x.txt", L"ACME.CSV"}));
  EXPECT_EQ(scratch_.read("morvik/acme.txt"), "lower");
  EXPECT_EQ(scratch_.read("morvik/exact.txt"), "lower");
}

// Where the folder cannot tell that it folds case (as under Wine), its names are listed once
// and kept while it is unchanged: what other programs make, remove or rename there is found all
// the same, and so is a file this file system made, under another spelling.
TEST_F(WindowsFileSystemTest, TheNamesKeptOfAFolderFollowItsChanges) {
  scratch_.write("morvik/acme.txt", "acme");
  FileSystem& files = *files_;
  EXPECT_EQ(contents(files, "C:\\MORVIK\\ACME.TXT"), "acme");
  scratch_.write("morvik/other.txt", "other");
  EXPECT_EQ(contents(files, "C:\\MORVIK\\OTHER.TXT"), "other");
  fs::remove(scratch_ / "morvik/acme.txt");
  EXPECT_EQ(contents(files, "C:\\MORVIK\\ACME.TXT"), "<file_not_found>");
  fs::rename(scratch_ / "morvik/other.txt", scratch_ / "morvik/moved.txt");
  EXPECT_EQ(contents(files, "C:\\MORVIK\\MOVED.TXT"), "other");
  EXPECT_EQ(contents(files, "C:\\MORVIK\\OTHER.TXT"), "<file_not_found>");
  EXPECT_EQ(output(files, "C:\\MORVIK\\NEW.CSV"), "ok@open_created");
  EXPECT_EQ(contents(files, "C:\\MORVIK\\New.csv"), "");
  EXPECT_EQ(output(files, "C:\\MORVIK\\new.csv"), "ok@open_existing");
  EXPECT_EQ(scratch_.names("morvik"), (std::set<std::wstring>{L"moved.txt", L"NEW.CSV"}));
}

// The second handle that an input gets for its reads at offsets is closed with it: another
// program may write the file once the input is closed.
TEST_F(WindowsFileSystemTest, ClosingAnInputLetsAWriterIn) {
  scratch_.write("abc.txt", "abcdef");
  FileSystem& files = *files_;
  FsOpenResult opened = files.open_input("C:\\ABC.TXT");
  ASSERT_EQ(opened.failure, FsFailure::none);
  std::byte buffer[3];
  const FsIoResult read = files.read_at(opened.handle, 2, buffer);
  EXPECT_EQ(read.failure, FsFailure::none);
  EXPECT_EQ(read.bytes, 3u);
  EXPECT_FALSE(OtherHandle(scratch_ / "abc.txt", GENERIC_WRITE, share_all).opened());
  EXPECT_EQ(files.close(opened.handle), FsFailure::none);
  EXPECT_TRUE(OtherHandle(scratch_ / "abc.txt", GENERIC_WRITE, share_all).opened());
  EXPECT_NE(files.read_at(opened.handle, 0, buffer).failure, FsFailure::none);
}

}  // namespace
}  // namespace morvik
