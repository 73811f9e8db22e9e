// The decisions of the Windows file system that need no disk, kept apart so that each can be
// tried on every case, including those no test system can make: how a name's bytes become a
// Windows name, which reparse points are links, and what each Win32 error of a look-up, an
// open or a read or write means to the channels.
#pragma once

#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace morvik::win32 {

// The Windows name of a path's bytes: UTF-8 when they are valid UTF-8 and hold a byte above
// 127 (what a current text editor saves), else the glyphs of code page 437 byte for byte (what
// a DOS editor saved), so byte 0x82 and the bytes C3 A9 both name é.
std::wstring windows_name(std::string_view bytes);

// Whether a file with these attributes and this reparse tag is a link (a symbolic link, a
// junction, a mount point: a name surrogate), which is followed only to a place inside the
// root. Every other reparse point (a cloud file, a deduplicated file, ...) is the file it is.
bool is_link(unsigned long attributes, unsigned long reparse_tag);

// What a Win32 error of a look-up, an open or the creating of a missing output file means.
// last: met at the file itself rather than at a folder on the way there.
FsFailure open_failure(unsigned long error, bool last);
// A read, a write, cutting or closing a file.
FsFailure io_failure(unsigned long error);

}  // namespace morvik::win32
