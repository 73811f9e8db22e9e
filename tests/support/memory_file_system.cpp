#include "support/memory_file_system.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace morvik {

void MemoryFileSystem::set_file(const std::string& path, std::string contents) {
  files_[path].contents = std::move(contents);
}

bool MemoryFileSystem::exists(const std::string& path) const { return files_.count(path) != 0; }

const std::string& MemoryFileSystem::contents(const std::string& path) const {
  auto it = files_.find(path);
  if (it == files_.end()) throw std::out_of_range("no file " + path);
  return it->second.contents;
}

void MemoryFileSystem::remove(const std::string& path) { files_.erase(path); }

void MemoryFileSystem::add_link(const std::string& name, const std::string& target) {
  links_[name] = target;
}

const std::string& MemoryFileSystem::target_of(const std::string& path) const {
  auto it = links_.find(path);
  return it == links_.end() ? path : it->second;
}

std::optional<FileIdentity> MemoryFileSystem::identity(const std::string& full_path) {
  ++identity_lookups_;
  return identity_of_target(target_of(full_path));
}

std::optional<FileIdentity> MemoryFileSystem::identity_of_target(const std::string& path) const {
  auto it = files_.find(path);
  if (it == files_.end() || it->second.device || it->second.pipe) return std::nullopt;
  return FileIdentity{0, std::hash<std::string>{}(path)};
}

void MemoryFileSystem::fail_open(const std::string& path, FsFailure failure, Stage stage) {
  open_faults_[path] = {failure, stage};
}

void MemoryFileSystem::hold_by_other_program(const std::string& path) {
  held_by_other_.insert(path);
}

void MemoryFileSystem::set_handle_limit(std::size_t count) { handle_limit_ = count; }

void MemoryFileSystem::set_capacity(std::size_t bytes) { capacity_ = bytes; }

void MemoryFileSystem::fail_read(const std::string& path, FsFailure failure,
                                 std::size_t after_calls) {
  read_faults_[path] = {failure, after_calls, 0};
}

void MemoryFileSystem::fail_write(const std::string& path, FsFailure failure,
                                  std::size_t after_calls) {
  write_faults_[path] = {failure, after_calls, 0};
}

void MemoryFileSystem::fail_truncate(const std::string& path, FsFailure failure) {
  truncate_faults_[path] = {failure, 0, 0};
}

void MemoryFileSystem::fail_close(const std::string& path, FsFailure failure) {
  close_faults_[path] = {failure, 0, 0};
}

void MemoryFileSystem::make_character_device(const std::string& path, bool raw_fails) {
  File& file = files_[path];
  file.device = true;
  file.raw_fails = raw_fails;
}

void MemoryFileSystem::make_pipe(const std::string& path) { files_[path].pipe = true; }

void MemoryFileSystem::report_size(const std::string& path, std::uint64_t size) {
  files_[path].reported_size = size;
}

void MemoryFileSystem::limit_reads(const std::string& path, std::size_t bytes) {
  files_[path].read_limit = bytes;
}

void MemoryFileSystem::interrupt_read(const std::string& path, std::size_t after_calls,
                                      std::function<void()> on_interrupt) {
  read_interruptions_[path] = {after_calls, 0, 0, std::move(on_interrupt), false};
}

void MemoryFileSystem::interrupt_write(const std::string& path, std::size_t after_calls,
                                       std::size_t stored, std::function<void()> on_interrupt) {
  write_interruptions_[path] = {after_calls, 0, stored, std::move(on_interrupt), false};
}

MemoryFileSystem::Interruption* MemoryFileSystem::interruption(
    std::map<std::string, Interruption>& all, const std::string& path) {
  auto it = all.find(path);
  if (it == all.end() || it->second.done) return nullptr;
  Interruption& interruption = it->second;
  if (interruption.calls++ < interruption.after_calls) return nullptr;
  interruption.done = true;
  if (interruption.on_interrupt) interruption.on_interrupt();
  return &interruption;
}

bool MemoryFileSystem::is_raw(const std::string& path) const {
  auto it = files_.find(path);
  return it != files_.end() && it->second.raw;
}

std::vector<std::size_t> MemoryFileSystem::read_sizes(const std::string& path) const {
  std::vector<std::size_t> sizes;
  for (const Call& call : reads_) {
    if (call.path == path) sizes.push_back(call.size);
  }
  return sizes;
}

std::vector<std::size_t> MemoryFileSystem::write_sizes(const std::string& path) const {
  std::vector<std::size_t> sizes;
  for (const Call& call : writes_) {
    if (call.path == path) sizes.push_back(call.size);
  }
  return sizes;
}

