#include "platform/win32/host_file_system.h"

#include <windows.h>

#include <algorithm>
#include <climits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/path_parts.h"
#include "platform/win32/file_rules.h"
#include "platform/win32/offset_reads.h"

namespace morvik {

namespace {

using win32::io_failure;
using win32::open_failure;

// The components of a full path "C:\A\B.TXT" as Windows names, whose bytes are read as UTF-8
// or as the code page for the whole path at once; nullopt when it is no path of drive C.
std::optional<std::vector<std::wstring>> windows_components(const std::string& full) {
  const std::optional<std::string_view> rest = drive_c_rest(full);
  if (!rest) return std::nullopt;
  const std::wstring path = win32::windows_name(*rest);
  return path_components(std::wstring_view(path));
}

// Closes a handle on every path out of a scope.
class Handle {
 public:
  explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  ~Handle() {
    if (valid()) CloseHandle(handle_);
  }
  Handle(Handle&& other) noexcept : handle_(other.release()) {}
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

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// What a path leads to, following its links, opened with the right to read attributes only:
// nothing is opened for use, and no share mode or lock is met.
HANDLE open_to_look(const std::wstring& path, DWORD flags = 0) {
  return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

// Where a file or folder lies: its volume's serial number and its path below the volume's
// root ("\WORK\MORVIK\ABC.TXT"), links resolved, in two forms. No drive letter is needed, so a
// volume that has none (a RAM disk, an image mounted by its own driver, a volume mounted in a
// folder) is told apart by its serial number instead, and no length limit holds. normalised:
// the long names, as Windows gives them for the handle. name: the name the handle has on its
// volume, which Windows gives where it cannot normalise (as Wine cannot for a path past about
// 260 characters, or for the top folder of a host's mount, where it also counts the path from
// another top). Two locations are compared in the form that both have, the normalised first.
struct Location {
  DWORD volume = 0;
  std::optional<std::wstring> normalised;
  std::optional<std::wstring> name;
};

std::optional<std::wstring> normalised_path(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size = GetFinalPathNameByHandleW(handle, path.data(),
                                                 static_cast<DWORD>(path.size()),
                                                 FILE_NAME_NORMALIZED | VOLUME_NAME_NONE);
    if (size == 0) return std::nullopt;
    if (size < path.size()) {
      path.resize(size);
      return path;
    }
    path.resize(size + 1);
  }
}

std::optional<std::wstring> name_on_volume(HANDLE handle) {
  // Room for the longest path Windows has (32,767 characters) after the length field.
  std::vector<DWORD> buffer((sizeof(FILE_NAME_INFO) + 32768 * sizeof(wchar_t)) / sizeof(DWORD));
  if (!GetFileInformationByHandleEx(handle, FileNameInfo, buffer.data(),
                                    static_cast<DWORD>(buffer.size() * sizeof(DWORD)))) {
    return std::nullopt;
  }
  const auto* info = reinterpret_cast<const FILE_NAME_INFO*>(buffer.data());
  return std::wstring(info->FileName, info->FileNameLength / sizeof(wchar_t));
}

Location location_of(HANDLE handle, DWORD volume) {
  return {volume, normalised_path(handle), name_on_volume(handle)};
}

// The last component of a handle's path on its volume.
std::optional<std::wstring> last_name(HANDLE handle) {
  std::optional<std::wstring> path = normalised_path(handle);
  if (!path) path = name_on_volume(handle);
  if (!path) return std::nullopt;
  const std::size_t last = path->find_last_of(L'\\');
  return last == std::wstring::npos ? *path : path->substr(last + 1);
}

// Which file a handle is on, as its volume can tell it (win32::file_key).
std::optional<win32::FileKey> key_of(HANDLE handle, const BY_HANDLE_FILE_INFORMATION& info) {
  std::optional<win32::ExtendedFileId> extended;
  FILE_ID_INFO id{};
  if (GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) {
    extended.emplace();
    extended->volume = id.VolumeSerialNumber;
    std::copy(std::begin(id.FileId.Identifier), std::end(id.FileId.Identifier),
              extended->id.begin());
  }
  const win32::FileIndex index{info.dwVolumeSerialNumber,
                               (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
  return win32::file_key(extended, index);
}

bool same_text(const wchar_t* a, std::size_t a_size, const wchar_t* b, std::size_t b_size) {
  return CompareStringOrdinal(a, static_cast<int>(a_size), b, static_cast<int>(b_size), TRUE) ==
         CSTR_EQUAL;
}

bool same_text(const std::wstring& a, const std::wstring& b) {
  return same_text(a.c_str(), a.size(), b.c_str(), b.size());
}

// Whether two locations are one place, compared in the form both have.
bool same_place(const Location& a, const Location& b) {
  if (a.volume != b.volume) return false;
  if (a.normalised && b.normalised) return same_text(*a.normalised, *b.normalised);
  if (a.name && b.name) return same_text(*a.name, *b.name);
  return false;
}

// What a folder tells of itself for the name lookup. folds_case: whether it is known to fold
// the case of its names: it says so, or it lies on a FAT volume, which holds no two names
// differing only by case; a folder made case-sensitive (by fsutil's setCaseSensitiveInfo, or
// from WSL) does not, and one on a volume that cannot say (an older Windows, a network share,
// Wine over the host's files) may not. changed: its last write time, which moves with every
// name made, removed or renamed in it; nullopt when it cannot be had.
struct FolderState {
  bool folds_case = false;
  std::optional<LONGLONG> changed;
};

FolderState folder_state(const std::wstring& folder) {
  constexpr ULONG case_sensitive_dir = 0x1;  // FILE_CS_FLAG_CASE_SENSITIVE_DIR
  FolderState state;
  Handle handle(CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle.valid()) return state;
  FILE_BASIC_INFO basic{};
  if (GetFileInformationByHandleEx(handle.get(), FileBasicInfo, &basic, sizeof basic)) {
    state.changed = basic.LastWriteTime.QuadPart;
  }
  FILE_CASE_SENSITIVE_INFO info{};
  wchar_t system[MAX_PATH + 1] = {};
  if (GetFileInformationByHandleEx(handle.get(), FileCaseSensitiveInfo, &info, sizeof info)) {
    state.folds_case = (info.Flags & case_sensitive_dir) == 0;
  } else if (GetVolumeInformationByHandleW(handle.get(), nullptr, 0, nullptr, nullptr, nullptr,
                                           system, MAX_PATH + 1)) {
    state.folds_case = win32::always_folds_case(system);
  }
  return state;
}

// The long names a folder holds; nullopt when it cannot be listed.
std::optional<std::vector<std::wstring>> folder_names(const std::wstring& folder) {
  const std::wstring pattern = folder.back() == L'\\' ? folder + L"*" : folder + L"\\*";
  WIN32_FIND_DATAW data{};
  HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return std::vector<std::wstring>{};
    return std::nullopt;
  }
  std::vector<std::wstring> names;
  do {
    const std::wstring name = data.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(search, &data));
  FindClose(search);
  return names;
}

// A path that Windows takes as it stands, at any length: "\\?\C:\WORK", "\\?\UNC\server\share".
std::wstring long_path(const std::wstring& folder) {
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size =
        GetFullPathNameW(folder.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (size == 0) return {};
    if (size < full.size()) {
      full.resize(size);
      break;
    }
    full.resize(size);
  }
  if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\")) return full;
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// What the folder holds under a name, as its directory entry says: the entry's own (long)
// name, which differs from the name asked for when that is only the entry's short name, its
// attributes and its reparse tag. nullopt, with the error, when there is none or it cannot
// be looked at.
struct Entry {
  std::wstring name;
  DWORD attributes = 0;
  DWORD reparse_tag = 0;
};

std::optional<Entry> directory_entry(const std::wstring& path, const std::wstring& name,
                                     DWORD& error) {
  // The characters that a search would take as wildcards make no name a file can have.
  if (name.find_first_of(L"*?<>\"") != std::wstring::npos) {
    error = ERROR_INVALID_NAME;
    return std::nullopt;
  }
  WIN32_FIND_DATAW data{};
  HANDLE search =
      FindFirstFileExW(path.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (search != INVALID_HANDLE_VALUE) {
    FindClose(search);
    const bool reparse = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    return Entry{data.cFileName, data.dwFileAttributes, reparse ? data.dwReserved0 : 0};
  }
  error = GetLastError();
  if (error != ERROR_ACCESS_DENIED) return std::nullopt;
  // A folder that may be searched but not listed: the entry itself, opened without following
  // it, tells the same.
  Handle entry(open_to_look(path, FILE_FLAG_OPEN_REPARSE_POINT));
  FILE_ATTRIBUTE_TAG_INFO tag{};
  std::optional<std::wstring> own_name;
  if (!entry.valid() ||
      !GetFileInformationByHandleEx(entry.get(), FileAttributeTagInfo, &tag, sizeof tag) ||
      !(own_name = last_name(entry.get()))) {
    error = GetLastError();
    return std::nullopt;
  }
  return Entry{std::move(*own_name), tag.FileAttributes, tag.ReparseTag};
}

// What an opened file is (at the end of this file).
FsOpenResult opened_file(int handle, FsOpenResult::Stage stage,
                         const BY_HANDLE_FILE_INFORMATION& info,
                         const std::optional<FileIdentity>& identity);

// The byte-range lock that every open holds, over the whole of any file length.
constexpr DWORD whole_low = MAXDWORD;
constexpr DWORD whole_high = MAXDWORD;

class WindowsFileSystem : public FileSystem {
 public:
  explicit WindowsFileSystem(const std::wstring& root_folder) : root_path_(long_path(root_folder)) {
    if (root_path_.empty()) return;
    Handle root(open_to_look(root_path_));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!root.valid() || !GetFileInformationByHandle(root.get(), &info)) return;
    Location where = location_of(root.get(), info.dwVolumeSerialNumber);
    if (where.normalised || where.name) root_ = std::move(where);
  }

  FsOpenResult open_input(const std::string& full_path,
                          std::span<const FileIdentity> held) override {
    return open(full_path, false, held);
  }
  FsOpenResult open_output(const std::string& full_path,
                           std::span<const FileIdentity> held) override {
    return open(full_path, true, held);
  }
  // Found as open_input finds the file: its walk reads the identity from a handle with the right
  // to read attributes only, which meets no share mode or lock.
  std::optional<FileIdentity> identity(const std::string& full_path) override {
    auto components = windows_components(full_path);
    if (!components || !root_) return std::nullopt;
    Found found = find(*components);
    if (found.failure != FsFailure::none || !found.exists) return std::nullopt;
    return found.walked.identity;
  }

  FsIoResult read(int handle, std::span<std::byte> buffer) override {
    HANDLE file = lookup(handle).file;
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

  // Through the handle's second handle for asynchronous reads where it has one, so that the
  // reads of several threads are under way at once.
  FsIoResult read_at(int handle, std::uint64_t offset, std::span<std::byte> buffer) override {
    const OpenFile open = lookup(handle);
    if (open.file == nullptr) return {0, FsFailure::other};
    if (open.reader != nullptr) {
      if (std::optional<FsIoResult> read = win32::read_at_async(open.reader, offset, buffer)) {
        return *read;
      }
    }
    return win32::read_at_sync(open.file, offset, buffer);
  }

  FsIoResult write(int handle, std::span<const std::byte> bytes) override {
    HANDLE file = lookup(handle).file;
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
    HANDLE file = lookup(handle).file;
    if (file == nullptr) return FsFailure::other;
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN) || !SetEndOfFile(file)) {
      return io_failure(GetLastError());
    }
    return FsFailure::none;
  }

  FsFailure cut_back(int handle, std::uint64_t length) override {
    HANDLE file = lookup(handle).file;
    if (file == nullptr || length > static_cast<std::uint64_t>(LLONG_MAX)) return FsFailure::other;
    LARGE_INTEGER position{};
    position.QuadPart = static_cast<LONGLONG>(length);
    if (!SetFilePointerEx(file, position, nullptr, FILE_BEGIN) || !SetEndOfFile(file)) {
      return io_failure(GetLastError());
    }
    return FsFailure::none;
  }

  FsFailure seek(int handle, std::uint64_t offset) override {
    HANDLE file = lookup(handle).file;
    if (file == nullptr || offset > static_cast<std::uint64_t>(LLONG_MAX)) return FsFailure::other;
    if (GetFileType(file) != FILE_TYPE_DISK) return FsFailure::not_seekable;
    LARGE_INTEGER position{};
    position.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(file, position, nullptr, FILE_BEGIN)) return io_failure(GetLastError());
    return FsFailure::none;
  }

  FsFailure close(int handle) override {
    const OpenFile open = lookup(handle);
    HANDLE file = open.file;
    if (file == nullptr) return FsFailure::other;
    handles_[static_cast<std::size_t>(handle)] = {};
    if (open.reader != nullptr) CloseHandle(open.reader);
    // Unlocked first: Windows frees the locks of a closed handle only some time later.
    OVERLAPPED start{};
    UnlockFileEx(file, 0, whole_low, whole_high, &start);
    if (!CloseHandle(file)) return io_failure(GetLastError());
    return FsFailure::none;
  }

 private:
  // What a full path leads to: the path of the existing file and which file it is, or the path
  // where a missing last component would be created.
  // Which file the walk found: its identity where the volume tells one, and where it lies,
  // which tells the file opened afterwards where there is no identity.
  struct Walked {
    std::optional<FileIdentity> identity;
    Location where;
  };
  struct Found {
    std::wstring path;
    bool exists = false;
    Walked walked;
    FsFailure failure = FsFailure::none;
    // For a missing file: the folder it would be made in, and that folder's last write time
    // when its names were listed (lookup_entry).
    std::wstring folder;
    std::optional<LONGLONG> listed;
  };
  static Found refused(FsFailure failure) {
    Found found;
    found.failure = failure;
    return found;
  }

  // Whether path lies in folder or is folder itself.
  static bool below(const std::wstring& path, const std::wstring& folder) {
    if (same_text(path, folder)) return true;
    // The root of a volume ("\") ends in its separator already.
    const bool separated = !folder.empty() && folder.back() == L'\\';
    if (path.size() <= folder.size() || (!separated && path[folder.size()] != L'\\')) {
      return false;
    }
    return same_text(path.c_str(), folder.size(), folder.c_str(), folder.size());
  }

  // The identity of a file as this file system tells it: the volume's key of the file, each
  // key numbered once (a key of 128-bit id and 64-bit serial needs more than FileIdentity's
  // two numbers); nullopt where the volume tells no key.
  std::optional<FileIdentity> identity_of(HANDLE handle, const BY_HANDLE_FILE_INFORMATION& info) {
    const std::optional<win32::FileKey> key = key_of(handle, info);
    if (!key) return std::nullopt;
    auto [it, added] = keys_.emplace(*key, keys_.size() + 1);
    return FileIdentity{key->volume, it->second};
  }

  // The name a component stands for in a folder, by its directory entry: the entry spelled
  // exactly so, else, in a folder that folds case, the entry Windows found for it. A folder
  // with case-sensitive names, or one that cannot say, is listed and the name chosen as
  // win32::matching_name chooses, so that ACME finds acme.txt there too. nullopt, with the
  // error, where there is none.
  // listed: the folder's last write time when its names were listed or found current, for
  // note_created.
  std::optional<Entry> lookup_entry(const std::wstring& folder, const std::wstring& name,
                                    DWORD& error, std::optional<LONGLONG>& listed) {
    std::optional<Entry> entry = directory_entry(join(folder, name), name, error);
    if (entry && entry->name == name) return entry;
    // What the search found, as it stands: an entry whose name differs by more than case was
    // found by its short name, which names nothing.
    auto as_searched = [&]() -> std::optional<Entry> {
      if (entry && !same_text(entry->name, name)) {
        error = ERROR_FILE_NOT_FOUND;
        return std::nullopt;
      }
      return entry;
    };
    const bool searched = entry || error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES;
    if (!searched) return as_searched();
    const FolderState state = folder_state(folder);
    if (state.folds_case) return as_searched();
    // The search itself folding case to a name the kept names lack, or a kept name that is
    // gone, tells that they are out of date although the folder's time did not move (as a
    // coarse time may not): the folder is listed again, once.
    const bool searched_alike = entry && same_text(entry->name, name);
    for (bool again = false;; again = true) {
      const std::vector<std::wstring>* names = folder_index(folder, state.changed, again);
      // A folder that may be searched but not listed keeps what the search found.
      if (names == nullptr) return as_searched();
      listed = state.changed;
      const std::optional<std::wstring> chosen = win32::matching_name(name, *names);
      if (!chosen) {
        if (searched_alike && !again) continue;
        error = ERROR_FILE_NOT_FOUND;
        return std::nullopt;
      }
      std::optional<Entry> found = directory_entry(join(folder, *chosen), *chosen, error);
      if (found && found->name == *chosen) return found;
      // Any other answer but a failure to look is the name gone.
      const bool gone = found || error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES;
      if (gone && !again) continue;
      if (gone) error = ERROR_FILE_NOT_FOUND;
      return std::nullopt;
    }
  }

  // The names of a folder, listed once and kept while its last write time stays the one they
  // were listed at (read before the listing, so a name made meanwhile moves it on); a file this
  // file system creates is added to them (note_created), so converting a long list of new
  // result files lists their folder once instead of once per file. nullptr when the folder
  // cannot be listed.
  struct FolderIndex {
    std::optional<LONGLONG> changed;  // nullopt: never current, listed again at the next look
    std::vector<std::wstring> names;
  };
  // again: listed anew in any case.
  const std::vector<std::wstring>* folder_index(const std::wstring& folder,
                                                const std::optional<LONGLONG>& changed,
                                                bool again) {
    auto it = indexes_.find(folder);
    if (!again && it != indexes_.end() && changed && it->second.changed == changed) {
      return &it->second.names;
    }
    std::optional<std::vector<std::wstring>> names = folder_names(folder);
    if (!names) {
      if (it != indexes_.end()) indexes_.erase(it);
      return nullptr;
    }
    FolderIndex& index = indexes_[folder];
    index.changed = changed;
    index.names = std::move(*names);
    return &index.names;
  }

  // After name was created in folder: its index, if it was current when it was looked in just
  // before (listed_before), gets the name and the folder's new last write time.
  void note_created(const std::wstring& folder, const std::optional<LONGLONG>& listed_before,
                    const std::wstring& name) {
    if (!listed_before) return;
    auto it = indexes_.find(folder);
    if (it == indexes_.end()) return;
    if (it->second.changed != listed_before) {
      indexes_.erase(it);
      return;
    }
    it->second.names.push_back(name);
    it->second.changed = folder_state(folder).changed;
  }

  bool inside_root(const Location& where) const {
    if (where.volume != root_->volume) return false;
    if (where.normalised && root_->normalised) return below(*where.normalised, *root_->normalised);
    if (where.name && root_->name) return below(*where.name, *root_->name);
    return false;
  }

  static std::wstring join(const std::wstring& folder, const std::wstring& name) {
    return folder.back() == L'\\' ? folder + name : folder + L"\\" + name;
  }

  // Looks at each component in turn, by its directory entry and by where it leads. A name that
  // is only another entry's short name names nothing: a list item of up to 8 characters may
  // well be "PRICES~1", and must not reach "Prices data.csv". Every component is followed to
  // where it leads and must lie inside the root there: a link (a name surrogate) whose target
  // is missing or lies outside is refused, and so is a name that Windows does not show as a
  // link but that leads outside all the same (Wine's view of a symbolic link of the host).
  // Every other reparse point, such as a cloud or deduplicated file, is the file it is. "."
  // stays and ".." goes back in the folders walked so far (the \\?\ form of the paths has
  // Windows take both as plain names): above the root is refused like a link leading out.
  Found find(const std::vector<std::wstring>& components) {
    std::vector<std::wstring> folders{root_path_};
    for (std::size_t i = 0; i < components.size(); ++i) {
      const std::wstring& name = components[i];
      const bool last = i + 1 == components.size();
      if (name == L"." || name == L"..") {
        if (name == L"..") {
          if (folders.size() == 1) return refused(FsFailure::access_denied);
          folders.pop_back();
        }
        if (last) break;
        continue;
      }
      DWORD error = 0;
      std::optional<LONGLONG> listed;
      const std::optional<Entry> entry = lookup_entry(folders.back(), name, error, listed);
      if (!entry) {
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_NO_MORE_FILES) {
          return refused(open_failure(error, last));
        }
        // A missing output file is made with the spelling of the full path.
        if (last) {
          return {join(folders.back(), name), false, {}, FsFailure::none, folders.back(), listed};
        }
        return refused(FsFailure::path_not_found);
      }
      std::wstring next = join(folders.back(), entry->name);

      Handle target(open_to_look(next));
      if (!target.valid()) {
        if (win32::is_link(entry->attributes, entry->reparse_tag)) {
          return refused(FsFailure::access_denied);
        }
        return refused(open_failure(GetLastError(), last));
      }
      BY_HANDLE_FILE_INFORMATION info{};
      if (!GetFileInformationByHandle(target.get(), &info)) {
        return refused(open_failure(GetLastError(), last));
      }
      Location where = location_of(target.get(), info.dwVolumeSerialNumber);
      if (!inside_root(where)) return refused(FsFailure::access_denied);
      const bool folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      if (last) {
        if (folder) return refused(FsFailure::access_denied);
        Found found;
        found.path = std::move(next);
        found.exists = true;
        found.walked = {identity_of(target.get(), info), std::move(where)};
        return found;
      }
      if (!folder) return refused(FsFailure::path_not_found);
      folders.push_back(std::move(next));
    }
    return refused(FsFailure::access_denied);  // a folder (the root, ".", "..") is no file
  }

