#!/usr/bin/env bash
# Sync speed: `twinfold-sync -d -j N` (N = 1, 4, 8) against `rsync -a --delete`, `cp -a` and 8
# `cp -a` side by side (one per top folder) on the same trees, in one run:
#   1. the first mirror of FILES small files into an empty target;
#   2. the re-sync when nothing changed;
#   3. the re-sync after 5% of the files changed, 1% were deleted and 1% added;
#   4. the first mirror of 20 files of LARGE_MB MB (left out when LARGE_MB is 0).
# rsync, cp -a and the 8 cp -a are also timed with a `sync` after them for the first mirrors,
# since twinfold-sync has what it wrote on disk before it ends and they do not.
# Each result is checked against rsync's (content, mode, mtime of files and links). Prints the
# median of RUNS runs and the ratios. Each BASELINE commit (space-separated) is built and timed
# with 4 and 8 workers beside the others, to show what the changes since then cost or saved.
#   bench/sync.sh [FILES] [RUNS] [LARGE_MB] [BASELINES]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/lib.sh"
files=${1:-100000}
runs=${2:-3}
large_mb=${3:-200}
baselines=${4:-}
folders=$((files / 20))

bench_prepare

tools=("twinfold -j1" "twinfold -j4" "twinfold -j8" "rsync" "cp" "cp x8" "rsync+sync" "cp+sync"
    "cp x8+sync")
declare -A bins=([twinfold]=$sync_bin)
for commit in $baselines; do
    build_baseline "$commit"
    bins[$commit]=$baseline_bin
    tools+=("$commit -j4" "$commit -j8")
done
run_tool() {  # run_tool TOOL SRC DST
    case "$1" in
        *" -j"*) "${bins[${1% -j*}]}" -q -d -j "${1##* -j}" "$2" "$3" >/dev/null ;;
        rsync) rsync -a --delete "$2/" "$3/" ;;
        cp) cp -a "$2/." "$3/" ;;
        *+sync) run_tool "${1%+sync}" "$2" "$3" && sync ;;
        "cp x8") (cd "$2" && find . -mindepth 1 -maxdepth 1 -print0 |
            xargs -0 -r -P 8 -I{} cp -a {} "$3/") ;;
    esac
}
copies() { [[ "$1" == cp* || "$1" == *+sync ]]; }  # left out of the re-syncs

# What a user sees of a tree: type, size, mode and (for files and links) mtime, link targets,
# and every file's content hash. Folder times are left out: they change with their contents.
fingerprint() {
    (cd "$1" && find . -mindepth 1 \( -type d -printf '%P d %m\n' \) -o \
        -printf '%P %y %s %m %T@ %l\n' | LC_ALL=C sort &&
        find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r md5sum)
}

declare -A medians
# scenario NAME PREPARE_TARGET_FN SOURCE: times every tool, the tools taking turns in each round
# so that the machine's drift hits them alike; PREPARE_TARGET_FN DST readies the target. The
# first round's results are compared with rsync's.
scenario() {
    local name=$1 prepare=$2 src=$3
    local used=()
    declare -A times=() prints=()
    for tool in "${tools[@]}"; do
        [[ "$name" == no-change* || "$name" == changed* ]] && copies "$tool" && continue
        used+=("$tool")
    done
    for ((r = 0; r < runs; r++)); do
        for tool in "${used[@]}"; do
            rm -rf "$work/dst"
            "$prepare" "$work/dst"
            sync
            local start end
            start=$(date +%s.%N)
            run_tool "$tool" "$src" "$work/dst" || echo "  ($tool exited $?)"
            end=$(date +%s.%N)
            times[$tool]+="$(echo "$end - $start" | bc -l) "
            ((r == 0)) && prints[$tool]=$(fingerprint "$work/dst" | md5sum | cut -d' ' -f1)
        done
    done
    for tool in "${used[@]}"; do
        # shellcheck disable=SC2086  # the times are words
        medians["$name/$tool"]=$(median ${times[$tool]})
        [[ "${prints[$tool]}" != "${prints[rsync]}" ]] &&
            echo "  MISMATCH: $name/$tool differs from rsync's result"
    done
    printf '%-26s' "$name"
    for tool in "${used[@]}"; do printf '  %s %.3fs' "$tool" "${medians[$name/$tool]}"; done
    echo
}

