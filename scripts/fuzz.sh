#!/usr/bin/env bash
# Builds the fuzz targets (preset linux-fuzz: clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs them, each on a scratch copy of its seed corpus.
#   bash scripts/fuzz.sh [SECONDS]   each target for SECONDS (default 600), on four cores:
#                                    three jobs of the settings run, one of the text conversions
#   bash scripts/fuzz.sh --ci        the short runs of CI: a fixed number of executions each
# VANTO_FUZZ_BUILD chooses another build folder than build/linux-fuzz. Findings (crash-*,
# timeout-*, oom-*, leak-*) are kept in <build>/findings; the exit status is 1 when there is one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${VANTO_FUZZ_BUILD:-$root/build/linux-fuzz}
fuzz=$root/tests/fuzz

cmake --preset linux-fuzz -B "$build" >/dev/null
cmake --build "$build" -j "$(( $(nproc) < 8 ? $(nproc) : 8 ))"

if [ "${1:-}" = "--ci" ]; then
  exec ctest --test-dir "$build" -R '^fuzz\.' -j 2 --output-on-failure
fi

seconds=${1:-600}
findings=$build/findings
logs=$build/fuzz-logs
rm -rf "$logs"
mkdir -p "$findings" "$logs"
export VANTO_FUZZ_ARTIFACTS=$findings

run() {  # target, then libFuzzer options; logs go to $logs/<target>
  local target=$1
  shift
  mkdir -p "$logs/$target"
  (cd "$logs/$target" &&
   sh "$fuzz/run.sh" "$build/tests/fuzz/fuzz_$target" "$fuzz/corpus/$target" "$fuzz/xml.dict" \
      -max_total_time="$seconds" "$@" >run.log 2>&1) || true
}

# libFuzzer's jobs each write fuzz-<n>.log in the current folder, with their own final stats.
run settings_run -jobs=3 -workers=3 &
run text_conversions &
wait

status=0
for target in settings_run text_conversions; do
  units=0
  rate=0
  # With -jobs the jobs' own logs hold the figures (run.log repeats them); else run.log does.
  shopt -s nullglob
  job_logs=("$logs/$target"/fuzz-*.log)
  shopt -u nullglob
  [ ${#job_logs[@]} -gt 0 ] || job_logs=("$logs/$target/run.log")
  for log in "${job_logs[@]}"; do
    n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    r=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
    units=$(( units + ${n:-0} ))
    rate=$(( rate + ${r:-0} ))
  done
  echo "$target: $units executions in ${seconds}s, $rate executions per second (all jobs)"
  grep -h '^settings run:' "${job_logs[@]}" || true
done
if compgen -G "$findings/*" >/dev/null; then
  echo "findings in $findings:"
  ls "$findings"
  status=1
fi
exit "$status"
