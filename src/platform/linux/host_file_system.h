// The real file system of Linux, with the choice of how paths are kept inside the root folder.
#pragma once

#include <memory>

#include "platform/file_system.h"
#include "platform/linux/event_fd_waker.h"

namespace morvik {

// The real file system: the folder the tool was started in is the root of drive C. A path is
// found one component at a time, an exact name first, else the smallest name that folds to
// the component; nothing outside the folder is ever reached. Files that are neither regular
// files nor folders (pipes, terminals) are opened without waiting, and a read or write that
// has to wait for them waits on wakeup as well, which ends it as interrupted (the waker must
// outlive the file system). root_directory_fd needs no read right (an O_PATH descriptor will
// do): a folder that may be searched but not listed only loses the matching of names without
// regard to case.
std::unique_ptr<FileSystem> make_host_file_system(int root_directory_fd,
                                                  const EventFdWaker& wakeup);

// How every open is kept beneath the root folder. kernel: openat2 with RESOLVE_BENEATH.
// walk: one component at a time without following links, each symbolic link resolved here
// (for kernels without openat2). automatic: kernel when openat2 works, else walk.
enum class BeneathMode { automatic, kernel, walk };

// The root folder is duplicated, so the caller may close root_directory_fd at any time.
// make_host_file_system(fd, wakeup) is make_host_file_system(fd, BeneathMode::automatic, wakeup).
std::unique_ptr<FileSystem> make_host_file_system(int root_directory_fd, BeneathMode mode,
                                                  const EventFdWaker& wakeup);

}  // namespace morvik
