#!/bin/sh
# A Windows test program of the build under Wine makes the start mark that cmake/wine-run.sh
# tells Wine's failures by: the file MORVIK_STARTED_FILE names (as Windows names it) is there
# after a run, and the program's image carries the variable's name, by which the script knows
# the program makes the mark.
#   started_file_test.sh SOURCE_DIR PREFIX PROGRAM
set -eu
source_dir=$1 prefix=$2 program=$3
wine=${MORVIK_WINE_LOADER:-/usr/lib/wine/wine64}
/bin/sh "$source_dir/cmake/wine-run.sh" --make-prefix "$prefix"
scratch=$(mktemp -d /tmp/morvik-started-file-test.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
grep -qaF MORVIK_STARTED_FILE "$program" ||
  { echo "FAILED: $program does not carry the name MORVIK_STARTED_FILE"; exit 1; }
status=0
WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
  MORVIK_STARTED_FILE="Z:$(printf '%s' "$scratch/started" | tr / '\\')" \
  "$wine" "$program" --gtest_list_tests >"$scratch/out" 2>&1 || status=$?
if [ "$status" != 0 ]; then
  echo "FAILED: $program --gtest_list_tests ended with status $status:"
  cat "$scratch/out"
  exit 1
fi
[ -e "$scratch/started" ] || { echo "FAILED: $program made no start mark"; exit 1; }
echo "$program made its start mark"
