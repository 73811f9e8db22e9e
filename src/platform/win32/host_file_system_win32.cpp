#include "platform/win32/host_file_system_win32.h"

#include <windows.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "platform/cp437.h"

namespace morvik {

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// The components of a full path "C:\A\B.TXT", each turned from code page 437 into UTF-16;
// nullopt when it is no path of drive C.
std::optional<std::vector<std::wstring>> split_full_path(const std::string& full) {
  if (full.size() < 3 || full[0] != 'C' || full[1] != ':' || !is_separator(full[2])) {
    return std::nullopt;
  }
  std::vector<std::wstring> components;
  std::wstring current;
  for (std::size_t i = 3; i < full.size(); ++i) {
    if (is_separator(full[i])) {
      if (!current.empty()) components.push_back(std::move(current));
      current.clear();
    } else {
      // Every glyph of the code page lies in the Basic Multilingual Plane: one UTF-16 unit.
      current.push_back(
          static_cast<wchar_t>(cp437::to_unicode(static_cast<std::uint8_t>(full[i]))));
    }
  }
  if (!current.empty()) components.push_back(std::move(current));
  return components;
}

// Win32 error of a failed look-up or open. last: the failing name was the file itself, not a
// folder on the way.
FsFailure open_failure(DWORD error, bool last) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND: return last ? FsFailure::file_not_found : FsFailure::path_not_found;
    // A name Windows cannot hold (such as "A*" for a folder): no such file can exist.
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME: return last ? FsFailure::file_not_found : FsFailure::path_not_found;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY: return FsFailure::path_not_found;
    case ERROR_TOO_MANY_OPEN_FILES: return FsFailure::too_many_files;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_CANT_ACCESS_FILE:       // a reparse point that cannot be followed
    case ERROR_CANT_RESOLVE_FILENAME:  // a loop of links
    case ERROR_PRIVILEGE_NOT_HELD: return FsFailure::access_denied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return FsFailure::lock_violation;
    default: return FsFailure::other;
  }
}

FsFailure create_failure(DWORD error) {
  if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) return FsFailure::directory_full;
  return open_failure(error, true);
}

FsFailure io_failure(DWORD error) {
  switch (error) {
    case ERROR_ACCESS_DENIED: return FsFailure::access_denied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return FsFailure::lock_violation;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return FsFailure::no_space;
    default: return FsFailure::other;
  }
}

// Closes a handle on every path out of a scope.
class Handle {
 public:
  explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  ~Handle() {
    if (valid()) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE get() const { return handle_; }
  HANDLE release() {
    HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }

 private:
  HANDLE handle_;
};

// The normalised full path of an open handle ("\\?\C:\..."), empty when Windows cannot tell.
std::wstring final_path(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD size = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (size == 0) return {};
    if (size < path.size()) {
      path.resize(size);
      return path;
    }
    path.resize(size + 1);
  }
}

