#!/usr/bin/env bash
# Every benchmark of the engine in one run on the same trees: the analysis (bench/analysis.sh),
# the system calls per copied file (bench/syscalls.sh, before and after BASELINE when given) and
# the syncs (bench/sync.sh, without the large files, BASELINE and SYNC_BASELINES timed beside).
#   bench/all.sh [FILES] [RUNS] [BASELINE] [SYNC_BASELINES]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
files=${1:-100000}
runs=${2:-5}
baseline=${3:-}
sync_baselines=${4:-$baseline}
folders=$((files / 20))

TWINFOLD_BENCH_WORK=$(mktemp -d "${TMPDIR:-/tmp}/twinfold-bench-XXXXXX")
export TWINFOLD_BENCH_WORK
trap 'rm -rf "$TWINFOLD_BENCH_WORK"' EXIT
"$root/bench/analysis.sh" "$files" "$folders" "$((runs * 2 + 1))"
"$root/bench/syscalls.sh" "$files" "$folders" $baseline
"$root/bench/sync.sh" "$files" "$runs" 0 "$sync_baselines"
