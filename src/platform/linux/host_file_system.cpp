#include "platform/linux/host_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/linux/event_fd_waker.h"
#include "platform/path_parts.h"

namespace morvik {

namespace {

// Symbolic links followed in one path before it is refused, as the kernel does.
constexpr int max_links = 40;

char fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string join(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

// errno of a failed open. last: the failing name was the file itself, not a folder on the way.
FsFailure open_failure(int error, bool last) {
  switch (error) {
    case ENOENT: return last ? FsFailure::file_not_found : FsFailure::path_not_found;
    case ENOTDIR: return FsFailure::path_not_found;
    case EMFILE:
    case ENFILE: return FsFailure::too_many_files;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ELOOP:
    case EXDEV:   // a link leading outside the root
    case ENXIO:   // a socket, a pipe without a reader opened for writing, a missing device
    case ENODEV:  // a device node without its device
      return FsFailure::access_denied;
    case ETXTBSY:      // a program being run: held by another program
    case EWOULDBLOCK:  // a lease another program holds
      return FsFailure::lock_violation;
    default: return FsFailure::other;
  }
}

FsFailure create_failure(int error) {
  if (error == ENOSPC || error == EDQUOT) return FsFailure::directory_full;
  return open_failure(error, true);
}

FsFailure io_failure(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EISDIR: return FsFailure::access_denied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return FsFailure::no_space;
    default: return FsFailure::other;
  }
}

// Closes a descriptor on every path out of a scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.release();
    }
    return *this;
  }
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

