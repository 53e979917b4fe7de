#!/usr/bin/env bash
# The first mirror of FILES small files on tmpfs, where the disk costs nothing and what is left
# is the program's own cost: `twinfold-sync -d -j 8` (and -j 1) against 8 `cp -a` side by side
# (one per top folder), `cp -a` and `rsync -a --delete`. Nothing is followed by `sync`: tmpfs has
# nothing to write back. Source and target live in a tmpfs of their own when the script may
# mount one (root), otherwise in /dev/shm. Prints the medians of RUNS runs and the ratios.
# Given BASELINE commits (space-separated), each is built and timed with 8 workers beside.
#   bench/tmpfs_mirror.sh [FILES] [RUNS] [BASELINES]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/lib.sh"
files=${1:-100000}
runs=${2:-3}
baselines=${3:-}
folders=$((files / 20))

# The trees go to tmpfs, whatever work folder the other benchmarks share.
shared_work=${TWINFOLD_BENCH_WORK:-}
memory=$(mktemp -d "/dev/shm/twinfold-tmpfs-XXXXXX")
mounted=0
if [[ $(id -u) == 0 ]] && mount -t tmpfs -o size=4g tmpfs "$memory" 2>/dev/null; then mounted=1; fi
cleanup() {
    if ((mounted)); then umount "$memory"; fi
    rm -rf "$memory"
}
trap cleanup EXIT
export TWINFOLD_BENCH_WORK=$memory/work
bench_prepare
declare -A bins=([twinfold]=$sync_bin)
tools=("twinfold -j1" "twinfold -j8" "cp x8" "cp" "rsync")
for commit in $baselines; do
    # Baselines are built once in the shared work folder, not in memory.
    work=${shared_work:-$work} build_baseline "$commit"
    bins[$commit]=$baseline_bin
    tools+=("$commit -j8")
done
bench_tree "$files" "$folders"
dst=$work/dst

run_tool() {  # run_tool TOOL SRC DST
    case "$1" in
        *" -j"*) "${bins[${1% -j*}]}" -q -d -j "${1##* -j}" "$2" "$3" >/dev/null ;;
        rsync) rsync -a --delete "$2/" "$3/" ;;
        cp) cp -a "$2/." "$3/" ;;
        "cp x8") (cd "$2" && find . -mindepth 1 -maxdepth 1 -print0 |
            xargs -0 -r -P 8 -I{} cp -a {} "$3/") ;;
    esac
}
fingerprint() {
    (cd "$1" && find . -mindepth 1 -printf '%P %y %s %m\n' | LC_ALL=C sort &&
        find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r md5sum)
}
expected=$(fingerprint "$work/src")

declare -A times
for ((r = 0; r < runs; r++)); do  # the tools take turns, so that drift hits them alike
    for tool in "${tools[@]}"; do
        rm -rf "$dst"
        mkdir -p "$dst"
        times[$tool]+=" $(seconds run_tool "$tool" "$work/src" "$dst")"
        if ((r == 0)) && [[ "$(fingerprint "$dst")" != "$expected" ]]; then
            echo "  MISMATCH: $tool left a target that differs from the source"
        fi
    done
done
rm -rf "$dst"

echo "first mirror of $files small files on tmpfs; median of $runs runs:"
declare -A medians
for tool in "${tools[@]}"; do
    # shellcheck disable=SC2086  # the times are words
    medians[$tool]=$(median ${times[$tool]})
    printf '  %-16s %7.3fs\n' "$tool" "${medians[$tool]}"
done
echo "ratios (median time of twinfold-sync / median time of the other tool):"
for tool in "${tools[@]}"; do
    [[ "$tool" == *" -j"* ]] || continue
    printf '  %-16s vs 8 cp -a %s  vs cp -a %s  vs rsync %s\n' "$tool" \
        "$(ratio "${medians[$tool]}" "${medians[cp x8]}")" \
        "$(ratio "${medians[$tool]}" "${medians[cp]}")" \
        "$(ratio "${medians[$tool]}" "${medians[rsync]}")"
done
echo "goal: -j8 within 1.5 of 8 cp -a"
