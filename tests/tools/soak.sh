#!/bin/bash
# Runs test stages again and again, first with every CPU busy, then on two CPUs, and counts
# what passed:  soak.sh LOADED_ROUNDS PINNED_ROUNDS LOG_FOLDER STAGE...
# Each STAGE is a make target that runs one stage without building anything new (the caller has
# built everything first). The loaded rounds run beside stress-ng with twice as many CPU workers
# as there are CPUs; the pinned rounds run under taskset -c 0,1, where nproc, and so the stage's
# parallel jobs, is 2. The log of each failing run is kept in LOG_FOLDER; the end shows the
# counts of every stage and exits non-zero when any run failed.
set -u
loaded=$1 pinned=$2 logs=$3
shift 3
stages=("$@")
make=${MAKE:-make}
mkdir -p "$logs"
declare -A passes failures
for stage in "${stages[@]}"; do passes[$stage]=0; failures[$stage]=""; done

stress_pid=
stage_pid=
stop_stress() {
  if [ -n "$stress_pid" ]; then
    kill "$stress_pid" 2>/dev/null
    wait "$stress_pid" 2>/dev/null
    stress_pid=
  fi
}
# Interrupted, the stage that runs is ended with everything it started (its own session).
stop_stage() {
  if [ -n "$stage_pid" ]; then
    kill -TERM -- "-$stage_pid" 2>/dev/null
    wait "$stage_pid" 2>/dev/null
    stage_pid=
  fi
}
trap 'stop_stage; stop_stress; exit 130' INT TERM
trap 'stop_stage; stop_stress' EXIT

run_rounds() {  # how: loaded or pinned; rounds
  local how=$1 rounds=$2 round stage log started result
  for ((round = 1; round <= rounds; ++round)); do
    for stage in "${stages[@]}"; do
      log="$logs/$stage-$how-$round.log"
      started=$SECONDS
      if [ "$how" = pinned ]; then
        setsid taskset -c 0,1 "$make" --no-print-directory "$stage" >"$log" 2>&1 &
      else
        setsid "$make" --no-print-directory "$stage" >"$log" 2>&1 &
      fi
      stage_pid=$!
      wait "$stage_pid"
      result=$?
      stage_pid=
      if [ $result -eq 0 ]; then
        passes[$stage]=$((passes[$stage] + 1))
        echo "soak: $stage, $how round $round: passed in $((SECONDS - started)) s"
        rm -f "$log"
      else
        failures[$stage]="${failures[$stage]} $how-$round"
        echo "soak: $stage, $how round $round: FAILED in $((SECONDS - started)) s, log in $log"
        grep -E "\*\*\*Failed|\*\*\*Timeout|\*\*\*Exception| Failed$|FAILED" "$log" | head -20
      fi
    done
  done
}

if [ "$loaded" -gt 0 ]; then
  command -v stress-ng >/dev/null || { echo "soak: stress-ng is not installed" >&2; exit 1; }
  workers=$((2 * $(nproc)))
  stress-ng --cpu "$workers" --timeout 0 --quiet &
  stress_pid=$!
  echo "soak: $loaded rounds beside stress-ng --cpu $workers"
  run_rounds loaded "$loaded"
  stop_stress
fi
if [ "$pinned" -gt 0 ]; then
  echo "soak: $pinned rounds under taskset -c 0,1"
  run_rounds pinned "$pinned"
fi

echo
echo "soak: $loaded loaded and $pinned pinned rounds of each stage"
status=0
for stage in "${stages[@]}"; do
  total=$((loaded + pinned))
  if [ -z "${failures[$stage]}" ]; then
    echo "  $stage: $total of $total passed"
  else
    echo "  $stage: ${passes[$stage]} of $total passed; failed:${failures[$stage]}"
    status=1
  fi
done
exit $status
