// A file system held in memory, for tests of the code above FileSystem: files are kept by
// their full path, faults of the host can be injected, and every read and write call is
// recorded with its size so that a test can count what a pass costs.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/device_control.h"
#include "platform/file_system.h"

namespace morvik {

// It also answers the device questions of its own handles (DeviceControl).
class MemoryFileSystem : public FileSystem, public DeviceControl {
 public:
  using Stage = FsOpenResult::Stage;

  // ---- Files. A path is the full path text exactly as given ("C:\A" and "C:/A" are two
  // files). There are no folders: a missing folder is a fault injected with fail_open.

  // Creates the file or replaces its contents.
  void set_file(const std::string& path, std::string contents);
  bool exists(const std::string& path) const;
  // The contents of an existing file; throws std::out_of_range for a missing one.
  const std::string& contents(const std::string& path) const;
  void remove(const std::string& path);
  // name is another name of the file target (a hard link, or a symbolic link to it): opening
  // name opens target, with target's faults and locks, and both have one identity.
  void add_link(const std::string& name, const std::string& target);

  // ---- Faults.

  // Opening path fails with failure. For open_input the stage is not looked at. For
  // open_output, open_existing fails at once whether the file exists or not; create and
  // open_created are met only when the file is missing, and open_created leaves the newly
  // created, empty file behind (as the host does).
  void fail_open(const std::string& path, FsFailure failure, Stage stage = Stage::open_existing);
  // Another program holds path: every open of it reports lock_violation.
  void hold_by_other_program(const std::string& path);
  // At most count handles open at once; one more open reports too_many_files.
  void set_handle_limit(std::size_t count);
  // All files together hold at most bytes bytes (a full disk): a write that would pass it
  // stores what fits and reports no_space.
  void set_capacity(std::size_t bytes);
  // Calls on handles of path fail with failure (nothing moves), once after_calls calls of
  // that kind on path have succeeded, counted over every handle of path.
  void fail_read(const std::string& path, FsFailure failure, std::size_t after_calls = 0);
  void fail_write(const std::string& path, FsFailure failure, std::size_t after_calls = 0);
  void fail_truncate(const std::string& path, FsFailure failure);
  // The handle is closed all the same; only the result is the failure.
  void fail_close(const std::string& path, FsFailure failure);
  // path is a character device (created empty when missing); set_raw on it fails when
  // raw_fails. Reads and writes go through its contents like a file's.
  void make_character_device(const std::string& path, bool raw_fails = false);
  // Whether set_raw succeeded on a handle of the device path.
  bool is_raw(const std::string& path) const;
  // path is a pipe: its handles cannot seek (not_seekable).
  void make_pipe(const std::string& path);
  // Opens of path tell this length, whatever it holds (as files of /proc tell 0, or a network
  // file system a length it had before).
  void report_size(const std::string& path, std::uint64_t size);
  // Each read of path gives at most bytes bytes (as /proc gives a page at a time).
  void limit_reads(const std::string& path, std::size_t bytes);
  // A wait ended by the wake-up: the read call on path after after_calls reads of it reports
  // interrupted with nothing read, once; the write call after after_calls writes stores at
  // most stored bytes and reports interrupted, once. on_interrupt, if given, runs first (to
  // set the keyboard event that woke the wait).
  void interrupt_read(const std::string& path, std::size_t after_calls,
                      std::function<void()> on_interrupt = {});
  void interrupt_write(const std::string& path, std::size_t after_calls, std::size_t stored,
                       std::function<void()> on_interrupt = {});

  // ---- What was called.

  struct Call {
    std::string path;
    std::size_t size;  // bytes asked for by a read, bytes given to a write
  };
  const std::vector<Call>& reads() const { return reads_; }
  const std::vector<Call>& writes() const { return writes_; }
  // The sizes of the read or write calls on one path, in order.
  std::vector<std::size_t> read_sizes(const std::string& path) const;
  std::vector<std::size_t> write_sizes(const std::string& path) const;
  // Truncate calls on one path.
  std::size_t truncate_count(const std::string& path) const;
  void clear_calls();

