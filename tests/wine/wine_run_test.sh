#!/bin/sh
# cmake/wine-run.sh against a stand-in for Wine (fake_wine.sh): a start that Wine failed before
# the program ran is tried once more and said so; a failure of the program itself, a run that
# printed anything, and a run of a program that marks no start are never repeated; a failing
# run that printed nothing says so.
#   wine_run_test.sh SOURCE_DIR
set -eu
source_dir=$1
scratch=$(mktemp -d /tmp/morvik-wine-run-test.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
for name in wine64 wineserver; do
  printf '#!/bin/sh\nFAKE_WINE_NAME=%s exec /bin/sh "%s" "$@"\n' "$name" \
    "$source_dir/tests/wine/fake_wine.sh" >"$scratch/$name"
  chmod +x "$scratch/$name"
done
# A ready prefix: wine-run.sh makes none.
mkdir "$scratch/prefix"
touch "$scratch/prefix/.morvik-ready" "$scratch/prefix/.morvik-null-graphics"
# Two programs: one that carries the start mark's variable, as the build's test programs do, and
# one that does not, as morvik-convert.exe.
mkdir "$scratch/bin"
printf 'MZ...MORVIK_STARTED_FILE...' >"$scratch/bin/marks.exe"
printf 'MZ...' >"$scratch/bin/plain.exe"
export MORVIK_WINE_LOADER="$scratch/wine64" MORVIK_WINESERVER="$scratch/wineserver"
export FAKE_WINE_LOG="$scratch/log" FAKE_WINE_PLAN="$scratch/plan"

failures=0
# check NAME PROGRAM PLAN STATUS RUNS STDOUT STDERR
#   PLAN: the stand-in's steps, separated by ';'. STDOUT: the whole standard output expected.
#   STDERR: the whole standard error expected, with @ for the program's name.
check() {
  name=$1 program=$2 plan=$3 want_status=$4 want_runs=$5 want_out=$6 want_err=$7
  printf '%s\n' "$plan" | tr ';' '\n' | sed 's/^ *//' >"$FAKE_WINE_PLAN"
  : >"$FAKE_WINE_LOG"
  status=0
  /bin/sh "$source_dir/cmake/wine-run.sh" "$scratch/prefix" "$scratch/bin/$program" one "two words" \
    >"$scratch/out" 2>"$scratch/err" || status=$?
  runs=$(grep -c "wine64 .*/$program one two words\$" "$FAKE_WINE_LOG" || true)
  printf '%s' "$want_err" | sed "s|@|$program|g" >"$scratch/want_err"
  [ -z "$want_err" ] || echo >>"$scratch/want_err"
  printf '%s' "$want_out" >"$scratch/want_out"
  [ -z "$want_out" ] || echo >>"$scratch/want_out"
  problems=""
  [ "$status" = "$want_status" ] || problems="$problems status $status, not $want_status;"
  [ "$runs" = "$want_runs" ] || problems="$problems $runs runs of the program, not $want_runs;"
  cmp -s "$scratch/out" "$scratch/want_out" || problems="$problems other standard output;"
  cmp -s "$scratch/err" "$scratch/want_err" || problems="$problems other standard error;"
  if [ "$(cat "$FAKE_WINE_PLAN")" != "" ]; then problems="$problems steps left: $(cat "$FAKE_WINE_PLAN");"; fi
  if [ -n "$problems" ]; then
    failures=$((failures + 1))
    echo "FAILED $name:$problems"
    echo "  standard output:"; sed 's/^/    /' "$scratch/out"
    echo "  expected:"; sed 's/^/    /' "$scratch/want_out"
    echo "  standard error:"; sed 's/^/    /' "$scratch/err"
    echo "  expected:"; sed 's/^/    /' "$scratch/want_err"
    echo "  calls:"; sed 's/^/    /' "$FAKE_WINE_LOG"
  else
    echo "passed $name"
  fi
}

nl='
'
check wine_fails_once_then_the_program_runs marks.exe "unstarted 1; started 0 hello" 0 2 hello \
  "wine-run.sh: Wine failed to start @ before it ran (status 1); trying once more"
check wine_fails_twice marks.exe "unstarted 1; unstarted 1" 1 2 "" \
  "wine-run.sh: Wine failed to start @ before it ran (status 1); trying once more${nl}wine-run.sh: Wine failed to start @ once more (status 1)${nl}wine-run.sh: @ ended with status 1 and printed nothing (it never started)"
check wine_fails_once_then_the_program_fails marks.exe "unstarted 1; started 4" 4 2 "" \
  "wine-run.sh: Wine failed to start @ before it ran (status 1); trying once more${nl}wine-run.sh: @ ended with status 4 and printed nothing (it had started)"
check the_program_fails_silently_is_not_repeated marks.exe "started 3" 3 1 "" \
  "wine-run.sh: @ ended with status 3 and printed nothing (it had started)"
check the_program_fails_with_output_is_not_repeated marks.exe "started 1 failed: x" 1 1 "failed: x" ""
check a_run_that_printed_is_not_repeated marks.exe "printed 1 some text" 1 1 "some text" ""
check a_run_that_wrote_errors_is_not_repeated marks.exe "errors 1 wine: trouble" 1 1 "" \
  "wine: trouble"
check a_program_that_marks_no_start_is_not_repeated plain.exe "unstarted 1" 1 1 "" \
  "wine-run.sh: @ ended with status 1 and printed nothing (it marks no start, so whether it ran is not known)"
check a_run_that_passes_says_nothing marks.exe "started 0 fine" 0 1 fine ""
check a_program_that_marks_no_start_passes plain.exe "printed 0 fine" 0 1 fine ""

# A program killed while it runs, as ctest kills one at its timeout, has shown what it printed
# until then: the output is copied out as it grows, not only at the end.
printf 'hangs 0 halfway there\n' >"$FAKE_WINE_PLAN"
: >"$FAKE_WINE_LOG"
setsid /bin/sh "$source_dir/cmake/wine-run.sh" "$scratch/prefix" "$scratch/bin/marks.exe" \
  >"$scratch/out" 2>"$scratch/err" &
runner=$!
shown=false
for tick in $(seq 1 500); do
  if grep -q "halfway there" "$scratch/out"; then shown=true; break; fi
  sleep 0.02
done
kill -KILL "-$runner" 2>/dev/null || true
wait "$runner" 2>/dev/null || true
if $shown; then
  echo "passed a_killed_program_has_shown_its_output"
else
  failures=$((failures + 1))
  echo "FAILED a_killed_program_has_shown_its_output: nothing of its output came out in 10 s"
fi

[ "$failures" = 0 ] || { echo "$failures cases failed"; exit 1; }
