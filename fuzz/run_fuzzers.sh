#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build: first once over each input kept in
# fuzz/regressions/<name>/ (inputs that once broke a target), then fuzzing for SECONDS from the
# seeds in fuzz/corpus/<name>/ and BUILD_DIR/fuzz/seeds/<name>/ (the long ones, which the build
# writes), up to JOBS targets at a time. New inputs go to the build's own corpus folder, never
# into the source tree; an input that breaks a target is kept in the build's artifacts folder
# and its log is shown.
#
# usage: run_fuzzers.sh BUILD_DIR SECONDS JOBS [TARGET...]
set -uo pipefail

build=$(cd "$1" && pwd)
seconds=$2
jobs=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in "$here"/*_fuzz.cpp; do
    name=$(basename "$source" _fuzz.cpp)
    targets+=("$name")
  done
fi

mkdir -p "$build/fuzz-logs" "$build/fuzz-artifacts"

# The length control. The item reader and the extraction have edges at 32,767 bytes (the
# longest text: an item of 32,766 bytes, a line of 32,767 with its LF), so their inputs may be
# up to 64 KiB long from the start (-len_control=0) instead of growing slowly from the size of
# the longest seed. A long input takes a hundred times as long as a short one, so the time
# each input is given is scaled by how fast it runs (-entropic_scale_per_exec_time): without
# that the long ones took nearly all of the run and the short ones were hardly fuzzed. The
# other targets keep libFuzzer's own choice: their inputs are short by nature (a typed line,
# a path of at most 129 characters, a key sequence).
length_options() {
  case $1 in
    item_reader|extraction) echo "-max_len=65536 -len_control=0 -entropic_scale_per_exec_time=1" ;;
  esac
}

run_one() {
  local name=$1
  local binary="$build/fuzz/${name}_fuzz"
  local log="$build/fuzz-logs/$name.log"
  local work="$build/fuzz-corpus/$name"
  mkdir -p "$work"
  if [ ! -x "$binary" ]; then
    echo "fuzz $name: no binary $binary"
    return 1
  fi
  : > "$log"
  local regressions=("$here/regressions/$name"/*)
  if [ -e "${regressions[0]}" ]; then
    if ! "$binary" "${regressions[@]}" >> "$log" 2>&1; then
      echo "fuzz $name: a kept regression input fails again (log: $log)"
      tail -n 30 "$log"
      return 1
    fi
  fi
  local seeds=()
  [ -d "$here/corpus/$name" ] && seeds+=("$here/corpus/$name")
  [ -d "$build/fuzz/seeds/$name" ] && seeds+=("$build/fuzz/seeds/$name")
  local lengths
  read -r -a lengths <<< "$(length_options "$name")"
  if "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
      "${lengths[@]}" -artifact_prefix="$build/fuzz-artifacts/$name-" "$work" "${seeds[@]}" \
      >> "$log" 2>&1; then
    local runs
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -n 1)
    echo "fuzz $name: clean after ${runs:-?} inputs in ${seconds} s"
    return 0
  fi
  echo "fuzz $name: FAILED (log: $log)"
  grep -E -A12 'property failed|ERROR: |runtime error' "$log" | head -n 40
  ls "$build/fuzz-artifacts/$name-"* 2>/dev/null
  return 1
}
export -f run_one length_options
export build seconds here

printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {}
status=$?
if [ $status -ne 0 ]; then
  echo "fuzzing found a problem (see above)"
  exit 1
fi
echo "fuzz targets ran clean: ${targets[*]}"
