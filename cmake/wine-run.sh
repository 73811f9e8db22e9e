#!/bin/sh
# Runs a Windows program of the build under Wine:  wine-run.sh PREFIX PROGRAM [ARGUMENT...]
#
# PREFIX is the build folder's own Wine prefix. The first run creates it (wineboot -i, a few
# seconds) under a lock, so programs started in parallel (ctest -j) do not race to create it;
# the file .morvik-ready in it marks a finished prefix.
set -eu
prefix=$1
shift

wine=/usr/lib/wine/wine64
export WINEPREFIX="$prefix" WINELOADER="$wine" WINEDEBUG=-all
# No Mono or Gecko install on the first start, and no window system: these are console programs.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

if [ ! -e "$prefix/.morvik-ready" ]; then
  mkdir -p "$(dirname "$prefix")"
  exec 9>"$prefix.lock"
  flock 9
  if [ ! -e "$prefix/.morvik-ready" ]; then
    # The wine server would inherit the lock; it stays up a few seconds after its last client.
    if ! "$wine" wineboot -i >"$prefix.log" 2>&1 9>&- || ! /usr/lib/wine/wineserver -w 9>&-; then
      echo "wine-run.sh: creating the Wine prefix $prefix failed:" >&2
      cat "$prefix.log" >&2
      exit 1
    fi
    touch "$prefix/.morvik-ready"
  fi
  exec 9>&-
fi

# Wine's session processes (the wine server and its helpers) outlive the program by a few
# seconds and keep the descriptors it was given. So the program writes into files that are then
# copied out: a caller reading its output (ctest, test discovery) sees the end when it ends.
output=$(mktemp "$prefix.output.XXXXXX")
errors=$(mktemp "$prefix.errors.XXXXXX")
trap 'rm -f "$output" "$errors"' EXIT
status=0
"$wine" "$@" >"$output" 2>"$errors" 9>&- || status=$?
cat "$output"
cat "$errors" >&2
exit "$status"
