// The real file system behind make_host_file_system (declared in platform/file_system.h),
// with the choice of how paths are kept inside the root folder.
#pragma once

#include <memory>

#include "platform/file_system.h"

namespace morvik {

// How every open is kept beneath the root folder. kernel: openat2 with RESOLVE_BENEATH.
// walk: one component at a time without following links, each symbolic link resolved here
// (for kernels without openat2). automatic: kernel when openat2 works, else walk.
enum class BeneathMode { automatic, kernel, walk };

// The root folder is duplicated, so the caller may close root_directory_fd at any time.
// make_host_file_system(fd, wakeup) is make_host_file_system(fd, BeneathMode::automatic, wakeup).
std::unique_ptr<FileSystem> make_host_file_system(int root_directory_fd, BeneathMode mode,
                                                  const Wakeup& wakeup);

}  // namespace morvik
