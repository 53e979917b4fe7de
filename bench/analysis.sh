#!/usr/bin/env bash
# Analysis speed: `twinfold-sync --dry-run` against `rsync -an --delete` and against the listing
# floor (find printing size, mtime and path of both trees), on two identical trees of 100,000
# files in 5,000 folders; then the peak memory of planning 100,000 copies into an empty target.
#   bench/analysis.sh [FILES] [FOLDERS] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/lib.sh"
files=${1:-100000}
folders=${2:-5000}
runs=${3:-7}

bench_prepare
bench_tree "$files" "$folders"
rm -rf "$work/dst" "$work/empty"
cp -a "$work/src" "$work/dst"
mkdir -p "$work/empty"

ours=() theirs=() floor=()
for ((r = 0; r < runs; r++)); do  # interleaved, so that drift hits all three alike
    ours+=("$(seconds "$sync_bin" --dry-run --quiet -d "$work/src" "$work/dst")")
    theirs+=("$(seconds rsync -an --delete "$work/src/" "$work/dst/")")
    floor+=("$(seconds sh -c "find '$work/src' '$work/dst' -printf '%s %T@ %p\n' >/dev/null")")
done
t_ours=$(median "${ours[@]}") t_rsync=$(median "${theirs[@]}") t_floor=$(median "${floor[@]}")

peaks_same=() peaks_copy=()
for ((r = 0; r < 3; r++)); do
    peaks_same+=("$(peak_kib "$sync_bin" --dry-run --quiet -d "$work/src" "$work/dst")")
    peaks_copy+=("$(peak_kib "$sync_bin" --dry-run --quiet -d "$work/src" "$work/empty")")
done
peak_same=$(median "${peaks_same[@]}") peak_copy=$(median "${peaks_copy[@]}")
planned=$("$sync_bin" --dry-run --quiet -d "$work/src" "$work/empty" | grep -a '共有' || true)
rm -rf "$work/dst" "$work/empty"

echo
echo "two identical trees of $files files in $folders folders, median of $runs runs:"
printf '  twinfold-sync --dry-run -d  %8.3f s\n' "$t_ours"
printf '  rsync -an --delete          %8.3f s\n' "$t_rsync"
printf '  find listing floor          %8.3f s\n' "$t_floor"
echo "  ratio to rsync:         $(ratio "$t_ours" "$t_rsync")  (goal: at most 0.25)"
echo "  ratio to listing floor: $(ratio "$t_ours" "$t_floor")  (goal: at most 0.5)"
echo "  peak memory, identical trees:      $((peak_same / 1024)).$(((peak_same % 1024) * 10 / 1024)) MB"
echo "  peak memory, $files copies planned: $((peak_copy / 1024)).$(((peak_copy % 1024) * 10 / 1024)) MB  (goal: at most 20 MB)"
echo "  ${planned#*]  }"
