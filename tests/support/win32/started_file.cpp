// Linked into every Windows test program: before anything else of the program runs, it makes
// the file that the environment variable MORVIK_STARTED_FILE names (when set), so that
// cmake/wine-run.sh can tell a start that Wine failed, which it tries once more, from a failure
// of the program's own, which it never repeats. The path is ASCII (the script makes it below
// /tmp), so the narrow calls read it; the variable's name also stands in the program's image as
// plain text, by which the script sees that the program makes the mark.
#include <windows.h>

namespace {

__attribute__((constructor(101))) void make_started_file() {
  char path[MAX_PATH];
  const DWORD length = GetEnvironmentVariableA("MORVIK_STARTED_FILE", path, sizeof path);
  if (length == 0 || length >= sizeof path) return;
  HANDLE file =
      CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

}  // namespace
