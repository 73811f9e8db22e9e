#!/bin/sh
# A stand-in for wine64 and wineserver in the harness's own tests. Every call is added to the
# file $FAKE_WINE_LOG as a line "PREFIX NAME ARGUMENTS" (the prefix's base name, FAKE_WINE_NAME,
# which says which of Wine's programs it stands for, and the arguments). A run of a program (any first argument that ends in
# .exe) does what the next line of $FAKE_WINE_PLAN says, and that line is used up:
#   unstarted STATUS        Wine failed: nothing printed, no start mark, STATUS
#   started STATUS [TEXT]   the program ran: the start mark made, TEXT printed if given, STATUS
#   printed STATUS TEXT     TEXT printed with no start mark (a program that marks no start)
#   errors STATUS TEXT      TEXT on standard error with no start mark
#   hangs STATUS TEXT       the program ran, printed TEXT and never ends (STATUS unused)
# wineboot -i makes the prefix's folder; other calls (wineboot, reg, wineserver's options)
# succeed and do nothing.
set -eu
# A call that holds a session's lock (cmake/wine-session.sh) says so.
held=""
if ls -l /proc/$$/fd 2>/dev/null | grep -q '[.]session[.]lock$'; then held=" (holds a lock)"; fi
echo "$(basename "$WINEPREFIX") $FAKE_WINE_NAME $*$held" >>"$FAKE_WINE_LOG"
case "${1:-}" in
  *.exe) ;;
  wineboot) [ "${2:-}" != -i ] || mkdir -p "$WINEPREFIX"; exit 0 ;;
  *) exit 0 ;;
esac
step=$(head -n 1 "$FAKE_WINE_PLAN")
tail -n +2 "$FAKE_WINE_PLAN" >"$FAKE_WINE_PLAN.rest"
mv "$FAKE_WINE_PLAN.rest" "$FAKE_WINE_PLAN"
set -- $step
what=$1
status=$2
shift 2
case $what in
  unstarted) ;;
  started)
    # The mark is named as Windows names it, on drive Z:, the host's root.
    mark=$(printf '%s' "${MORVIK_STARTED_FILE#Z:}" | tr '\\' /)
    : >"$mark"
    [ $# -eq 0 ] || echo "$*"
    ;;
  printed) echo "$*" ;;
  errors) echo "$*" >&2 ;;
  hangs)
    mark=$(printf '%s' "${MORVIK_STARTED_FILE#Z:}" | tr '\\' /)
    : >"$mark"
    echo "$*"
    exec sleep 600
    ;;
  *) echo "fake_wine.sh: no such step: $step" >&2; exit 99 ;;
esac
exit "$status"
