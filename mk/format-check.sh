#!/bin/sh
# Names every C++ source (.cpp, .h) below the given folders of ROOT that clang-format would
# change, and fails if there is one. The style is the .clang-format that clang-format finds
# above each file.
#   format-check.sh CLANG_FORMAT ROOT FOLDER...
set -eu
clang_format=$1
root=$2
shift 2
command -v "$clang_format" >/dev/null || { echo "format-check: no $clang_format (make deps)"; exit 1; }
cd "$root"
# The layering check's fixtures (tests/layering) are the check's input, laid out as its tests
# expect, and are left as they are.
unformatted=$(find "$@" -path tests/layering -prune -o \( -name '*.cpp' -o -name '*.h' \) -print |
  sort | while read -r file; do
  "$clang_format" --dry-run -Werror "$file" >/dev/null 2>&1 || echo "$file"
done)
if [ -n "$unformatted" ]; then
  echo "not formatted as .clang-format says (make format changes them):"
  echo "$unformatted" | sed 's/^/  /'
  exit 1
fi