  FsOpenResult open(const std::string& full_path, bool output, std::span<const FileIdentity> held) {
    using Stage = FsOpenResult::Stage;
    auto components = windows_components(full_path);
    if (!components) return {-1, FsFailure::path_not_found, Stage::open_existing};
    if (!root_) return {-1, FsFailure::other, Stage::open_existing};
    Found found = find(*components);
    if (found.failure != FsFailure::none) return {-1, found.failure, Stage::open_existing};
    if (found.exists) {
      // The walk has just asked the file which it is: one the caller holds is refused before it
      // is opened for use, where the caller's own share mode and lock would refuse it.
      // A file without an identity is never taken for another: the caller's full paths tell it.
      if (found.walked.identity &&
          std::find(held.begin(), held.end(), *found.walked.identity) != held.end()) {
        return {-1, FsFailure::held_here, Stage::open_existing};
      }
      return opened(found.path, found.walked, output, Stage::open_existing);
    }
    if (!output) return {-1, FsFailure::file_not_found, Stage::open_existing};

    // A missing output file is created with the spelling of the full path, and the handle that
    // creates it is the one that writes it: a file closed and opened again could be taken in
    // between by another program (a virus scanner, an indexer) opening it denying writes.
    // Creating never opens what is there: a name that another file holds as its short name, or
    // a link whose target is missing, fails here (ERROR_FILE_EXISTS) and is refused.
    Handle created(CreateFileW(found.path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!created.valid()) return {-1, open_failure(GetLastError(), true), Stage::create};
    note_created(found.folder, found.listed, components->back());
    return checked(std::move(created), std::nullopt, true, Stage::open_created);
  }

  // Opens the file found for use. The file opened must be the one the walk found (by its
  // identity, else by where it lies): a name changed in between, to a link leading out for
  // one, is refused.
  FsOpenResult opened(const std::wstring& path, const Walked& expected, bool output,
                      FsOpenResult::Stage stage) {
    Handle file(CreateFileW(path.c_str(), output ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return {-1, open_failure(GetLastError(), true), stage};
    return checked(std::move(file), expected, output, stage);
  }

  // Checks an opened file (which file it is, when that is known, and its attributes) and takes
  // its lock without waiting: shared for input, exclusive for output.
  FsOpenResult checked(Handle file, const std::optional<Walked>& expected, bool output,
                       FsOpenResult::Stage stage) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info)) {
      return {-1, io_failure(GetLastError()), stage};
    }
    const std::optional<FileIdentity> identity = identity_of(file.get(), info);
    if (expected) {
      const bool same =
          expected->identity
              ? identity == expected->identity
              : same_place(location_of(file.get(), info.dwVolumeSerialNumber), expected->where);
      if (!same) return {-1, FsFailure::access_denied, stage};
    }
    // A read-only file is refused for output here too, not only by Windows: Wine run by the
    // superuser lets it be written.
    DWORD refused_attributes = FILE_ATTRIBUTE_DIRECTORY;
    if (output) refused_attributes |= FILE_ATTRIBUTE_READONLY;
    if ((info.dwFileAttributes & refused_attributes) != 0) {
      return {-1, FsFailure::access_denied, stage};
    }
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
    // An input file gets its second handle for reads at offsets (win32/offset_reads.h).
    HANDLE reader = output ? INVALID_HANDLE_VALUE : win32::reopen_for_offset_reads(file.get());
    if (reader == INVALID_HANDLE_VALUE) reader = nullptr;
    return opened_file(store({file.release(), reader}), stage, info, identity);
  }

