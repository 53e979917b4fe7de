#!/usr/bin/env bash
# Sync speed: `twinfold-sync -d -j N` (N = 1, 4, 8) against `rsync -a --delete` and `cp -a` on
# the same trees, in one run:
#   1. the first mirror of FILES small files into an empty target;
#   2. the re-sync when nothing changed;
#   3. the re-sync after 5% of the files changed, 1% were deleted and 1% added;
#   4. the first mirror of 20 files of 200 MB.
# Each result is checked against rsync's (content, mode, mtime of files and links). Prints the
# median of RUNS runs and the ratios.
#   bench/sync.sh [FILES] [RUNS] [LARGE_MB]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/lib.sh"
files=${1:-100000}
runs=${2:-3}
large_mb=${3:-200}
folders=$((files / 20))

bench_prepare

tools=("twinfold -j1" "twinfold -j4" "twinfold -j8" "rsync" "cp")
run_tool() {  # run_tool TOOL SRC DST
    case "$1" in
        "twinfold -j"*) "$sync_bin" -q -d -j "${1#twinfold -j}" "$2" "$3" >/dev/null ;;
        rsync) rsync -a --delete "$2/" "$3/" ;;
        cp) cp -a "$2/." "$3/" ;;
    esac
}

# What a user sees of a tree: type, size, mode and (for files and links) mtime, link targets,
# and every file's content hash. Folder times are left out: they change with their contents.
fingerprint() {
    (cd "$1" && find . -mindepth 1 \( -type d -printf '%P d %m\n' \) -o \
        -printf '%P %y %s %m %T@ %l\n' | LC_ALL=C sort &&
        find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r md5sum)
}

declare -A median
# scenario NAME PREPARE_TARGET_FN SOURCE: times every tool; PREPARE_TARGET_FN DST readies the target.
scenario() {
    local name=$1 prepare=$2 src=$3
    local reference=""
    for tool in "${tools[@]}"; do
        [[ "$name" == no-change* || "$name" == changed* ]] && [[ "$tool" == cp ]] && continue
        local times=()
        for ((r = 0; r < runs; r++)); do
            rm -rf "$work/dst"
            "$prepare" "$work/dst"
            sync
            local start end
            start=$(date +%s.%N)
            run_tool "$tool" "$src" "$work/dst" || echo "  ($tool exited $?)"
            end=$(date +%s.%N)
            times+=("$(echo "$end - $start" | bc -l)")
        done
        median["$name/$tool"]=$(printf '%s\n' "${times[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
        local print
        print=$(fingerprint "$work/dst" | md5sum | cut -d' ' -f1)
        if [[ "$tool" == rsync ]]; then reference=$print; fi
        eval "fp_${tool//[^a-z0-9]/_}=$print"
    done
    for tool in "${tools[@]}"; do
        local var="fp_${tool//[^a-z0-9]/_}"
        [[ -n "${!var:-}" && "${!var}" != "$reference" ]] && echo "  MISMATCH: $name/$tool differs from rsync's result"
        unset "$var"
    done
    printf '%-26s' "$name"
    for tool in "${tools[@]}"; do
        [[ -n "${median[$name/$tool]:-}" ]] && printf '  %s %.3fs' "$tool" "${median[$name/$tool]}"
    done
    echo
}

empty_target() { mkdir -p "$1"; }
old_copy_target() { cp -a "$work/base" "$1"; }
identical_target() { cp -a "$work/src" "$1"; }

echo "building $files small files in $folders folders ..."
python3 "$root/bench/make_tree.py" "$work/src" "$files" "$folders"
scenario "first mirror (small)" empty_target "$work/src"
scenario "no-change re-sync" identical_target "$work/src"

# 5% changed (new content and time), 1% deleted, 1% added; base keeps the old state.
cp -a "$work/src" "$work/base"
python3 - "$work/src" <<'PY'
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
scenario "changed re-sync (5%)" old_copy_target "$work/src"
rm -rf "$work/src" "$work/base"

echo "building 20 files of $large_mb MB ..."
mkdir -p "$work/large"
for i in $(seq -w 1 20); do
    head -c "$((large_mb * 1024 * 1024))" /dev/urandom >"$work/large/big$i.bin"
done
scenario "first mirror (large)" empty_target "$work/large"

echo
echo "ratios (median time of twinfold-sync / median time of the other tool):"
for name in "first mirror (small)" "no-change re-sync" "changed re-sync (5%)" "first mirror (large)"; do
    for n in 1 4 8; do
        t=${median["$name/twinfold -j$n"]}
        line=$(printf '  %-24s -j%s  vs rsync %s' "$name" "$n" "$(ratio "$t" "${median[$name/rsync]}")")
        [[ -n "${median[$name/cp]:-}" ]] && line+="  vs cp -a $(ratio "$t" "${median[$name/cp]}")"
        echo "$line"
    done
done
echo "goals: first mirror (small) -j4 <= 0.5 of rsync and < 1.0 of cp -a;"
echo "       no-change re-sync <= 0.5 of rsync; first mirror (large) within 1.1 of cp -a"
