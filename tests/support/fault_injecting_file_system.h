// A file system that passes every call to another one and makes one of them fail: the k-th
// call of a kind (the k-th write, the k-th open for output), as a disk or a network share may
// fail it. A test runs its steps once to count the calls of each kind, then once for each
// call with that call failing, and checks what the files hold after each run. An action can
// also run just before a chosen call, to change a file between two steps.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "platform/file_system.h"

namespace morvik::testing {

enum class FsCall {
  open_input,
  open_output,
  read,
  read_at,
  write,
  truncate,
  cut_back,
  seek,
  close,
  identity,
};
inline constexpr std::array all_fs_calls = {
    FsCall::open_input, FsCall::open_output, FsCall::read, FsCall::read_at, FsCall::write,
    FsCall::truncate,   FsCall::cut_back,    FsCall::seek, FsCall::close,   FsCall::identity,
};

inline const char* name_of(FsCall call) {
  switch (call) {
    case FsCall::open_input: return "open_input";
    case FsCall::open_output: return "open_output";
    case FsCall::read: return "read";
    case FsCall::read_at: return "read_at";
    case FsCall::write: return "write";
    case FsCall::truncate: return "truncate";
    case FsCall::cut_back: return "cut_back";
    case FsCall::seek: return "seek";
    case FsCall::close: return "close";
    case FsCall::identity: return "identity";
  }
  return "?";
}

// How the chosen call fails.
struct InjectedFault {
  FsCall call = FsCall::read;
  std::size_t nth = 0;  // 1 for the first call of the kind; 0 for no fault
  // The failure it reports (an I/O error: other). A failed write stores nothing, or with
  // no_space the first half of its bytes (a disk that filled); a failed close closes the
  // handle all the same; a failed identity lookup finds nothing.
  FsFailure failure = FsFailure::other;
};

class FaultInjectingFileSystem : public FileSystem {
 public:
  explicit FaultInjectingFileSystem(FileSystem& inner, InjectedFault fault = {})
      : inner_(inner), fault_(fault) {}

  // Runs action just before the nth call of the kind (counted as the fault is), once.
  void before(FsCall call, std::size_t nth, std::function<void()> action) {
    before_call_ = call;
    before_nth_ = nth;
    action_ = std::move(action);
  }

  std::size_t calls(FsCall call) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return counts_[static_cast<std::size_t>(call)];
  }
  // Whether the chosen call was made (and failed).
  bool fault_met() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return met_;
  }

  FsOpenResult open_input(const std::string& full_path,
                          std::span<const FileIdentity> held) override {
    if (next(FsCall::open_input)) return {-1, fault_.failure};
    return inner_.open_input(full_path, held);
  }
  FsOpenResult open_output(const std::string& full_path,
                           std::span<const FileIdentity> held) override {
    if (next(FsCall::open_output)) return {-1, fault_.failure};
    return inner_.open_output(full_path, held);
  }
  FsIoResult read(int handle, std::span<std::byte> buffer) override {
    if (next(FsCall::read)) return {0, fault_.failure};
    return inner_.read(handle, buffer);
  }
  FsIoResult read_at(int handle, std::uint64_t offset, std::span<std::byte> buffer) override {
    if (next(FsCall::read_at)) return {0, fault_.failure};
    return inner_.read_at(handle, offset, buffer);
  }
  FsIoResult write(int handle, std::span<const std::byte> bytes) override {
    if (!next(FsCall::write)) return inner_.write(handle, bytes);
    if (fault_.failure != FsFailure::no_space) return {0, fault_.failure};
    FsIoResult stored = inner_.write(handle, bytes.first(bytes.size() / 2));
    return {stored.bytes, FsFailure::no_space};
  }
  FsFailure truncate(int handle) override {
    if (next(FsCall::truncate)) return fault_.failure;
    return inner_.truncate(handle);
  }
  FsFailure cut_back(int handle, std::uint64_t length) override {
    if (next(FsCall::cut_back)) return fault_.failure;
    return inner_.cut_back(handle, length);
  }
  FsFailure seek(int handle, std::uint64_t offset) override {
    if (next(FsCall::seek)) return fault_.failure;
    return inner_.seek(handle, offset);
  }
  FsFailure close(int handle) override {
    const bool fail = next(FsCall::close);
    const FsFailure closed = inner_.close(handle);
    return fail ? fault_.failure : closed;
  }
  std::optional<FileIdentity> identity(const std::string& full_path) override {
    if (next(FsCall::identity)) return std::nullopt;
    return inner_.identity(full_path);
  }

 private:
  // Counts one more call of the kind, runs the action set for it, and tells whether it fails.
  bool next(FsCall call) {
    std::function<void()> action;
    bool fail = false;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      const std::size_t nth = ++counts_[static_cast<std::size_t>(call)];
      if (action_ && call == before_call_ && nth == before_nth_) action = std::move(action_);
      fail = fault_.nth != 0 && call == fault_.call && nth == fault_.nth;
      if (fail) met_ = true;
    }
    if (action) action();
    return fail;
  }

  FileSystem& inner_;
  const InjectedFault fault_;
  mutable std::mutex mutex_;  // read_at comes from several threads at once
  std::array<std::size_t, all_fs_calls.size()> counts_{};
  bool met_ = false;
  FsCall before_call_ = FsCall::read;
  std::size_t before_nth_ = 0;
  std::function<void()> action_;
};

}  // namespace morvik::testing