  std::size_t open_handle_count() const { return handles_.size(); }
  bool is_open(const std::string& path) const;

  // ---- FileSystem. Locks behave as on the host: handles of one path share it for input,
  // an output handle holds it alone, and a conflict is a lock_violation. Calls on a handle
  // that is not open, a read on an output handle or a write on an input one report other.
  // A file in held is refused with held_here after the faults of the open's stage, before the
  // locks.
  FsOpenResult open_input(const std::string& full_path,
                          std::span<const FileIdentity> held = {}) override;
  FsOpenResult open_output(const std::string& full_path,
                           std::span<const FileIdentity> held = {}) override;
  FsIoResult read(int handle, std::span<std::byte> buffer) override;
  // Counted and failed like read (under a lock, as threads call it at once); a pipe or a
  // device has no offsets (other).
  FsIoResult read_at(int handle, std::uint64_t offset, std::span<std::byte> buffer) override;
  FsIoResult write(int handle, std::span<const std::byte> bytes) override;
  FsFailure truncate(int handle) override;
  FsFailure cut_back(int handle, std::uint64_t length) override;
  FsFailure seek(int handle, std::uint64_t offset) override;
  FsFailure close(int handle) override;
  // Files that exist have one, pipes and devices none.
  std::optional<FileIdentity> identity(const std::string& full_path) override;
  // How often identity was asked.
  std::size_t identity_lookups() const { return identity_lookups_; }

  // ---- DeviceControl, for its own handles: the paths made with make_character_device.
  bool is_character_device(int handle) override;
  bool set_raw(int handle) override;

 private:
  struct File {
    std::string contents;
    bool device = false;
    bool pipe = false;
    bool raw_fails = false;
    bool raw = false;
    std::optional<std::uint64_t> reported_size;
    std::optional<std::size_t> read_limit;
  };
  struct Handle {
    std::string path;
    bool output = false;
    std::size_t position = 0;
  };
  struct OpenFault {
    FsFailure failure;
    Stage stage;
  };
  struct CallFault {
    FsFailure failure = FsFailure::none;
    std::size_t after_calls = 0;
    std::size_t calls = 0;  // succeeded so far
  };

  FsOpenResult open(const std::string& path, bool output, std::span<const FileIdentity> held);
  std::optional<FsFailure> open_fault(const std::string& path, Stage stage) const;
  FsFailure lock_conflict(const std::string& path, bool output) const;
  FsOpenResult add_handle(const std::string& path, bool output, Stage stage,
                          std::span<const FileIdentity> held);
  std::optional<FileIdentity> identity_of_target(const std::string& path) const;
  Handle* find(int handle);
  // The failure of one more call on path, counting it when it succeeds.
  static FsFailure next_call(std::map<std::string, CallFault>& faults, const std::string& path);
  std::size_t stored_bytes() const;

  const std::string& target_of(const std::string& path) const;

  std::map<std::string, File> files_;
  std::map<std::string, std::string> links_;  // name -> target
  std::map<int, Handle> handles_;
  int next_handle_ = 3;
  std::map<std::string, OpenFault> open_faults_;
  std::set<std::string> held_by_other_;
  std::optional<std::size_t> handle_limit_;
  std::optional<std::size_t> capacity_;
  std::map<std::string, CallFault> read_faults_, write_faults_, truncate_faults_, close_faults_;
  struct Interruption {
    std::size_t after_calls = 0;
    std::size_t calls = 0;
    std::size_t stored = 0;
    std::function<void()> on_interrupt;
    bool done = false;
  };
  // Whether this call on path is the interrupted one (counting the call).
  static Interruption* interruption(std::map<std::string, Interruption>& all,
                                    const std::string& path);
  std::map<std::string, Interruption> read_interruptions_, write_interruptions_;
  std::vector<Call> reads_, writes_;
  std::mutex read_at_lock_;
  std::map<std::string, std::size_t> truncates_;
  std::size_t identity_lookups_ = 0;
};

}  // namespace morvik
