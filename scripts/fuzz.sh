#!/usr/bin/env bash
# Builds the fuzz targets (preset linux-fuzz: clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs them, each on a scratch copy of its seed corpus.
#   bash scripts/fuzz.sh [SECONDS]   each target for SECONDS (default 600), on four cores:
#                                    three processes of the settings run, one of the conversions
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

# The settings run forks three processes that libFuzzer restarts after a finding (kept in
# $findings), so that one finding does not end the run; the text conversions run in one process.
counts=$logs/settings-run-counts.txt
VANTO_FUZZ_COUNTS=$counts run settings_run -fork=3 -ignore_crashes=1 &
run text_conversions &
wait

# Figures from libFuzzer's own reports: the last status line of the forking run, the final
# stats of the single process.
fork_status=$(grep -E '^#[0-9]+: cov:' "$logs/settings_run/run.log" | tail -n 1 || true)
units=$(sed -E 's/^#([0-9]+):.*/\1/' <<<"$fork_status")
elapsed=$(sed -E 's/.* time: ([0-9]+)s.*/\1/' <<<"$fork_status")
crashes=$(sed -E 's#.*oom/timeout/crash: ([0-9/]+) .*#\1#' <<<"$fork_status")
echo "settings_run: ${units:-0} executions in ${elapsed:-0}s," \
  "$(( ${units:-0} / (${elapsed:-0} > 0 ? ${elapsed:-1} : 1) )) per second (3 processes)," \
  "oom/timeout/crash: ${crashes:-?}"
if [ -f "$counts" ]; then
  awk '/^refused/ {n = $2; $1 = $2 = $3 = ""; sum[$0] += n}
       END {for (r in sum) print "refused " sum[r] " times:" r}' "$counts" | sort -k2,2nr
  grep '^settings run:' "$counts" | awk '{for (i = 1; i <= NF; i++) if ($i ~ /^[0-9]+$/) sum[i] += $i; line = $0}
       END {n = split(line, w, " "); out = "";
            for (i = 1; i <= n; i++) out = out (i > 1 ? " " : "") (w[i] ~ /^[0-9]+$/ ? sum[i] : w[i]);
            print out " (processes that ended without a finding)"}'
fi
units=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/text_conversions/run.log" | tail -n 1)
rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$logs/text_conversions/run.log" | tail -n 1)
echo "text_conversions: ${units:-0} executions in ${seconds}s, ${rate:-0} per second (1 process)"

status=0
if compgen -G "$findings/*" >/dev/null; then
  echo "findings in $findings:"
  ls "$findings"
  status=1
fi
exit "$status"
