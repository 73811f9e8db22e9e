// The Windows file system: the files of the run, below its starting folder.
#pragma once

#include <memory>
#include <string>

#include "platform/file_system.h"

namespace morvik {

// The real file system on Windows with root_folder (an absolute path of an existing folder)
// as the root of drive C. make_host_file_system_here() is this with the current directory when
// it is called.
//
// Names are looked up by Windows itself, which folds their case; a name's bytes are UTF-8 where
// they are valid UTF-8 with a byte above 127, else code page 437. A name reaches only a file or
// folder whose own long name it is, never one whose short name (8.3) it is. Each component of a
// path is looked at before it is used and must lie inside the root where it leads: a link (a
// symbolic link, a junction, a mount point) leading outside, or whose target is missing, is
// refused as access_denied, and so is a name that leads outside without showing as a link (as
// Wine shows a host's symbolic link); any other reparse point, such as a cloud or
// deduplicated file, is opened as the file it is. Where a thing lies is told by its volume's
// serial number and its path on that volume, so a volume without a drive letter and a path of
// any length work alike, and the handle opened must be the file that the walk found. "." and
// ".." are resolved here, ".." at the root refused. Input is opened for reading with read
// sharing only and holds a shared byte-range lock; output is opened for writing with read
// sharing only and holds an exclusive lock, so a writer or a lock of another program is a
// lock_violation either way round. A missing output file is written through the handle that
// creates it, so no other program can take it between its creation and its first write.
std::unique_ptr<FileSystem> make_host_file_system_at(const std::wstring& root_folder);
std::unique_ptr<FileSystem> make_host_file_system_here();

}  // namespace morvik