std::size_t MemoryFileSystem::truncate_count(const std::string& path) const {
  auto it = truncates_.find(path);
  return it == truncates_.end() ? 0 : it->second;
}

void MemoryFileSystem::clear_calls() {
  reads_.clear();
  writes_.clear();
  truncates_.clear();
}

bool MemoryFileSystem::is_open(const std::string& path) const {
  return std::any_of(handles_.begin(), handles_.end(),
                     [&](const auto& entry) { return entry.second.path == path; });
}

FsOpenResult MemoryFileSystem::open_input(const std::string& full_path,
                                          std::span<const FileIdentity> held) {
  return open(full_path, false, held);
}

FsOpenResult MemoryFileSystem::open_output(const std::string& full_path,
                                           std::span<const FileIdentity> held) {
  return open(full_path, true, held);
}

std::optional<FsFailure> MemoryFileSystem::open_fault(const std::string& path, Stage stage) const {
  auto it = open_faults_.find(path);
  if (it == open_faults_.end() || it->second.stage != stage) return std::nullopt;
  return it->second.failure;
}

FsFailure MemoryFileSystem::lock_conflict(const std::string& path, bool output) const {
  if (held_by_other_.count(path) != 0) return FsFailure::lock_violation;
  for (const auto& [number, handle] : handles_) {
    if (handle.path == path && (output || handle.output)) return FsFailure::lock_violation;
  }
  return FsFailure::none;
}

FsOpenResult MemoryFileSystem::add_handle(const std::string& path, bool output, Stage stage,
                                          std::span<const FileIdentity> held) {
  const std::optional<FileIdentity> identity = identity_of_target(path);
  if (identity && std::find(held.begin(), held.end(), *identity) != held.end()) {
    return {-1, FsFailure::held_here, stage};
  }
  if (FsFailure failure = lock_conflict(path, output); failure != FsFailure::none) {
    return {-1, failure, stage};
  }
  int number = next_handle_++;
  handles_[number] = {path, output, 0};
  FsOpenResult result{number, FsFailure::none, stage};
  const File& file = files_[path];
  if (file.device) {
    result.kind = FsKind::character_device;
  } else if (file.pipe) {
    result.kind = FsKind::other;
  } else {
    result.kind = FsKind::regular_file;
    result.size = file.reported_size.value_or(file.contents.size());
    result.identity = identity;
  }
  return result;
}

FsOpenResult MemoryFileSystem::open(const std::string& name, bool output,
                                    std::span<const FileIdentity> held) {
  const std::string path = target_of(name);
  // An input open has one stage only: every fault on the path applies to it.
  if (!output) {
    if (auto it = open_faults_.find(path); it != open_faults_.end()) {
      return {-1, it->second.failure, Stage::open_existing};
    }
  } else if (auto failure = open_fault(path, Stage::open_existing)) {
    return {-1, *failure, Stage::open_existing};
  }
  if (handle_limit_ && handles_.size() >= *handle_limit_) {
    return {-1, FsFailure::too_many_files, Stage::open_existing};
  }
  if (exists(path)) return add_handle(path, output, Stage::open_existing, held);
  if (!output) return {-1, FsFailure::file_not_found, Stage::open_existing};

  if (auto failure = open_fault(path, Stage::create)) return {-1, *failure, Stage::create};
  files_[path];
  if (auto failure = open_fault(path, Stage::open_created)) {
    return {-1, *failure, Stage::open_created};
  }
  return add_handle(path, output, Stage::open_created, held);
}

MemoryFileSystem::Handle* MemoryFileSystem::find(int handle) {
  auto it = handles_.find(handle);
  if (it == handles_.end() || files_.count(it->second.path) == 0) return nullptr;
  return &it->second;
}

FsFailure MemoryFileSystem::next_call(std::map<std::string, CallFault>& faults,
                                      const std::string& path) {
  auto it = faults.find(path);
  if (it == faults.end()) return FsFailure::none;
  if (it->second.calls >= it->second.after_calls) return it->second.failure;
  ++it->second.calls;
  return FsFailure::none;
}

std::size_t MemoryFileSystem::stored_bytes() const {
  std::size_t total = 0;
  for (const auto& [path, file] : files_) total += file.contents.size();
  return total;
}