// The final path of what a path leads to, following its links, looked up with the right to
// read attributes only: nothing is opened for use, and no share mode or lock is met.
std::wstring final_path_of(const std::wstring& path) {
  Handle handle(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return handle.valid() ? final_path(handle.get()) : std::wstring();
}

bool same_text(const wchar_t* a, int a_size, const wchar_t* b, int b_size) {
  return CompareStringOrdinal(a, a_size, b, b_size, TRUE) == CSTR_EQUAL;
}

// Reads at an offset, and what an opened file is (at the end of this file).
FsIoResult read_file_at(HANDLE file, std::uint64_t offset, std::span<std::byte> buffer);
FsOpenResult opened_file(int handle, FsOpenResult::Stage stage,
                         const BY_HANDLE_FILE_INFORMATION& info);

// The byte-range lock that every open holds, over the whole of any file length.
constexpr DWORD whole_low = MAXDWORD;
constexpr DWORD whole_high = MAXDWORD;

class HostFileSystemWin32 : public FileSystem {
 public:
  explicit HostFileSystemWin32(const std::wstring& root_folder)
      : root_(final_path_of(root_folder)) {}

  FsOpenResult open_input(const std::string& full_path) override {
    return open(full_path, false);
  }
  FsOpenResult open_output(const std::string& full_path) override {
    return open(full_path, true);
  }

  FsIoResult read(int handle, std::span<std::byte> buffer) override {
    HANDLE file = lookup(handle);
    if (file == nullptr) return {0, FsFailure::other};
    DWORD size = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
    DWORD done = 0;
    if (!ReadFile(file, buffer.data(), size, &done, nullptr)) {
      DWORD error = GetLastError();
      if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return {0, FsFailure::none};
      return {0, io_failure(error)};
    }
    return {done, FsFailure::none};
  }

  FsIoResult read_at(int handle, std::uint64_t offset, std::span<std::byte> buffer) override {
    return read_file_at(lookup(handle), offset, buffer);
  }

  FsIoResult write(int handle, std::span<const std::byte> bytes) override {
    HANDLE file = lookup(handle);
    if (file == nullptr) return {0, FsFailure::other};
    std::size_t done = 0;
    while (done < bytes.size()) {
      DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
      DWORD written = 0;
      if (!WriteFile(file, bytes.data() + done, size, &written, nullptr)) {
        return {done + written, io_failure(GetLastError())};
      }
      if (written == 0) return {done, FsFailure::no_space};
      done += written;
    }
    return {done, FsFailure::none};
  }

  // Cuts at offset 0, where the position of an output file stands before its first write.
  FsFailure truncate(int handle) override {
    HANDLE file = lookup(handle);
    if (file == nullptr) return FsFailure::other;
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN) || !SetEndOfFile(file)) {
      return io_failure(GetLastError());
    }
    return FsFailure::none;
  }

  FsFailure seek(int handle, std::uint64_t offset) override {
    HANDLE file = lookup(handle);
    if (file == nullptr || offset > static_cast<std::uint64_t>(LLONG_MAX)) return FsFailure::other;
    if (GetFileType(file) != FILE_TYPE_DISK) return FsFailure::not_seekable;
    LARGE_INTEGER position{};
    position.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(file, position, nullptr, FILE_BEGIN)) return io_failure(GetLastError());
    return FsFailure::none;
  }

  FsFailure close(int handle) override {
    HANDLE file = lookup(handle);
    if (file == nullptr) return FsFailure::other;
    handles_[static_cast<std::size_t>(handle)] = nullptr;
    // Unlocked first: Windows frees the locks of a closed handle only some time later.
    OVERLAPPED start{};
    UnlockFileEx(file, 0, whole_low, whole_high, &start);
    if (!CloseHandle(file)) return io_failure(GetLastError());
    return FsFailure::none;
  }

 private:
  // What a full path leads to: the path of the existing file (its final path where a reparse
  // point led there), or the path where a missing last component would be created.
  struct Found {
    std::wstring path;
    bool exists = false;
    FsFailure failure = FsFailure::none;
  };

  bool inside_root(const std::wstring& path) const {
    const int root_size = static_cast<int>(root_.size());
    const int path_size = static_cast<int>(path.size());
    if (same_text(path.c_str(), path_size, root_.c_str(), root_size)) return true;
    // A root of a drive ("\\?\C:\") ends in its separator already.
    const bool separated = root_.back() == L'\\';
    if (path_size <= root_size || (!separated && path[root_.size()] != L'\\')) return false;
    return same_text(path.c_str(), root_size, root_.c_str(), root_size);
  }

  std::wstring join(const std::wstring& folder, const std::wstring& name) const {
    return folder.back() == L'\\' ? folder + name : folder + L"\\" + name;
  }

  // Looks at each component in turn without following it. A reparse point is followed only to
  // a final path inside the root, and the walk goes on from there, so every folder the walk
  // passes is known to lie inside. "." stays and ".." goes back in the folders walked so far
  // (the \\?\ form of the paths has Windows take both as plain names): above the root is
  // refused like a link leading out.
  Found find(const std::vector<std::wstring>& components) const {
    std::vector<std::wstring> folders{root_};
    for (std::size_t i = 0; i < components.size(); ++i) {
      const bool last = i + 1 == components.size();
      if (components[i] == L"." || components[i] == L"..") {
        if (components[i] == L"..") {
          if (folders.size() == 1) return {{}, false, FsFailure::access_denied};
          folders.pop_back();
        }
        if (last) break;
        continue;
      }
      std::wstring next = join(folders.back(), components[i]);
      DWORD attributes = GetFileAttributesW(next.c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = GetLastError();
        if (last && error == ERROR_FILE_NOT_FOUND) return {std::move(next), false};
        return {{}, false, open_failure(error, last)};
      }
      if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        std::wstring target = final_path_of(next);
        if (target.empty() || !inside_root(target)) return {{}, false, FsFailure::access_denied};
        attributes = GetFileAttributesW(target.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
          return {{}, false, open_failure(GetLastError(), last)};
        }
        next = std::move(target);
      }
      const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      if (last) {
        if (folder) return {{}, false, FsFailure::access_denied};
        // A link that Windows does not show as a reparse point (Wine's view of a symbolic
        // link of the host) is told by where the name leads.
        if (!inside_root(final_path_of(next))) return {{}, false, FsFailure::access_denied};
        return {std::move(next), true};
      }
      if (!folder) return {{}, false, FsFailure::path_not_found};
      folders.push_back(std::move(next));
    }
    return {{}, false, FsFailure::access_denied};  // a folder (the root, ".", "..") is no file
  }

  FsOpenResult open(const std::string& full_path, bool output) {
    using Stage = FsOpenResult::Stage;
    auto components = split_full_path(full_path);
    if (!components) return {-1, FsFailure::path_not_found, Stage::open_existing};
    if (root_.empty()) return {-1, FsFailure::other, Stage::open_existing};
    Found found = find(*components);
    if (found.failure != FsFailure::none) return {-1, found.failure, Stage::open_existing};
    if (found.exists) return opened(found.path, output, Stage::open_existing);
    if (!output) return {-1, FsFailure::file_not_found, Stage::open_existing};

    // A missing output file is created with the spelling of the full path, its handle closed
    // at once, and the new file opened like an existing one.
    {
      Handle created(CreateFileW(found.path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!created.valid()) return {-1, create_failure(GetLastError()), Stage::create};
    }
    return opened(found.path, output, Stage::open_created);
  }

  // Opens the file found, never through a link (one that appeared after the walk is
  // refused), and takes its lock without waiting: shared for input, exclusive for output.
  FsOpenResult opened(const std::wstring& path, bool output, FsOpenResult::Stage stage) {
    Handle file(CreateFileW(path.c_str(), output ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ,
                            nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid()) return {-1, open_failure(GetLastError(), true), stage};
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info)) {
      return {-1, io_failure(GetLastError()), stage};
    }
    // A read-only file is refused for output here too, not only by Windows: Wine run by the
    // superuser lets it be written.
    DWORD refused = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    if (output) refused |= FILE_ATTRIBUTE_READONLY;
    if ((info.dwFileAttributes & refused) != 0) return {-1, FsFailure::access_denied, stage};
    // What was opened lies inside the root, also when the name was changed after the walk.
    if (!inside_root(final_path(file.get()))) return {-1, FsFailure::access_denied, stage};
    OVERLAPPED start{};
    const DWORD mode = LOCKFILE_FAIL_IMMEDIATELY | (output ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    if (!LockFileEx(file.get(), mode, 0, whole_low, whole_high, &start)) {
      DWORD error = GetLastError();
      // A file system without locks is used unlocked.
      if (error == ERROR_LOCK_VIOLATION || error == ERROR_SHARING_VIOLATION ||
          error == ERROR_IO_PENDING) {
        return {-1, FsFailure::lock_violation, stage};
      }
    }
    return opened_file(store(file.release()), stage, info);
  }

  int store(HANDLE file) {
    auto free_slot = std::find(handles_.begin(), handles_.end(), nullptr);
    if (free_slot != handles_.end()) {
      *free_slot = file;
      return static_cast<int>(free_slot - handles_.begin());
    }
    handles_.push_back(file);
    return static_cast<int>(handles_.size() - 1);
  }

  HANDLE lookup(int handle) const {
    if (handle < 0 || static_cast<std::size_t>(handle) >= handles_.size()) return nullptr;
    return handles_[static_cast<std::size_t>(handle)];
  }

  std::wstring root_;            // the root's final path; empty when it could not be had
  std::vector<HANDLE> handles_;  // indexed by the int handle; nullptr for a free slot
};

