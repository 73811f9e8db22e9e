#include "platform/win32/forced_end_files.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace morvik {

namespace {

// One open output file. The run's thread alone changes a slot; a forced end reads it from
// another thread while the run's thread is suspended, between any two of its steps.
struct OutputSlot {
  std::atomic<int> handle{-1};  // -1: free
  // Whether the file was cut to zero or written to: until then it holds its old content, which
  // stays as it is.
  std::atomic<bool> new_content{false};
  std::atomic<std::uint64_t> line_end{0};  // where its last whole line ends
  std::uint64_t written = 0;               // the run's thread's own count
};

class FollowedFileSystem;
std::atomic<FollowedFileSystem*> followed{nullptr};

class FollowedFileSystem : public FileSystem {
 public:
  explicit FollowedFileSystem(std::unique_ptr<FileSystem> files) : files_(std::move(files)) {
    followed.store(this);
  }
  ~FollowedFileSystem() override {
    FollowedFileSystem* self = this;
    followed.compare_exchange_strong(self, nullptr);
  }

  FsOpenResult open_input(const std::string& full_path,
                          std::span<const FileIdentity> held) override {
    return files_->open_input(full_path, held);
  }
  FsOpenResult open_output(const std::string& full_path,
                           std::span<const FileIdentity> held) override {
    FsOpenResult result = files_->open_output(full_path, held);
    if (result.handle < 0) return result;
    // More output files open at once than slots (more than the channels allow) go unfollowed.
    for (OutputSlot& slot : slots_) {
      if (slot.handle.load() != -1) continue;
      slot.new_content.store(false);
      slot.line_end.store(0);
      slot.written = 0;
      slot.handle.store(result.handle);
      break;
    }
    return result;
  }
  std::optional<FileIdentity> identity(const std::string& full_path) override {
    return files_->identity(full_path);
  }
  FsIoResult read(int handle, std::span<std::byte> buffer) override {
    return files_->read(handle, buffer);
  }
  FsIoResult read_at(int handle, std::uint64_t offset, std::span<std::byte> buffer) override {
    return files_->read_at(handle, offset, buffer);
  }
  // The bytes that reached the file follow on from those before: output is written from its
  // start on, in order.
  FsIoResult write(int handle, std::span<const std::byte> bytes) override {
    const FsIoResult result = files_->write(handle, bytes);
    OutputSlot* slot = slot_of(handle);
    if (slot == nullptr || result.bytes == 0) return result;
    for (std::size_t i = result.bytes; i-- > 0;) {
      if (bytes[i] == std::byte{'\n'}) {
        slot->line_end.store(slot->written + i + 1);
        break;
      }
    }
    slot->written += result.bytes;
    slot->new_content.store(true);
    return result;
  }
  FsFailure truncate(int handle) override {
    const FsFailure failure = files_->truncate(handle);
    if (OutputSlot* slot = slot_of(handle); slot != nullptr && failure == FsFailure::none) {
      slot->line_end.store(0);
      slot->written = 0;
      slot->new_content.store(true);
    }
    return failure;
  }
  FsFailure cut_back(int handle, std::uint64_t length) override {
    const FsFailure failure = files_->cut_back(handle, length);
    if (OutputSlot* slot = slot_of(handle); slot != nullptr && failure == FsFailure::none) {
      slot->line_end.store(length);
      slot->written = length;
    }
    return failure;
  }
  FsFailure seek(int handle, std::uint64_t offset) override { return files_->seek(handle, offset); }
  // The slot is given up first: a file being closed has had all its bytes.
  FsFailure close(int handle) override {
    if (OutputSlot* slot = slot_of(handle)) slot->handle.store(-1);
    return files_->close(handle);
  }

  void cut_back_all() noexcept {
    for (OutputSlot& slot : slots_) {
      const int handle = slot.handle.load();
      if (handle < 0 || !slot.new_content.load()) continue;
      files_->cut_back(handle, slot.line_end.load());
    }
  }

 private:
  OutputSlot* slot_of(int handle) {
    if (handle < 0) return nullptr;
    for (OutputSlot& slot : slots_) {
      if (slot.handle.load() == handle) return &slot;
    }
    return nullptr;
  }

  std::unique_ptr<FileSystem> files_;
  std::array<OutputSlot, 256> slots_;
};

}  // namespace

std::unique_ptr<FileSystem> followed_for_forced_end(std::unique_ptr<FileSystem> files) {
  return std::make_unique<FollowedFileSystem>(std::move(files));
}

void cut_back_results() noexcept {
  if (FollowedFileSystem* files = followed.load()) files->cut_back_all();
}

}  // namespace morvik
