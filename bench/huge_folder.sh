#!/usr/bin/env bash
# One folder of COUNT small files (0 to 64 bytes; 1,000,000 by default): the peak memory and the
# wall time of twinfold-sync against rsync in the same run, one run each:
#   - the no-change analysis (`twinfold-sync -n -d`) against `rsync -an --delete` (and plain
#     `rsync -an`, which holds only the source's list), and the
#     no-change run (`twinfold-sync -d`) against `rsync -a --delete`, on two identical trees;
#   - the first copy into an empty target (`twinfold-sync -d`, and the plan alone with -n)
#     against `rsync -a` and `cp -a`, each checked against the source.
# Prints each measurement and the ratios twinfold-sync / rsync (and / cp -a).
#   bench/huge_folder.sh [COUNT]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/lib.sh"
count=${1:-1000000}

bench_prepare
src=$work/huge-$count
if [[ ! -e "$src.made" ]]; then
    rm -rf "$src"
    echo "building one folder of $count files under $work ..."
    python3 "$root/bench/make_tree.py" "$src" "$count" 1 --size-max 64
    touch "$src.made"
fi
same=$work/huge-same
fresh=$work/huge-fresh
rm -rf "$same" "$fresh"
cp -a "$src" "$same"
sync

# measure NAME CMD... : runs CMD once; stores its wall seconds and peak KiB (GNU time) under NAME.
declare -A secs kib
measure() {
    local name=$1 out
    shift
    out=$(/usr/bin/time -f '%e %M' "$@" 2>&1 >/dev/null | tail -n 1)
    secs[$name]=${out% *}
    kib[$name]=${out#* }
}
# first_copy NAME CMD... : measures CMD copying into an empty $fresh, then checks the copy.
first_copy() {
    local name=$1
    shift
    rm -rf "$fresh"
    sync
    measure "$name" "$@"
    if ! diff -r "$src" "$fresh" >/dev/null; then
        echo "$name left a copy that differs from the source" >&2
        exit 1
    fi
    rm -rf "$fresh"
}

measure "twinfold -n" "$sync_bin" -n -q -d "$src" "$same"
measure "rsync -an" rsync -an --delete "$src/" "$same/"
measure "rsync -an, no delete" rsync -an "$src/" "$same/"
measure "twinfold" "$sync_bin" -q -d "$src" "$same"
measure "rsync -a" rsync -a --delete "$src/" "$same/"
mkdir -p "$fresh"
measure "twinfold -n, empty" "$sync_bin" -n -q -d "$src" "$fresh"
first_copy "twinfold, empty" "$sync_bin" -q -d "$src" "$fresh"
first_copy "rsync -a, empty" rsync -a "$src/" "$fresh/"
first_copy "cp -a, empty" cp -a "$src" "$fresh"
rm -rf "$same"

mb() { printf '%.1f MB' "$(echo "${kib[$1]} / 1024" | bc -l)"; }
show() { printf '  %-20s %9.2f s  %10s\n' "$1" "${secs[$1]}" "$(mb "$1")"; }
# versus A B : the memory and time ratios of A to B.
versus() {
    printf '  %-20s / %-16s memory %s  time %s\n' "$1" "$2" "$(ratio "${kib[$1]}" "${kib[$2]}")" \
        "$(ratio "${secs[$1]}" "${secs[$2]}")"
}
echo
echo "one folder of $count files, one run each (wall time, peak memory):"
echo " identical trees:"
for name in "twinfold -n" "rsync -an" "rsync -an, no delete" "twinfold" "rsync -a"; do
    show "$name"
done
echo " first copy into an empty target:"
for name in "twinfold -n, empty" "twinfold, empty" "rsync -a, empty" "cp -a, empty"; do
    show "$name"
done
echo "ratios (goal for memory: at most 1.5):"
versus "twinfold -n" "rsync -an"
versus "twinfold -n" "rsync -an, no delete"
versus "twinfold" "rsync -a"
versus "twinfold, empty" "rsync -a, empty"
versus "twinfold, empty" "cp -a, empty"
