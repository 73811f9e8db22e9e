#include "runtime/run_error.h"

#include <cstdio>

namespace morvik {

namespace {

// FNV-1a of the file's own name (without folders), so the place does not depend on where the
// tree was built.
std::uint16_t file_code(const char* path) {
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') name = p + 1;
  }
  std::uint32_t hash = 2166136261u;
  for (const char* p = name; *p != '\0'; ++p) {
    hash ^= static_cast<unsigned char>(*p);
    hash *= 16777619u;
  }
  return static_cast<std::uint16_t>(hash ^ (hash >> 16));
}

}  // namespace

std::string Place::text() const {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04X:%04X", static_cast<unsigned>(file_code(file_)),
                line_ & 0xFFFFu);
  return buffer;
}

const char* RunError::what() const noexcept { return error_message(number_).data(); }

void raise_error(ErrorNumber number, Place place) { throw RunError(number, place); }

}  // namespace morvik
