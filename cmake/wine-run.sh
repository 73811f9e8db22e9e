#!/bin/sh
# Runs a Windows program of the build under Wine:  wine-run.sh PREFIX PROGRAM [ARGUMENT...]
# (PROGRAM is the path of a .exe file)
#
# PREFIX is the build folder's own Wine prefix. The first run creates it (wineboot -i, a few
# seconds) under a lock, so programs started in parallel (ctest -j) do not race to create it;
# the file .morvik-ready in it marks a finished prefix. With no window system, the prefix has
# Wine's null graphics driver, on which hidden windows can be made (the tool's window for the
# end of the session); .morvik-null-graphics marks that, also in a prefix made before.
set -eu
prefix=$1
shift

wine=/usr/lib/wine/wine64
export WINEPREFIX="$prefix" WINELOADER="$wine" WINEDEBUG=-all
# No Mono or Gecko install on the first start, and no window system: these are console programs
# (the one hidden window they may make needs none, below).
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

if [ ! -e "$prefix/.morvik-ready" ] || [ ! -e "$prefix/.morvik-null-graphics" ]; then
  mkdir -p "$(dirname "$prefix")"
  exec 9>"$prefix.lock"
  flock 9
  if [ ! -e "$prefix/.morvik-ready" ] || [ ! -e "$prefix/.morvik-null-graphics" ]; then
    # The wine server would inherit the lock; it stays up a few seconds after its last client.
    # The driver is read as a process starts its desktop: the server ends before the next run.
    if ! { [ -e "$prefix/.morvik-ready" ] || "$wine" wineboot -i >"$prefix.log" 2>&1 9>&-; } ||
       ! "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f \
         >>"$prefix.log" 2>&1 9>&- ||
       ! /usr/lib/wine/wineserver -w 9>&-; then
      echo "wine-run.sh: creating the Wine prefix $prefix failed:" >&2
      cat "$prefix.log" >&2
      exit 1
    fi
    touch "$prefix/.morvik-ready" "$prefix/.morvik-null-graphics"
  fi
  exec 9>&-
fi

# Wine starts no program whose Windows path is 260 characters or longer, and a test program
# starts morvik-convert.exe from its own folder. So the program runs through a symbolic link to
# its folder, made in a short folder of its own: its path, and those of the programs beside it,
# are then short whatever the path of the build folder.
#
# Wine's session processes (the wine server and its helpers) outlive the program by a few
# seconds and keep the descriptors it was given. So the program writes into files that are then
# copied out: a caller reading its output (ctest, test discovery) sees the end when it ends.
program=$1
shift
output=$(mktemp "$prefix.output.XXXXXX")
errors=$(mktemp "$prefix.errors.XXXXXX")
links=$(mktemp -d /tmp/morvik-wine.XXXXXX)
trap 'rm -f "$output" "$errors" "$links/b"; rmdir "$links"' EXIT
ln -s "$(cd "$(dirname "$program")" && pwd)" "$links/b"
status=0
"$wine" "$links/b/$(basename "$program")" "$@" >"$output" 2>"$errors" 9>&- || status=$?
cat "$output"
cat "$errors" >&2
exit "$status"
