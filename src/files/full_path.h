// File-name rules: how a name given to Open becomes the full path that is opened and by which
// two channels are known to be on the same file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "runtime/run_error.h"

namespace morvik {

// A full path holds at most this many characters, the drive letter and colon included.
inline constexpr std::size_t max_full_path_length = 129;

// Turns a name (not empty) into its full path, such as "C:\MORVIK\ABC.TXT".
//
// There is one drive, C, whose root is the folder the tool was started in and is also its
// current directory; so a name without a leading separator is taken from the root. Letters
// a to z are upper-cased, every other byte is kept; "\" and "/" separate components and are
// copied as typed, except that the separator after the drive is always a backslash.
// Components are 8.3 names: a dot is inserted before a 9th base-name character, extensions
// are cut to 3 characters, "." is dropped and ".." drops the component before it.
//
// Raises 68 "Device unavailable" for a device name (such as "LPT1:") or a drive other than C,
// and 64 "Bad file name" for a forbidden byte, "*" or "?" in the last component, a component
// beginning with a dot (other than "." and ".."), ".." at the root, a second dot in one
// component, or a full path longer than 129 characters.
std::string full_path(std::string_view name, Place place = Place());

}  // namespace morvik