std::vector<std::string> split_relative(const std::string& path) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : path) {
    if (c == '/') {
      parts.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  parts.push_back(std::move(current));
  return parts;
}

int openat2_beneath(int root, const std::string& path, int flags, mode_t mode) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags);
  how.mode = (flags & O_CREAT) != 0 ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  for (int attempt = 0;; ++attempt) {
    long fd = syscall(SYS_openat2, root, path.c_str(), &how, sizeof how);
    // EAGAIN: a concurrent rename was seen during the lookup; the kernel asks for a retry.
    if (fd < 0 && (errno == EAGAIN || errno == EINTR) && attempt < 16) continue;
    return static_cast<int>(fd);
  }
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The part of an absolute link's target below the root: the components after the first
// folder on the target's way that is the root itself (as "ln -s $PWD/..." makes them). The
// way there is looked up with O_PATH only, nothing outside is opened for use. nullopt when
// the target never passes through the root.
std::optional<std::vector<std::string>> below_root(int root, const std::string& target) {
  struct stat root_stat {};
  if (fstat(root, &root_stat) != 0) return std::nullopt;
  const std::vector<std::string> parts = split_relative(target.substr(1));
  Fd here(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  for (std::size_t i = 0;; ++i) {
    struct stat st {};
    if (here.get() < 0 || fstat(here.get(), &st) != 0) return std::nullopt;
    if (same_file(st, root_stat)) {
      return std::vector<std::string>(parts.begin() + static_cast<std::ptrdiff_t>(i), parts.end());
    }
    if (i == parts.size()) return std::nullopt;
    if (parts[i].empty() || parts[i] == ".") continue;
    here.reset(openat(here.get(), parts[i].c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
}

// The same guarantee without openat2: every component is opened relative to the folder
// before it and never through a link; a link is read and its target walked here, with ".."
// leaving the folder reached so far, so that no step can pass above the root. An absolute
// link is followed when its target passes through the root (below_root), else refused like
// the kernel refuses it. Returns -1 with errno on failure.
int walk_beneath(int root, const std::string& path, int flags, mode_t mode) {
  std::vector<Fd> folders;  // the folders below the root, innermost last
  auto current = [&] { return folders.empty() ? root : folders.back().get(); };
  std::deque<std::string> pending;
  for (auto& part : split_relative(path)) pending.push_back(std::move(part));
  int links = 0;
  while (!pending.empty()) {
    std::string name = std::move(pending.front());
    pending.pop_front();
    const bool last = pending.empty();
    if (name.empty() || name == "." || name == "..") {
      if (name == "..") {
        if (folders.empty()) {
          errno = EXDEV;
          return -1;
        }
        folders.pop_back();
      }
      if (last) return openat(current(), ".", flags | O_CLOEXEC, mode);
      continue;
    }
    // O_EXCL never follows a link, so a link there is simply an existing name.
    if (!last || (flags & O_EXCL) == 0) {
      struct stat st {};
      if (fstatat(current(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        if (++links > max_links) {
          errno = ELOOP;
          return -1;
        }
        std::string target(PATH_MAX, '\0');
        ssize_t size = readlinkat(current(), name.c_str(), target.data(), target.size());
        if (size < 0) return -1;
        target.resize(static_cast<std::size_t>(size));
        std::vector<std::string> parts;
        if (!target.empty() && target[0] == '/') {
          auto inside = below_root(root, target);
          if (!inside) {
            errno = EXDEV;
            return -1;
          }
          parts = std::move(*inside);
          folders.clear();  // the walk goes on from the root
        } else if (target.empty()) {
          errno = ENOENT;
          return -1;
        } else {
          parts = split_relative(target);
        }
        pending.insert(pending.begin(), parts.begin(), parts.end());
        continue;
      }
    }
    // O_NOFOLLOW: a link that appears after the check above is refused, not followed.
    if (last) return openat(current(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    int fd = openat(current(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    folders.emplace_back(fd);
  }
  return openat(current(), ".", flags | O_CLOEXEC, mode);
}

bool openat2_works(int root) {
  int fd = openat2_beneath(root, ".", O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  return errno != ENOSYS && errno != EPERM && errno != E2BIG && errno != EINVAL;
}

class LinuxFileSystem : public FileSystem {
 public:
  LinuxFileSystem(int root, BeneathMode mode, const EventFdWaker& wakeup)
      : root_(fcntl(root, F_DUPFD_CLOEXEC, 0)), event_fd_waker_(wakeup) {
    kernel_ = mode == BeneathMode::kernel ||
              (mode == BeneathMode::automatic && root_.get() >= 0 && openat2_works(root_.get()));
  }

  FsOpenResult open_input(const std::string& full_path,
                          std::span<const FileIdentity> held) override {
    return open(full_path, Access::read, held);
  }
  FsOpenResult open_output(const std::string& full_path,
                           std::span<const FileIdentity> held) override {
    return open(full_path, Access::write, held);
  }
  std::optional<FileIdentity> identity(const std::string& full_path) override {
    FsOpenResult found = open(full_path, Access::look, {});
    if (found.failure != FsFailure::none) return std::nullopt;
    Fd file(found.handle);
    struct stat st {};
    if (fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev),
                        static_cast<std::uint64_t>(st.st_ino)};
  }

  // A regular file never waits: its reads and writes are the plain calls, and only their end
  // or their failure looks at the kind of the handle.
  FsIoResult read(int handle, std::span<std::byte> buffer) override {
    bool waited = false;
    for (;;) {
      ssize_t n = ::read(handle, buffer.data(), buffer.size());
      if (n > 0) return {static_cast<std::size_t>(n), FsFailure::none};
      if (n == 0) {
        // A pipe reads as empty also while no writer has come yet: then the end is real
        // only once a wait has seen a writer come (and go).
        if (waited || !is_special(handle)) return {0, FsFailure::none};
      } else if (errno == EINTR) {
        continue;
      } else if (errno != EAGAIN) {
        return {0, io_failure(errno)};
      }
      if (!event_fd_waker_.wait_ready(handle, POLLIN)) return {0, FsFailure::interrupted};
      waited = true;
    }
  }

  FsIoResult read_at(int handle, std::uint64_t offset, std::span<std::byte> buffer) override {
    if (offset > static_cast<std::uint64_t>(LLONG_MAX)) return {0, FsFailure::none};
    for (;;) {
      ssize_t n = ::pread(handle, buffer.data(), buffer.size(), static_cast<off_t>(offset));
      if (n >= 0) return {static_cast<std::size_t>(n), FsFailure::none};
      if (errno != EINTR) return {0, io_failure(errno)};
    }
  }

  FsIoResult write(int handle, std::span<const std::byte> bytes) override {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(handle, bytes.data() + done, bytes.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN) {
          // A pipe or terminal that has no room now.
          if (!event_fd_waker_.wait_ready(handle, POLLOUT)) {
            return {done, FsFailure::interrupted};
          }
          continue;
        }
        return {done, io_failure(errno)};
      }
      if (n == 0) return {done, FsFailure::no_space};
      done += static_cast<std::size_t>(n);
    }
    return {done, FsFailure::none};
  }

  FsFailure truncate(int handle) override {
    for (;;) {
      if (ftruncate(handle, 0) == 0) return FsFailure::none;
      if (errno == EINTR) continue;
      // A pipe or terminal holds nothing to cut.
      return is_special(handle) ? FsFailure::none : io_failure(errno);
    }
  }

  FsFailure cut_back(int handle, std::uint64_t length) override {
    if (length > static_cast<std::uint64_t>(LLONG_MAX)) return FsFailure::other;
    for (;;) {
      if (ftruncate(handle, static_cast<off_t>(length)) == 0) return FsFailure::none;
      if (errno != EINTR) return io_failure(errno);
    }
  }

  FsFailure seek(int handle, std::uint64_t offset) override {
    if (offset > static_cast<std::uint64_t>(LLONG_MAX)) return FsFailure::other;
    if (lseek(handle, static_cast<off_t>(offset), SEEK_SET) < 0) {
      return errno == ESPIPE ? FsFailure::not_seekable : io_failure(errno);
    }
    return FsFailure::none;
  }

  FsFailure close(int handle) override {
    kinds_.erase(handle);
    // The descriptor is gone even when close reports EINTR.
    if (::close(handle) != 0 && errno != EINTR) return io_failure(errno);
    return FsFailure::none;
  }

 private:
  int open_beneath(const std::string& path, int flags, mode_t mode = 0) const {
    if (kernel_) {
      int fd = openat2_beneath(root_.get(), path, flags | O_CLOEXEC, mode);
      // The kernel refuses every absolute link; the walk follows those that lead back inside.
      if (fd >= 0 || errno != EXDEV) return fd;
    }
    return walk_beneath(root_.get(), path, flags, mode);
  }

  // The name in a folder that a component of a full path stands for: the entry spelled
  // exactly like it, else the smallest entry (in byte order) that folds to it; nullopt when
  // there is none. Folders that cannot be listed hold no other spelling.
  // listed: the folder's modification time when its index was read or found up to date.
  struct Entry {
    std::optional<std::string> name;
    FsFailure failure = FsFailure::none;
    std::optional<timespec> listed;
  };
  Entry find_entry(int folder, const std::string& component) {
    // A component is upper-case already, and an upper-case spelling is the smallest of the
    // names that fold alike, so the index's smallest name is the exact one when it exists.
    const FolderIndex* index = folder_index(folder);
    if (index == nullptr) {
      if (errno == EMFILE || errno == ENFILE) return {std::nullopt, FsFailure::too_many_files, {}};
      return {};
    }
    auto it = index->smallest.find(component);
    if (it == index->smallest.end()) return {std::nullopt, FsFailure::none, index->modified};
    return {it->second, FsFailure::none, index->modified};
  }

  // The names of a folder by their folded spelling, each with the smallest name that folds to
  // it. An index is read once and kept while the folder's modification time stays the same; a
  // file this file system creates is added to it, so converting a long list of new result
  // files reads their folder once instead of once per file.
  struct FolderIndex {
    timespec modified{};
    std::unordered_map<std::string, std::string> smallest;
  };
  using FolderKey = std::pair<dev_t, ino_t>;

  static bool same_time(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
  }

  const FolderIndex* folder_index(int folder) {
    struct stat st {};
    if (fstat(folder, &st) != 0) return nullptr;
    FolderIndex& index = indexes_[FolderKey{st.st_dev, st.st_ino}];
    if (same_time(index.modified, st.st_mtim) && !index.smallest.empty()) return &index;

    int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
      ::close(fd);
      return nullptr;
    }
    index.smallest.clear();
    while (const dirent* entry = readdir(dir)) add_name(index, entry->d_name);
    closedir(dir);
    index.modified = st.st_mtim;
    return &index;
  }

  static void add_name(FolderIndex& index, const std::string& name) {
    std::string folded = name;
    for (char& c : folded) c = fold(c);
    auto [it, added] = index.smallest.emplace(std::move(folded), name);
    if (!added && name < it->second) it->second = name;
  }

  // After a file was created in folder: the index, if it was up to date when it was looked in
  // just before (modified_before), gets the name and the folder's new modification time.
  void note_created(int folder, const std::optional<timespec>& modified_before,
                    const std::string& name) {
    if (!modified_before) return;
    struct stat st {};
    if (fstat(folder, &st) != 0) return;
    auto it = indexes_.find(FolderKey{st.st_dev, st.st_ino});
    if (it == indexes_.end()) return;
    FolderIndex& index = it->second;
    if (!same_time(index.modified, *modified_before)) {
      indexes_.erase(it);
      return;
    }
    add_name(index, name);
    index.modified = st.st_mtim;
  }

  // The folder that holds the last component: its path below the root as found on disk and
  // a descriptor of it (empty for the root itself).
  struct Folder {
    std::string path;
    Fd fd;
  };
  FsFailure find_folder(const std::vector<std::string>& components, Folder& folder) {
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
      const std::string& component = components[i];
      int here = folder.fd.get() >= 0 ? folder.fd.get() : root_.get();
      std::string path = join(folder.path, component);
      int fd = open_beneath(path, O_PATH | O_DIRECTORY);
      if (fd < 0 && errno == ENOENT) {
        Entry entry = find_entry(here, component);
        if (entry.failure != FsFailure::none) return entry.failure;
        if (!entry.name) return FsFailure::path_not_found;
        path = join(folder.path, *entry.name);
        fd = open_beneath(path, O_PATH | O_DIRECTORY);
      }
      if (fd < 0) return open_failure(errno, false);
      folder.path = std::move(path);
      folder.fd.reset(fd);
    }
    return FsFailure::none;
  }

  // look: the file is found as for reading, with an O_PATH descriptor (nothing is read, no lock
  // is taken) and nothing is ever created.
  enum class Access { read, write, look };
  FsOpenResult open(const std::string& full_path, Access access,
                    std::span<const FileIdentity> held_already) {
    using Stage = FsOpenResult::Stage;
    const bool output = access == Access::write;
    auto done = [&](int fd, Stage stage) -> FsOpenResult {
      if (access == Access::look) return {fd, FsFailure::none, stage};
      return held(fd, output, stage, held_already);
    };
    auto components = split_full_path(full_path);
    if (!components) return {-1, FsFailure::path_not_found, Stage::open_existing};
    // The root itself is a folder, never a file.
    if (components->empty()) return {-1, FsFailure::access_denied, Stage::open_existing};

    // O_NONBLOCK: opening a pipe never waits for its other end (a pipe without a reader is
    // refused for output), and reading or writing one waits in read() and write() above.
    // Regular files are not affected by it.
    const int flags =
        access == Access::look ? O_PATH : (output ? O_WRONLY : O_RDONLY) | O_NOCTTY | O_NONBLOCK;
    // Mostly every component is spelled as on disk: one open finds the file.
    std::string exact;
    for (const std::string& component : *components) exact = join(exact, component);
    if (int fd = open_beneath(exact, flags); fd >= 0) return done(fd, Stage::open_existing);
    const int exact_error = errno;

    Folder folder;
    if (FsFailure failure = find_folder(*components, folder); failure != FsFailure::none) {
      return {-1, failure, Stage::open_existing};
    }
    const std::string& name = components->back();
    const int here = folder.fd.get() >= 0 ? folder.fd.get() : root_.get();
    // The name in the folder that stands for the last component. Where the folder was found
    // under the spelling of the full path, the exact open above has tried that name already.
    std::string entry_name = name;
    const std::string named_path = join(folder.path, name);
    int fd = -1;
    int error = exact_error;
    if (named_path != exact) {
      fd = open_beneath(named_path, flags);
      error = errno;
    }
    Entry entry;
    if (fd < 0 && error == ENOENT) {
      entry = find_entry(here, name);
      if (entry.failure != FsFailure::none) return {-1, entry.failure, Stage::open_existing};
      if (entry.name && *entry.name != name) {
        entry_name = *entry.name;
        fd = open_beneath(join(folder.path, entry_name), flags);
        error = errno;
      }
    }
    if (fd >= 0) return done(fd, Stage::open_existing);
    if (error != ENOENT || !output) return {-1, open_failure(error, true), Stage::open_existing};

    // A missing output file is created and opened in one call, exclusively, so that nothing
    // else is opened in its place. Where a link stands whose target is missing, the target is
    // created (the link is followed as when it is opened, so only inside the root); otherwise
    // the new file gets the spelling of the full path.
    constexpr int create_flags = O_WRONLY | O_CREAT | O_NOCTTY | O_NONBLOCK;
    auto is_link = [&](const std::string& entry) {
      struct stat entry_stat {};
      return fstatat(here, entry.c_str(), &entry_stat, AT_SYMLINK_NOFOLLOW) == 0 &&
             S_ISLNK(entry_stat.st_mode);
    };
    if (entry_name == name || !is_link(entry_name)) {
      fd = open_beneath(named_path, create_flags | O_EXCL, 0666);
      if (fd >= 0) {
        note_created(here, entry.listed, name);
        return held(fd, output, Stage::open_created, held_already);
      }
      // O_EXCL never follows a link: a link of that name whose target is missing is created
      // through below.
      const int create_error = errno;
      if (create_error != EEXIST || entry_name != name || !is_link(name)) {
        return {-1, create_failure(create_error), Stage::create};
      }
    }
    // The target's folder has a new modification time, so its index is read again.
    fd = open_beneath(join(folder.path, entry_name), create_flags, 0666);
    if (fd < 0) return {-1, create_failure(errno), Stage::create};
    return held(fd, output, Stage::open_created, held_already);
  }

  // Refuses a folder and a file the caller holds already, and takes the locks of an opened
  // regular file, of both kinds other programs take (byte-range locks, which fcntl locks of
  // every owner meet, and flock locks): shared for input, exclusive for output, without
  // waiting. A file system without locks is used unlocked.
  FsOpenResult held(int fd, bool output, FsOpenResult::Stage stage,
                    std::span<const FileIdentity> held_already) {
    Fd file(fd);
    struct stat st {};
    if (fstat(fd, &st) != 0) return {-1, FsFailure::other, stage};
    if (S_ISDIR(st.st_mode)) return {-1, FsFailure::access_denied, stage};
    std::optional<FileIdentity> identity;
    if (S_ISREG(st.st_mode)) {
      identity = FileIdentity{static_cast<std::uint64_t>(st.st_dev),
                              static_cast<std::uint64_t>(st.st_ino)};
      // Before the locks, which the caller's own handle of the file would meet.
      for (const FileIdentity& other : held_already) {
        if (other == *identity) return {-1, FsFailure::held_here, stage};
      }
      struct flock lock {};
      lock.l_type = output ? F_WRLCK : F_RDLCK;
      lock.l_whence = SEEK_SET;
      if (fcntl(fd, F_OFD_SETLK, &lock) != 0 && (errno == EAGAIN || errno == EACCES)) {
        return {-1, FsFailure::lock_violation, stage};
      }
      if (flock(fd, (output ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        return {-1, FsFailure::lock_violation, stage};
      }
    }
    kinds_[fd] = {!S_ISREG(st.st_mode)};
    FsOpenResult result{file.release(), FsFailure::none, stage};
    if (S_ISREG(st.st_mode)) {
      result.kind = FsKind::regular_file;
      result.size = static_cast<std::uint64_t>(st.st_size);
      result.identity = identity;
    } else {
      result.kind = S_ISCHR(st.st_mode) ? FsKind::character_device : FsKind::other;
    }
    return result;
  }

  // What was seen of a handle when it was opened here; a handle from elsewhere is looked at.
  struct Kind {
    bool special = false;  // no regular file: a pipe, a terminal or another device
  };
  Kind kind_of(int handle) const {
    if (auto it = kinds_.find(handle); it != kinds_.end()) return it->second;
    struct stat st {};
    if (fstat(handle, &st) != 0) return {};
    return {!S_ISREG(st.st_mode)};
  }
  bool is_special(int handle) const { return kind_of(handle).special; }

  Fd root_;
  const EventFdWaker& event_fd_waker_;
  bool kernel_ = false;
  std::map<FolderKey, FolderIndex> indexes_;
  std::unordered_map<int, Kind> kinds_;
};

}  // namespace

std::unique_ptr<FileSystem> make_host_file_system(int root_directory_fd, BeneathMode mode,
                                                  const EventFdWaker& wakeup) {
  return std::make_unique<LinuxFileSystem>(root_directory_fd, mode, wakeup);
}

std::unique_ptr<FileSystem> make_host_file_system(int root_directory_fd,
                                                  const EventFdWaker& wakeup) {
  return make_host_file_system(root_directory_fd, BeneathMode::automatic, wakeup);
}

}  // namespace morvik
