#!/bin/sh
# cmake/wine-session.sh against stand-ins for wine64 and wineserver (fake_wine.sh): every prefix
# is made before the command, a persistent server is started and the prefix booted for each
# prefix but those given with --no-server, the servers are ended after the command (also when it
# failed, and when the script was told to end while the command ran), and the command's status
# is the script's. A served prefix is locked against a second session while the command runs.
#   wine_session_test.sh SOURCE_DIR
set -eu
source_dir=$1
scratch=$(mktemp -d /tmp/morvik-wine-session-test.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
for name in wine64 wineserver; do
  printf '#!/bin/sh\nFAKE_WINE_NAME=%s exec /bin/sh "%s" "$@"\n' "$name" \
    "$source_dir/tests/wine/fake_wine.sh" >"$scratch/$name"
  chmod +x "$scratch/$name"
done
export MORVIK_WINE_LOADER="$scratch/wine64" MORVIK_WINESERVER="$scratch/wineserver"
export FAKE_WINE_LOG="$scratch/log" FAKE_WINE_PLAN="$scratch/plan"
: >"$FAKE_WINE_PLAN"

failures=0
# check NAME STATUS COMMAND...: runs the session over prefixes a and b (made before) and c (not
# made yet, given with --no-server); the calls of Wine's programs and the command's own lines
# ("PREFIX command ...", from the log) must be those of $scratch/want.
check() {
  name=$1 want_status=$2
  shift 2
  rm -rf "$scratch/a" "$scratch/b" "$scratch/c"
  mkdir "$scratch/a" "$scratch/b"
  touch "$scratch/a/.morvik-ready" "$scratch/a/.morvik-null-graphics" \
    "$scratch/b/.morvik-ready" "$scratch/b/.morvik-null-graphics"
  : >"$FAKE_WINE_LOG"
  status=0
  /bin/sh "$source_dir/cmake/wine-session.sh" "$scratch/a" --no-server "$scratch/c" "$scratch/b" \
    -- "$@" >"$scratch/out" 2>&1 || status=$?
  problems=""
  [ "$status" = "$want_status" ] || problems="$problems status $status, not $want_status;"
  cmp -s "$FAKE_WINE_LOG" "$scratch/want" || problems="$problems other calls;"
  [ -e "$scratch/c/.morvik-ready" ] || problems="$problems prefix c not made;"
  if [ -n "$problems" ]; then
    failures=$((failures + 1))
    echo "FAILED $name:$problems"
    echo "  calls:"; sed 's/^/    /' "$FAKE_WINE_LOG"
    echo "  expected:"; sed 's/^/    /' "$scratch/want"
    echo "  output:"; sed 's/^/    /' "$scratch/out"
  else
    echo "passed $name"
  fi
}

# Prefix c is made (its lines first: a and b are ready); then a's and b's servers, in order.
made_and_up='c wine64 wineboot -i
c wine64 reg add HKCU\Software\Wine\Drivers /v Graphics /d null /f
c wineserver -w
a wineserver -k
a wineserver -w
a wineserver -p
a wine64 wineboot
b wineserver -k
b wineserver -w
b wineserver -p
b wine64 wineboot'
ended='a wineserver -k
a wineserver -w
b wineserver -k
b wineserver -w'
# The command's own line, in the log's form.
command_line='echo "$(basename "$WINEPREFIX") command $*" >>"$FAKE_WINE_LOG"'

printf '%s\n%s\n%s\n' "$made_and_up" "- command x y" "$ended" >"$scratch/want"
check the_command_runs_between_the_start_and_the_end 0 \
  sh -c "WINEPREFIX=-; $command_line" sh x y
check a_failing_command_gives_its_status_and_the_servers_end 5 \
  sh -c "WINEPREFIX=-; $command_line; exit 5" sh x y
# The command runs with the served prefixes locked against a second session (and holds no
# lock itself: neither do the servers, by the stand-in's lines).
printf '%s\n%s\n%s\n' "$made_and_up" "- command a locked b locked c free" "$ended" >"$scratch/want"
check a_second_session_of_a_prefix_waits 0 sh -c "WINEPREFIX=-
  for p in a b c; do
    if flock -n \"$scratch/\$p.session.lock\" true; then set -- \"\$@\" \$p free
    else set -- \"\$@\" \$p locked; fi
  done
  $command_line"
# Told to end while the command runs (the command tells it, so that the moment is known), the
# script ends the servers once the command has ended, and exits as one ended by the signal.
printf '%s\n%s\n%s\n%s\n' "$made_and_up" "- command told" "- command x y" "$ended" >"$scratch/want"
check told_to_end_it_ends_the_servers_after_the_command 143 \
  sh -c "WINEPREFIX=-; set -- told; $command_line; kill -TERM \$PPID; set -- x y; $command_line"

[ "$failures" = 0 ] || { echo "$failures cases failed"; exit 1; }