// The current directory when the file system is made.
std::wstring current_directory() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD size = GetCurrentDirectoryW(static_cast<DWORD>(path.size()), path.data());
    if (size == 0) return {};
    if (size < path.size()) {
      path.resize(size);
      return path;
    }
    path.resize(size);
  }
}

// ReadFile at the offset of an OVERLAPPED on a handle opened for synchronous use: it waits
// for its bytes, and several threads may read one handle so.
FsIoResult read_file_at(HANDLE file, std::uint64_t offset, std::span<std::byte> buffer) {
  if (file == nullptr) return {0, FsFailure::other};
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD size = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
  DWORD done = 0;
  if (!ReadFile(file, buffer.data(), size, &done, &at)) {
    DWORD error = GetLastError();
    if (error == ERROR_HANDLE_EOF) return {0, FsFailure::none};
    return {0, io_failure(error)};
  }
  return {done, FsFailure::none};
}

// Every file this file system opens is a disk file.
FsOpenResult opened_file(int handle, FsOpenResult::Stage stage,
                         const BY_HANDLE_FILE_INFORMATION& info) {
  FsOpenResult result{handle, FsFailure::none, stage};
  result.kind = FsKind::regular_file;
  result.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return result;
}

}  // namespace

std::unique_ptr<FileSystem> make_host_file_system_at(const std::wstring& root_folder) {
  return std::make_unique<HostFileSystemWin32>(root_folder);
}

std::unique_ptr<FileSystem> make_host_file_system_here() {
  return make_host_file_system_at(current_directory());
}

}  // namespace morvik
