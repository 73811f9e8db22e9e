#!/bin/sh
# Runs a command, such as a whole ctest, with the Wine prefixes it uses ready and one wine
# server up for each of them all the while:
#   wine-session.sh [--no-server PREFIX]... PREFIX... -- COMMAND [ARGUMENT...]
#
# Every PREFIX is made ready first, as cmake/wine-run.sh makes it (all of them at once). Then for
# each one given without --no-server a persistent wine server is started (wineserver -p) and
# the prefix booted (its services started), so no start of a program under the command meets a
# server that is closing or a prefix that is being made. After the command, also when it failed
# or was interrupted, those servers are ended with every process still left in their prefixes.
# The exit status is the command's (128 plus the signal's number when interrupted).
#
# --no-server is for a prefix whose server must start somewhere else: the small disk's prefix
# (cmake/wine-run-small-disk.sh), whose server starts inside a private mount namespace.
# MORVIK_WINE_LOADER and MORVIK_WINESERVER name other programs for wine64 and wineserver.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
wine=${MORVIK_WINE_LOADER:-/usr/lib/wine/wine64}
wineserver=${MORVIK_WINESERVER:-/usr/lib/wine/wineserver}

usage() {
  echo "usage: wine-session.sh [--no-server PREFIX]... PREFIX... -- COMMAND [ARGUMENT...]" >&2
  exit 2
}

absolute() {
  mkdir -p "$(dirname "$1")"
  printf '%s/%s\n' "$(cd "$(dirname "$1")" && pwd)" "$(basename "$1")"
}

# The prefixes, one a line, and those that get a server.
work=$(mktemp -d /tmp/morvik-wine-session.XXXXXX)
: >"$work/all"
: >"$work/served"
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  if [ "$1" = --no-server ]; then
    [ $# -ge 2 ] || usage
    absolute "$2" >>"$work/all"
    shift 2
  else
    absolute "$1" >>"$work/all"
    absolute "$1" >>"$work/served"
    shift
  fi
done
[ $# -ge 2 ] || usage
shift

# One session at a time in a prefix: a second one (another stage run beside this one) waits
# until this one has ended its servers, rather than ending them under this one's command. So
# any server this one finds up is a leftover and may be ended. The locks are held on
# descriptors 3 to 9 of this script alone, taken in the order of the prefixes' names; no
# program started here keeps them (a wine server left by a session that was killed holds no
# lock), as close_locks says.
close_locks=""
descriptor=3
sort "$work/served" >"$work/locks"
while IFS= read -r prefix; do
  if [ "$descriptor" -gt 9 ]; then
    echo "wine-session.sh: at most 7 prefixes with a server" >&2
    exit 2
  fi
  eval "exec $descriptor>>\"\$prefix.session.lock\""
  if ! flock -n "$descriptor"; then
    echo "wine-session.sh: waiting for the other session of $prefix to end" >&2
    flock "$descriptor"
  fi
  close_locks="$close_locks $descriptor>&-"
  descriptor=$((descriptor + 1))
done <"$work/locks"

# Runs a program of Wine's for a prefix, in the environment cmake/wine-run.sh gives its runs.
with_prefix() (
  WINEPREFIX=$1
  shift
  unset DISPLAY WAYLAND_DISPLAY
  export WINEPREFIX WINELOADER="$wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  eval "exec $close_locks"
  exec "$@"
)

servers_up=false
end_servers() {
  if $servers_up; then
    while IFS= read -r prefix; do
      with_prefix "$prefix" "$wineserver" -k 2>/dev/null || true
      with_prefix "$prefix" "$wineserver" -w 2>/dev/null || true
    done <"$work/served"
  fi
  servers_up=false
}
trap 'end_servers; rm -rf "$work"' EXIT

# Made at the same time, each under its own lock.
status=0
while IFS= read -r prefix; do
  (
    eval "exec $close_locks"
    exec /bin/sh "$here/wine-run.sh" --make-prefix "$prefix" </dev/null
  ) &
  echo $! >>"$work/making"
done <"$work/all"
while IFS= read -r pid; do
  wait "$pid" || status=$?
done <"$work/making"
if [ "$status" != 0 ]; then
  echo "wine-session.sh: a Wine prefix could not be made (above); nothing run" >&2
  exit "$status"
fi

servers_up=true
while IFS= read -r prefix; do
  # A server left from an earlier run (a run of wine-run.sh alone, or a session killed before
  # its end) ends first, so that the one started is persistent. The server keeps none of this script's
  # standard streams: a caller reading the command's output sees its end when it ends.
  with_prefix "$prefix" "$wineserver" -k </dev/null >/dev/null 2>&1 || true
  with_prefix "$prefix" "$wineserver" -w </dev/null >/dev/null 2>&1 || true
  if ! with_prefix "$prefix" "$wineserver" -p </dev/null >"$prefix.session.log" 2>&1 ||
     ! with_prefix "$prefix" "$wine" wineboot </dev/null >>"$prefix.session.log" 2>&1; then
    echo "wine-session.sh: the wine server of $prefix did not start:" >&2
    cat "$prefix.session.log" >&2
    exit 1
  fi
done <"$work/served"

# A signal that ends the command (Ctrl+C reaches the whole process group) ends the servers
# after it; one sent to this script alone does so when the command has ended.
trap 'end_servers; exit 130' INT
trap 'end_servers; exit 143' TERM
trap 'end_servers; exit 129' HUP
status=0
(
  eval "exec $close_locks"
  exec "$@"
) || status=$?
end_servers
exit "$status"
