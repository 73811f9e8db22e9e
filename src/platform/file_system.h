// The thin layer over the operating system's files. The channels speak only to this
// interface, so their rules are tested on an in-memory file system with injected faults, and
// the real one maps the tool's full paths onto the folder it was started in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace morvik {

// What the operating system reported, in the classes the channels tell apart.
enum class FsFailure {
  none,
  file_not_found,
  path_not_found,  // a folder of the path is missing, or is no folder
  too_many_files,  // no free file handle
  lock_violation,  // another program holds the file
  access_denied,   // read-only, a folder in place of a file, a protected file
  directory_full,  // no directory entry can be made
  no_space,        // the disk is full
  interrupted,     // a wait for a pipe or terminal was ended by the wake-up; try again
  not_seekable,    // a pipe or terminal has no file position
  held_here,       // the file opened is one of those the caller said it holds already
  other,
};

// What an opened handle leads to, as the file system saw it while opening it.
enum class FsKind {
  unknown,           // not told: DeviceControl is asked
  regular_file,      // a file of fixed bytes, which can be read at any offset
  character_device,  // a terminal, /dev/null, a printer port
  other,             // a pipe, a socket
};

// A file as the system tells files apart (on Linux its device and inode): two names of one
// file, a hard link or a symbolic link beside its target, have the same identity.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  bool operator==(const FileIdentity&) const = default;
};

struct FsOpenResult {
  // Where an output open failed: at opening the existing file, at creating the missing one,
  // or at opening the file just created.
  enum class Stage { open_existing, create, open_created };
  int handle = -1;
  FsFailure failure = FsFailure::none;
  Stage stage = Stage::open_existing;
  FsKind kind = FsKind::unknown;
  std::uint64_t size = 0;                  // a regular file's length at the open
  std::optional<FileIdentity> identity{};  // a regular file's, as the open saw it
};

struct FsIoResult {
  std::size_t bytes = 0;
  FsFailure failure = FsFailure::none;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // full_path is the tool's full path ("C:\MORVIK\ABC.TXT"). Input: the existing file for
  // reading only, shared with other readers. Output: the existing file for writing only, not
  // emptied, held exclusively; a missing file is created first. Neither waits for a lock.
  // held: files the caller has open already. A regular file that is one of them is closed
  // again before any lock is taken or anything is changed, and the open fails with held_here
  // (what the open itself looks at tells its identity, so no lookup of its own is made).
  virtual FsOpenResult open_input(const std::string& full_path,
                                  std::span<const FileIdentity> held = {}) = 0;
  virtual FsOpenResult open_output(const std::string& full_path,
                                   std::span<const FileIdentity> held = {}) = 0;

  // Reads up to buffer.size() bytes; 0 bytes and no failure is the physical end. A read that
  // must wait for data (a pipe, a terminal) may end with 0 bytes and interrupted instead.
  virtual FsIoResult read(int handle, std::span<std::byte> buffer) = 0;
  // Reads up to buffer.size() bytes of a regular file from a byte offset, apart from the read
  // position (which may move on some systems); 0 bytes and no failure past the end. Several
  // threads may call it at once on one handle while no other call is made on that handle.
  virtual FsIoResult read_at(int handle, std::uint64_t offset, std::span<std::byte> buffer) = 0;
  // Writes the bytes; fewer bytes than asked and no_space when the disk is full. A write that
  // must wait for room may end with the bytes written so far and interrupted.
  virtual FsIoResult write(int handle, std::span<const std::byte> bytes) = 0;
  // Cuts the file to zero length (nothing to do for a pipe or a terminal).
  virtual FsFailure truncate(int handle) = 0;
  // Cuts a regular output file back to its first length bytes, after a write that failed;
  // where the next write would go is not said.
  virtual FsFailure cut_back(int handle, std::uint64_t length) = 0;
  // Moves the read position of an input handle to a byte offset from the start;
  // not_seekable, and nothing moved, for a pipe or a terminal.
  virtual FsFailure seek(int handle, std::uint64_t offset) = 0;
  virtual FsFailure close(int handle) = 0;
  // The identity of the disk file that a full path leads to, found as open_input finds it but
  // without opening it for use (no lock is met or taken); nullopt when the path leads to no
  // existing disk file (a folder, a pipe, a device) or the system cannot tell. Asked only when
  // an open failed before it could tell whether the file was one already held.
  virtual std::optional<FileIdentity> identity(const std::string& full_path) = 0;
  // Whether a handle is a character device, and its raw mode, are asked of DeviceControl
  // (platform/device_control.h).
};

}  // namespace morvik
