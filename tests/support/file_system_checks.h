// Helpers for the tests of a real file system (the Linux one and the Windows one): the outcome
// of an open as text, reading a whole file and writing a text through the FileSystem interface.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_system.h"

namespace morvik::testing {

inline const char* name_of(FsFailure failure) {
  switch (failure) {
    case FsFailure::none: return "none";
    case FsFailure::file_not_found: return "file_not_found";
    case FsFailure::path_not_found: return "path_not_found";
    case FsFailure::too_many_files: return "too_many_files";
    case FsFailure::lock_violation: return "lock_violation";
    case FsFailure::access_denied: return "access_denied";
    case FsFailure::directory_full: return "directory_full";
    case FsFailure::no_space: return "no_space";
    case FsFailure::interrupted: return "interrupted";
    case FsFailure::not_seekable: return "not_seekable";
    case FsFailure::held_here: return "held_here";
    case FsFailure::other: return "other";
  }
  return "?";
}

inline const char* name_of(FsOpenResult::Stage stage) {
  switch (stage) {
    case FsOpenResult::Stage::open_existing: return "open_existing";
    case FsOpenResult::Stage::create: return "create";
    case FsOpenResult::Stage::open_created: return "open_created";
  }
  return "?";
}

// "failure" for an open that failed and "failure@stage" for a failed output open, "ok" and
// "ok@stage" when it succeeded (the handle is closed).
inline std::string outcome(FileSystem& files, const FsOpenResult& result, bool with_stage) {
  std::string text = result.failure == FsFailure::none ? "ok" : name_of(result.failure);
  if (result.failure == FsFailure::none) {
    if (result.handle < 0) return "ok without a handle";
    files.close(result.handle);
  } else if (result.handle != -1) {
    return "failure with a handle";
  }
  if (with_stage) text = text + "@" + name_of(result.stage);
  return text;
}
inline std::string input(FileSystem& files, const std::string& path) {
  return outcome(files, files.open_input(path), false);
}
inline std::string output(FileSystem& files, const std::string& path) {
  return outcome(files, files.open_output(path), true);
}

inline std::string read_all(FileSystem& files, int handle) {
  std::string text;
  std::byte buffer[7];
  for (;;) {
    FsIoResult result = files.read(handle, buffer);
    EXPECT_EQ(result.failure, FsFailure::none);
    if (result.bytes == 0 || result.failure != FsFailure::none) return text;
    text.append(reinterpret_cast<const char*>(buffer), result.bytes);
  }
}

// Reads a regular file's whole content at offsets, blocks of block_size bytes spread over
// several threads at once, then once past its end; the bytes in order, or what went wrong.
inline std::string read_at_from_threads(FileSystem& files, int handle, std::size_t size,
                                        std::size_t block_size) {
  std::string text(size, '\0');
  std::vector<std::string> faults(4);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < faults.size(); ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t at = t * block_size; at < size; at += faults.size() * block_size) {
        const std::size_t length = std::min(block_size, size - at);
        FsIoResult read =
            files.read_at(handle, at, std::as_writable_bytes(std::span(text.data() + at, length)));
        if (read.failure != FsFailure::none || read.bytes != length) {
          faults[t] += "short read at " + std::to_string(at) + "; ";
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::byte beyond[8];
  if (files.read_at(handle, size, beyond).bytes != 0) return "bytes past the end";
  for (const std::string& fault : faults) {
    if (!fault.empty()) return fault;
  }
  return text;
}

// The whole content of the file behind a full path, or the failure of opening it.
inline std::string contents(FileSystem& files, const std::string& path) {
  FsOpenResult opened = files.open_input(path);
  if (opened.failure != FsFailure::none) return std::string("<") + name_of(opened.failure) + ">";
  std::string text = read_all(files, opened.handle);
  files.close(opened.handle);
  return text;
}

inline FsIoResult write_text(FileSystem& files, int handle, const std::string& text) {
  return files.write(handle, std::as_bytes(std::span(text.data(), text.size())));
}

}  // namespace morvik::testing
