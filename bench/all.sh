#!/usr/bin/env bash
# Every benchmark of the engine in one run on the same trees: the analysis (bench/analysis.sh),
# the system calls per copied file (bench/syscalls.sh, before and after BASELINE when given), the
# syncs (bench/sync.sh, without the large files, BASELINE and SYNC_BASELINES timed beside), the
# first mirror on tmpfs (bench/tmpfs_mirror.sh), the everyday re-sync of 1% changed, deleted and
# added files on a quiet disk and beside another program's unwritten data
# (bench/incremental.sh), and one folder of HUGE_COUNT entries (bench/huge_folder.sh, where
# present; 1,000,000 unless told, 0 leaves it out). Each prints its medians and its ratios.
#   bench/all.sh [FILES] [RUNS] [BASELINE] [SYNC_BASELINES] [HUGE_COUNT]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
files=${1:-100000}
runs=${2:-5}
baseline=${3:-}
sync_baselines=${4:-$baseline}
huge_count=${5:-1000000}
folders=$((files / 20))

TWINFOLD_BENCH_WORK=$(mktemp -d "${TMPDIR:-/tmp}/twinfold-bench-XXXXXX")
export TWINFOLD_BENCH_WORK
trap 'rm -rf "$TWINFOLD_BENCH_WORK"' EXIT
"$root/bench/analysis.sh" "$files" "$folders" "$((runs * 2 + 1))"
"$root/bench/syscalls.sh" "$files" "$folders" $baseline
"$root/bench/sync.sh" "$files" "$runs" 0 "$sync_baselines"
"$root/bench/tmpfs_mirror.sh" "$files" "$runs" "$sync_baselines"
"$root/bench/incremental.sh" "$files" "$runs"
if [[ -x "$root/bench/huge_folder.sh" ]] && ((huge_count > 0)); then
    "$root/bench/huge_folder.sh" "$huge_count"
fi
