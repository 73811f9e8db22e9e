#!/bin/sh
# Runs a Windows program of the build under Wine with a small disk of its own:
#   wine-run-small-disk.sh PREFIX OPTIONS PROGRAM [ARGUMENT...]
#
# In a private mount namespace a tmpfs mounted with OPTIONS (such as "size=1m,nr_inodes=32") is
# put on a new folder below /tmp, and PROGRAM runs through wine-run.sh in the Wine prefix
# PREFIX, with MORVIK_SMALL_DISK naming that folder. The folder is a short one rather than one
# in the build folder because the tool runs in it, and Windows takes no current folder whose
# path is 260 characters or longer. Wine's server opens the files for its clients, so it has
# to see the mount too: PREFIX is this script's own, and its server starts inside the namespace
# (one left from an earlier run, outside it, is ended first) and stays up until the run ends.
# The mount goes with the namespace. It needs root, as the build's CI has; where no private mount namespace can be made
# the script exits with 77, which the test counts as skipped.
set -eu
here=$(dirname "$0")

if [ -z "${MORVIK_SMALL_DISK_INSIDE:-}" ]; then
  if [ "$(id -u)" != 0 ] || ! unshare --mount --propagation private true 2>/dev/null; then
    echo "wine-run-small-disk.sh: no private mount namespace here (it needs root)" >&2
    exit 77
  fi
  MORVIK_SMALL_DISK_INSIDE=1 exec unshare --mount --propagation private /bin/sh "$0" "$@"
fi

prefix=$1
options=$2
shift 2
wineserver=${MORVIK_WINESERVER:-/usr/lib/wine/wineserver}

# One run at a time in this prefix, which is made first (outside the namespace when
# cmake/wine-session.sh made it with --no-server).
mkdir -p "$(dirname "$prefix")"
exec 8>"$prefix.small-disk.lock"
flock 8
/bin/sh "$here/wine-run.sh" --make-prefix "$prefix" 8>&-
export WINEPREFIX="$prefix" WINEDEBUG=-all
# A server of this prefix started outside the namespace would not see the mount: any left from
# an earlier run ends, and one persistent server starts here for the whole run, so that no start
# of the test program or of the tool meets a server that is closing.
"$wineserver" -k 8>&- 2>/dev/null || true
"$wineserver" -w 8>&- 2>/dev/null || true
"$wineserver" -p 8>&- </dev/null >/dev/null 2>&1
folder=$(mktemp -d /tmp/morvik-small-disk.XXXXXX)
end() {
  "$wineserver" -k 8>&- 2>/dev/null || true
  "$wineserver" -w 8>&- 2>/dev/null || true
  # The folder outlives the namespace, empty, unless it is unmounted and removed here.
  umount "$folder" 2>/dev/null && rmdir "$folder" || true
}
trap end EXIT
mount -t tmpfs -o "$options" morvik-small-disk "$folder"
export MORVIK_SMALL_DISK="$folder"
status=0
/bin/sh "$here/wine-run.sh" "$prefix" "$@" 8>&- || status=$?
exit "$status"
