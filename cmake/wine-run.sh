#!/bin/sh
# Runs a Windows program of the build under Wine:  wine-run.sh PREFIX PROGRAM [ARGUMENT...]
# (PROGRAM is the path of a .exe file). Or only makes the prefix ready, running nothing:
#   wine-run.sh --make-prefix PREFIX
#
# PREFIX is the build folder's own Wine prefix. The first run creates it (wineboot -i, a few
# seconds) under a lock, so programs started in parallel (ctest -j) do not race to create it;
# the file .morvik-ready in it marks a finished prefix. With no window system, the prefix has
# Wine's null graphics driver, on which hidden windows can be made (the tool's window for the
# end of the session); .morvik-null-graphics marks that, also in a prefix made before.
# cmake/wine-session.sh makes the prefixes this way before a whole test stage and keeps one
# wine server up for each while it runs; without it every run starts a server of its own.
#
# Wine sometimes fails to start a program at all (it ends with status 1 before the program's
# first instruction, printing nothing), mostly when the start meets a server that is closing.
# A test program of the build makes the file that MORVIK_STARTED_FILE names first thing
# (tests/support/win32/started_file.cpp; the program carries that name). A run of such a program
# that failed, printed nothing and made no such file never ran: that start, and only that, is
# tried once more, said on standard error. A run that ends in failure with no output says so.
#
# MORVIK_WINE_LOADER and MORVIK_WINESERVER name other programs for wine64 and wineserver (the
# harness's own test gives stand-ins).
set -eu
wine=${MORVIK_WINE_LOADER:-/usr/lib/wine/wine64}
wineserver=${MORVIK_WINESERVER:-/usr/lib/wine/wineserver}

make_only=false
if [ "$1" = --make-prefix ]; then
  make_only=true
  shift
fi
prefix=$1
shift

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
       ! "$wineserver" -w 9>&-; then
      echo "wine-run.sh: creating the Wine prefix $prefix failed:" >&2
      cat "$prefix.log" >&2
      exit 1
    fi
    touch "$prefix/.morvik-ready" "$prefix/.morvik-null-graphics"
  fi
  exec 9>&-
fi
if $make_only; then
  exit 0
fi

# Wine starts no program whose Windows path is 260 characters or longer, and a test program
# starts morvik-convert.exe from its own folder. So the program runs through a symbolic link to
# its folder, made in a short folder of its own: its path, and those of the programs beside it,
# are then short whatever the path of the build folder. The start mark goes there too (an
# ASCII path, which the program reads with the narrow calls), named as Windows names it: Wine's
# drive Z: is the host's root.
#
# Wine's session processes (the wine server and its helpers) outlive the program by a few
# seconds and keep the descriptors it was given. So the program writes into files, which tail
# copies out as they grow and until the program ends: a caller reading its output (ctest, test
# discovery) sees the end when it ends, and a program killed at its timeout has shown what it
# wrote until then.
program=$1
shift
name=$(basename "$program")
output=$(mktemp "$prefix.output.XXXXXX")
errors=$(mktemp "$prefix.errors.XXXXXX")
links=$(mktemp -d /tmp/morvik-wine.XXXXXX)
trap 'rm -f "$output" "$errors" "$links/b" "$links/started"; rmdir "$links"' EXIT
ln -s "$(cd "$(dirname "$program")" && pwd)" "$links/b"
started=$links/started
started_windows="Z:$(printf '%s' "$started" | tr / '\\')"
marks=false
if grep -qaF MORVIK_STARTED_FILE "$program"; then
  marks=true
fi

run() {
  status=0
  rm -f "$started"
  : >"$output"
  : >"$errors"
  MORVIK_STARTED_FILE=$started_windows "$wine" "$links/b/$name" "$@" >"$output" 2>"$errors" \
    9>&- &
  pid=$!
  tail -s 0.02 -c +1 -f --pid="$pid" "$output" 9>&- &
  output_copy=$!
  tail -s 0.02 -c +1 -f --pid="$pid" "$errors" >&2 9>&- &
  errors_copy=$!
  wait "$pid" || status=$?
  wait "$output_copy" "$errors_copy" || true
}

# True when the run failed before the program ran: it marks its start, made no mark and printed
# nothing.
never_ran() {
  [ "$status" != 0 ] && $marks && [ ! -e "$started" ] && [ ! -s "$output" ] && [ ! -s "$errors" ]
}

run "$@"
if never_ran; then
  echo "wine-run.sh: Wine failed to start $name before it ran (status $status); trying once more" >&2
  run "$@"
  if never_ran; then
    echo "wine-run.sh: Wine failed to start $name once more (status $status)" >&2
  fi
fi
if [ "$status" != 0 ] && [ ! -s "$output" ] && [ ! -s "$errors" ]; then
  if ! $marks; then
    ran="it marks no start, so whether it ran is not known"
  elif [ -e "$started" ]; then
    ran="it had started"
  else
    ran="it never started"
  fi
  echo "wine-run.sh: $name ended with status $status and printed nothing ($ran)" >&2
fi
exit "$status"
