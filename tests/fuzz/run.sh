#!/bin/sh
# Runs one fuzz target over a scratch copy of its seed corpus, with the bounds that every run
# keeps: time and memory per input, and the input's length.
#   run.sh FUZZER SEEDS DICT [libFuzzer options: -runs=N, -max_total_time=S, ...]
# A finding is written into $VANTO_FUZZ_ARTIFACTS (default: the current folder).
set -eu
fuzzer=$1 seeds=$2 dict=$3
shift 3
artifacts=${VANTO_FUZZ_ARTIFACTS:-.}
mkdir -p "$artifacts"
artifacts=$(cd "$artifacts" && pwd)
# The settings run flushes every file it writes: a folder in memory keeps that cheap.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  TMPDIR=/dev/shm
fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vanto-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/corpus" "$scratch/tmp"
cp -R "$seeds"/. "$scratch/corpus"/
# Each fuzzing process makes its settings folder here, so that none outlives the run, even when
# a process was killed.
TMPDIR=$scratch/tmp "$fuzzer" -dict="$dict" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
  -max_len=16384 -print_final_stats=1 -artifact_prefix="$artifacts/" "$@" "$scratch/corpus"
