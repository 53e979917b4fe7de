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
runs=${3:-5}

bench_prepare
echo "building $files files in $folders folders under $work ..."
python3 "$root/bench/make_tree.py" "$work/src" "$files" "$folders"
cp -a "$work/src" "$work/dst"
mkdir -p "$work/empty"

ours=() theirs=() floor=()
for ((r = 0; r < runs; r++)); do  # interleaved, so that drift hits all three alike
    ours+=("$(median_seconds 1 "$sync_bin" --dry-run --quiet -d "$work/src" "$work/dst")")
    theirs+=("$(median_seconds 1 rsync -an --delete "$work/src/" "$work/dst/")")
    floor+=("$(median_seconds 1 sh -c "find '$work/src' '$work/dst' -printf '%s %T@ %p\n' >/dev/null")")
done
med() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
t_ours=$(med "${ours[@]}") t_rsync=$(med "${theirs[@]}") t_floor=$(med "${floor[@]}")

peak_same=$(peak_kib "$sync_bin" --dry-run --quiet -d "$work/src" "$work/dst")
peak_copy=$(peak_kib "$sync_bin" --dry-run --quiet -d "$work/src" "$work/empty")
planned=$("$sync_bin" --dry-run --quiet -d "$work/src" "$work/empty" | grep -a '共有' || true)

echo
echo "two identical trees of $files files in $folders folders, median of $runs runs:"
printf '  twinfold-sync --dry-run -d  %8.3f s\n' "$t_ours"
printf '  rsync -an --delete          %8.3f s\n' "$t_rsync"
printf '  find listing floor          %8.3f s\n' "$t_floor"
echo "  ratio to rsync:         $(ratio "$t_ours" "$t_rsync")  (goal: at most 0.5)"
echo "  ratio to listing floor: $(ratio "$t_ours" "$t_floor")  (goal: at most 1.0)"
echo "  peak memory, identical trees:      $((peak_same / 1024)) MB"
echo "  peak memory, $files copies planned: $((peak_copy / 1024)) MB  (goal: under 60 MB)"
echo "  ${planned#*]  }"
