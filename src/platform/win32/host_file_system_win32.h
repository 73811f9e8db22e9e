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
// Names are looked up by Windows itself, which folds their case. Each component of a path is
// looked at before it is used: a reparse point (a symbolic link, a junction, a mount point) is
// followed only when the folder or file it leads to lies inside the root, else the open is
// refused as access_denied; one whose target is missing is refused the same way, as where it
// leads cannot be told. The file itself is also refused where its final path lies outside (a
// link Windows shows as a plain file, as Wine shows a host's symbolic link), and the opened
// handle is checked once more. "." and ".." are resolved here, ".." at the root refused. Input is opened for reading with read sharing only and holds a shared
// byte-range lock; output is opened for writing with read sharing only and holds an exclusive
// lock, so a writer or a lock of another program is a lock_violation either way round.
std::unique_ptr<FileSystem> make_host_file_system_at(const std::wstring& root_folder);
std::unique_ptr<FileSystem> make_host_file_system_here();

}  // namespace morvik