empty_target() { mkdir -p "$1"; }
old_copy_target() { cp -a "$work/base" "$1"; }
identical_target() { cp -a "$work/src" "$1"; }

bench_tree "$files" "$folders"
scenario "first mirror (small)" empty_target "$work/src"
scenario "no-change re-sync" identical_target "$work/src"

# 5% changed (new content and time), 1% deleted, 1% added; base keeps the old state, and the
# shared tree stays as it is.
cp -a "$work/src" "$work/base"
cp -a "$work/src" "$work/changed"
python3 - "$work/changed" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(7)
paths = sorted(os.path.join(d, f) for d, _, fs in os.walk(root) for f in fs)
rng.shuffle(paths)
n = len(paths)
for p in paths[: n * 5 // 100]:
    with open(p, "ab") as f:
        f.write(rng.randbytes(rng.randint(1, 512)))
for p in paths[n * 5 // 100 : n * 6 // 100]:
    os.remove(p)
for i, p in enumerate(paths[n * 6 // 100 : n * 7 // 100]):
    with open(os.path.join(os.path.dirname(p), "new%06d.dat" % i), "wb") as f:
        f.write(rng.randbytes(rng.randint(0, 4096)))
PY
scenario "changed re-sync (5%)" old_copy_target "$work/changed"
rm -rf "$work/changed" "$work/base"

names=("first mirror (small)" "no-change re-sync" "changed re-sync (5%)")
if ((large_mb > 0)); then
    echo "building 20 files of $large_mb MB ..."
    mkdir -p "$work/large"
    for i in $(seq -w 1 20); do
        head -c "$((large_mb * 1024 * 1024))" /dev/urandom >"$work/large/big$i.bin"
    done
    scenario "first mirror (large)" empty_target "$work/large"
    rm -rf "$work/large"
    names+=("first mirror (large)")
fi
rm -rf "$work/dst"

echo
echo "ratios (median time of twinfold-sync / median time of the other tool):"
for name in "${names[@]}"; do
    for n in 1 4 8; do
        t=${medians["$name/twinfold -j$n"]}
        line=$(printf '  %-24s -j%s  vs rsync %s' "$name" "$n" "$(ratio "$t" "${medians[$name/rsync]}")")
        [[ -n "${medians[$name/cp]:-}" ]] && line+="  vs cp -a $(ratio "$t" "${medians[$name/cp]}")"
        [[ -n "${medians[$name/cp x8]:-}" ]] && line+="  vs 8 cp -a $(ratio "$t" "${medians[$name/cp x8]}")"
        [[ -n "${medians[$name/rsync+sync]:-}" ]] &&
            line+="  vs rsync;sync $(ratio "$t" "${medians[$name/rsync+sync]}")  vs cp -a;sync $(ratio "$t" "${medians[$name/cp+sync]}")  vs 8 cp -a;sync $(ratio "$t" "${medians[$name/cp x8+sync]}")"
        echo "$line"
    done
done
for commit in $baselines; do
    echo "now against $commit (median time of twinfold-sync now / of $commit):"
    for name in "${names[@]}"; do
        for n in 4 8; do
            printf '  %-24s -j%s  %s\n' "$name" "$n" \
                "$(ratio "${medians["$name/twinfold -j$n"]}" "${medians["$name/$commit -j$n"]}")"
        done
    done
done
echo "goals: first mirror (small) -j4 no slower than before; -j8 within 1.3 of 8 cp -a;sync;"
echo "       no-change re-sync -j8 <= 0.3 of rsync"
