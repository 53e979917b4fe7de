#!/usr/bin/env bash
# The everyday re-sync: FILES small files of which 1% changed (new content and time), 1% were
# deleted and 1% added, with `twinfold-sync -d -j 1` and `-j 8` against `rsync -a --delete`
# (and rsync followed by `sync`, since twinfold-sync has its writes on disk when it ends), on a
# quiet disk and while the same file system holds 400 MB that another program wrote just before
# and the kernel has not written back yet. Each run starts from a fresh copy of the old target
# (made untimed and flushed). Each result is checked against the changed source. Prints the
# medians of RUNS runs and the ratios.
#   bench/incremental.sh [FILES] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/lib.sh"
files=${1:-50000}
runs=${2:-3}
folders=$((files / 20))

bench_prepare
bench_tree "$files" "$folders"
old=$work/incremental-old
changed=$work/incremental-changed
dst=$work/incremental-dst
other=$work/incremental-other-program.bin
rm -rf "$old" "$changed" "$dst" "$other"
"$sync_bin" -q -d -j 4 "$work/src" "$old" >/dev/null
cp -a "$work/src" "$changed"
python3 - "$changed" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(11)
paths = sorted(os.path.join(d, f) for d, _, fs in os.walk(root) for f in fs)
rng.shuffle(paths)
n = len(paths)
for p in paths[: n // 100]:
    with open(p, "ab") as f:
        f.write(rng.randbytes(rng.randint(1, 512)))
for p in paths[n // 100 : n * 2 // 100]:
    os.remove(p)
for i, p in enumerate(paths[n * 2 // 100 : n * 3 // 100]):
    with open(os.path.join(os.path.dirname(p), "new%06d.dat" % i), "wb") as f:
        f.write(rng.randbytes(rng.randint(0, 4096)))
PY

tools=("twinfold -j1" "twinfold -j8" "rsync" "rsync+sync")
run_tool() {  # run_tool TOOL SRC DST
    case "$1" in
        "twinfold -j"*) "$sync_bin" -q -d -j "${1##* -j}" "$2" "$3" ;;
        rsync) rsync -a --delete "$2/" "$3/" ;;
        rsync+sync) rsync -a --delete "$2/" "$3/" && sync ;;
    esac
}
# What a user sees of a tree: paths, types, sizes and file contents.
fingerprint() {
    (cd "$1" && find . -mindepth 1 \( -type d -printf '%P d\n' \) -o -printf '%P %y %s\n' |
        LC_ALL=C sort &&
        find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r md5sum)
}
expected=$(fingerprint "$changed")

declare -A quiet busy
for ((run = 0; run < runs; run++)); do
    for tool in "${tools[@]}"; do
        for load in quiet busy; do
            rm -rf "$dst" "$other"
            cp -a "$old" "$dst"
            sync
            if [[ $load == busy ]]; then
                # Another program's 400 MB, still in the page cache when the run starts.
                dd if=/dev/urandom of="$other" bs=1M count=400 status=none
            fi
            took=$(seconds run_tool "$tool" "$changed" "$dst")
            if [[ $load == quiet ]]; then quiet[$tool]+=" $took"; else busy[$tool]+=" $took"; fi
            if [[ "$(fingerprint "$dst")" != "$expected" ]]; then
                echo "$tool ($load) left a target that differs from the source" >&2
                exit 1
            fi
        done
    done
done
rm -rf "$other"
sync

echo "$files files, 1% changed, 1% deleted, 1% added; median of $runs runs:"
for tool in "${tools[@]}"; do
    # shellcheck disable=SC2086
    printf '  %-14s quiet disk %7.3fs   with 400 MB unwritten %7.3fs\n' "$tool" \
        "$(median ${quiet[$tool]})" "$(median ${busy[$tool]})"
done
# shellcheck disable=SC2086
m() { median ${1}; }
echo "ratios (twinfold-sync / rsync -a --delete):"
for tool in "twinfold -j1" "twinfold -j8"; do
    printf '  %-14s quiet %s   with 400 MB unwritten %s   (vs rsync;sync: %s, %s)\n' "$tool" \
        "$(ratio "$(m "${quiet[$tool]}")" "$(m "${quiet[rsync]}")")" \
        "$(ratio "$(m "${busy[$tool]}")" "$(m "${busy[rsync]}")")" \
        "$(ratio "$(m "${quiet[$tool]}")" "$(m "${quiet[rsync+sync]}")")" \
        "$(ratio "$(m "${busy[$tool]}")" "$(m "${busy[rsync+sync]}")")"
done
rm -rf "$old" "$changed" "$dst"
