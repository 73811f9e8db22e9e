// Writing every byte to a descriptor: the one way the sinks, the standard streams and the
// terminal write on Linux.
#pragma once

#include <string_view>

namespace morvik {

// Writes every byte, again after an interruption by a signal, and waiting (a second at a time)
// while a descriptor that does not block is full. 0 when every byte went, else the errno of
// the write that failed (EIO for one that took nothing). Async-signal-safe; errno is changed.
int write_all(int fd, std::string_view bytes) noexcept;

}  // namespace morvik
