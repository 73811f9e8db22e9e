#include "runtime/run_error.h"

#include <array>
#include <cstdio>
#include <new>

namespace morvik {

namespace {

struct ErrorEntry {
  int number;
  std::string_view message;
};

constexpr std::array<ErrorEntry, 20> error_table{{
    {5, "Illegal function call"},
    {6, "Overflow"},
    {7, "Out of memory"},
    {13, "Type mismatch"},
    {14, "Out of string space"},
    {16, "String formula too complex"},
    {52, "Bad file name or number"},
    {53, "File not found"},
    {54, "Bad file mode"},
    {55, "File already open"},
    {57, "Device I/O error"},
    {61, "Disk full"},
    {62, "Input past end of file"},
    {64, "Bad file name"},
    {67, "Too many files"},
    {68, "Device unavailable"},
    {70, "Permission denied"},
    {75, "Path/File access error"},
    {76, "Path not found"},
    {255, "Unprintable error"},
}};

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

std::string_view error_message(int number) {
  for (const auto& entry : error_table) {
    if (entry.number == number) return entry.message;
  }
  return error_table.back().message;
}

std::string Place::text() const {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04X:%04X", static_cast<unsigned>(file_code(file_)),
                line_ & 0xFFFFu);
  return buffer;
}

const char* RunError::what() const noexcept { return error_message(number_).data(); }

void raise_error(int number, Place place) { throw RunError(number, place); }

void append_text(std::string& a, std::string_view b, Place place) {
  if (a.size() + b.size() > max_text_length) raise_error(err::illegal_function_call, place);
  try {
    a.append(b);
  } catch (const std::bad_alloc&) {
    raise_error(err::out_of_string_space, place);
  }
}

}  // namespace morvik