FsIoResult MemoryFileSystem::read(int handle, std::span<std::byte> buffer) {
  Handle* h = find(handle);
  if (h == nullptr || h->output) return {0, FsFailure::other};
  reads_.push_back({h->path, buffer.size()});
  if (interruption(read_interruptions_, h->path) != nullptr) return {0, FsFailure::interrupted};
  if (FsFailure failure = next_call(read_faults_, h->path); failure != FsFailure::none) {
    return {0, failure};
  }
  const File& file = files_[h->path];
  const std::string& data = file.contents;
  std::size_t count = h->position < data.size() ? std::min(buffer.size(), data.size() - h->position)
                                                : 0;
  if (file.read_limit) count = std::min(count, *file.read_limit);
  if (count > 0) std::memcpy(buffer.data(), data.data() + h->position, count);
  h->position += count;
  return {count, FsFailure::none};
}

FsIoResult MemoryFileSystem::read_at(int handle, std::uint64_t offset,
                                     std::span<std::byte> buffer) {
  const std::lock_guard<std::mutex> lock(read_at_lock_);
  Handle* h = find(handle);
  if (h == nullptr || h->output) return {0, FsFailure::other};
  const File& file = files_.at(h->path);
  if (file.pipe || file.device) return {0, FsFailure::other};
  reads_.push_back({h->path, buffer.size()});
  if (FsFailure failure = next_call(read_faults_, h->path); failure != FsFailure::none) {
    return {0, failure};
  }
  const std::string& data = file.contents;
  std::size_t count =
      offset < data.size() ? std::min<std::size_t>(buffer.size(), data.size() - offset) : 0;
  if (file.read_limit) count = std::min(count, *file.read_limit);
  if (count > 0) std::memcpy(buffer.data(), data.data() + offset, count);
  return {count, FsFailure::none};
}

FsIoResult MemoryFileSystem::write(int handle, std::span<const std::byte> bytes) {
  Handle* h = find(handle);
  if (h == nullptr || !h->output) return {0, FsFailure::other};
  writes_.push_back({h->path, bytes.size()});
  if (FsFailure failure = next_call(write_faults_, h->path); failure != FsFailure::none) {
    return {0, failure};
  }
  std::string& data = files_[h->path].contents;
  std::size_t count = bytes.size();
  bool interrupted = false;
  if (Interruption* cut = interruption(write_interruptions_, h->path)) {
    count = std::min(count, cut->stored);
    interrupted = true;
  }
  if (capacity_) {
    // Overwriting costs nothing; only growth past the old end uses the capacity.
    std::size_t used = stored_bytes();
    std::size_t free = *capacity_ > used ? *capacity_ - used : 0;
    std::size_t fits = data.size() + free > h->position ? data.size() + free - h->position : 0;
    count = std::min(count, fits);
  }
  if (h->position + count > data.size()) data.resize(h->position + count, '\0');
  if (count > 0) std::memcpy(data.data() + h->position, bytes.data(), count);
  h->position += count;
  if (interrupted) return {count, FsFailure::interrupted};
  return {count, count < bytes.size() ? FsFailure::no_space : FsFailure::none};
}

FsFailure MemoryFileSystem::truncate(int handle) {
  Handle* h = find(handle);
  if (h == nullptr || !h->output) return FsFailure::other;
  ++truncates_[h->path];
  if (FsFailure failure = next_call(truncate_faults_, h->path); failure != FsFailure::none) {
    return failure;
  }
  files_[h->path].contents.clear();
  return FsFailure::none;
}

FsFailure MemoryFileSystem::cut_back(int handle, std::uint64_t length) {
  Handle* h = find(handle);
  if (h == nullptr || !h->output) return FsFailure::other;
  std::string& data = files_[h->path].contents;
  if (length < data.size()) data.resize(static_cast<std::size_t>(length));
  return FsFailure::none;
}

FsFailure MemoryFileSystem::seek(int handle, std::uint64_t offset) {
  Handle* h = find(handle);
  if (h == nullptr) return FsFailure::other;
  if (files_[h->path].pipe) return FsFailure::not_seekable;
  h->position = static_cast<std::size_t>(offset);
  return FsFailure::none;
}

FsFailure MemoryFileSystem::close(int handle) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) return FsFailure::other;
  std::string path = it->second.path;
  handles_.erase(it);
  return next_call(close_faults_, path);
}

bool MemoryFileSystem::is_character_device(int handle) {
  Handle* h = find(handle);
  return h != nullptr && files_[h->path].device;
}

bool MemoryFileSystem::set_raw(int handle) {
  Handle* h = find(handle);
  if (h == nullptr) return false;
  File& file = files_[h->path];
  if (!file.device) return true;
  if (file.raw_fails) return false;
  file.raw = true;
  return true;
}

}  // namespace morvik