  // An open handle: the file, and for input its second handle for reads at offsets (nullptr
  // where there is none). file is nullptr in a free slot.
  struct OpenFile {
    HANDLE file = nullptr;
    HANDLE reader = nullptr;
  };

  int store(OpenFile open) {
    auto free_slot = std::find_if(handles_.begin(), handles_.end(),
                                  [](const OpenFile& slot) { return slot.file == nullptr; });
    if (free_slot != handles_.end()) {
      *free_slot = open;
      return static_cast<int>(free_slot - handles_.begin());
    }
    handles_.push_back(open);
    return static_cast<int>(handles_.size() - 1);
  }

  OpenFile lookup(int handle) const {
    if (handle < 0 || static_cast<std::size_t>(handle) >= handles_.size()) return {};
    return handles_[static_cast<std::size_t>(handle)];
  }

  std::wstring root_path_;         // the root as a \\?\ path, the start of every path opened
  std::optional<Location> root_;   // where it lies; nullopt when that could not be had
  std::vector<OpenFile> handles_;  // indexed by the int handle
  std::map<win32::FileKey, std::uint64_t> keys_;  // the number of each file key met
  std::map<std::wstring, FolderIndex> indexes_;   // by the folder's path as walked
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

// Every file this file system opens is a disk file.
FsOpenResult opened_file(int handle, FsOpenResult::Stage stage,
                         const BY_HANDLE_FILE_INFORMATION& info,
                         const std::optional<FileIdentity>& identity) {
  FsOpenResult result{handle, FsFailure::none, stage};
  result.kind = FsKind::regular_file;
  result.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  result.identity = identity;
  return result;
}

}  // namespace

std::unique_ptr<FileSystem> make_host_file_system_at(const std::wstring& root_folder) {
  return std::make_unique<WindowsFileSystem>(root_folder);
}

std::unique_ptr<FileSystem> make_host_file_system_here() {
  return make_host_file_system_at(current_directory());
}

}  // namespace morvik
