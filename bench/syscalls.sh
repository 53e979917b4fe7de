#!/usr/bin/env bash
# System calls per copied file: `strace -c -f` over the first mirror of FILES small files into an
# empty target with 8 workers, the calls of each kind divided by the files copied (listing and
# start-up included). Given a BASELINE commit, the same for twinfold-sync built from it, side by
# side ("before" and "after").
#   bench/syscalls.sh [FILES] [FOLDERS] [BASELINE]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/lib.sh"
files=${1:-100000}
folders=${2:-5000}
baseline=${3:-}

bench_prepare
bench_tree "$files" "$folders"
count=$(find "$work/src" -type f | wc -l)

# counts BINARY OUT: the strace summary of one first mirror, as "calls name" lines in OUT.
counts() {
    rm -rf "$work/dst"
    mkdir -p "$work/dst"
    strace -c -f -o "$work/strace.txt" "$1" -q -d -j 8 "$work/src" "$work/dst" >/dev/null 2>&1
    # Rows: % time, seconds, usecs/call, calls, [errors,] name; the total row is left out.
    awk '$1 ~ /^[0-9.]+$/ && $NF != "total" {print $4, $NF}' "$work/strace.txt" >"$2"
    rm -rf "$work/dst"
}

counts "$sync_bin" "$work/after.txt"
columns=("$work/after.txt")
heads=("now")
if [[ -n "$baseline" ]]; then
    build_baseline "$baseline"
    counts "$baseline_bin" "$work/before.txt"
    columns=("$work/before.txt" "$work/after.txt")
    heads=("$baseline" "now")
fi

echo
echo "system calls per copied file, first mirror of $count files with 8 workers:"
awk -v n="$count" -v heads="${heads[*]}" '
    FNR == 1 { file++ }
    { calls[$2, file] = $1; names[$2] = 1; total[file] += $1 }
    END {
        split(heads, head, " ")
        printf "  %-18s", "call"
        for (f = 1; f <= file; f++) printf " %12s", head[f]
        printf "\n"
        for (name in names) {
            line = sprintf("  %-18s", name)
            keep = 0
            for (f = 1; f <= file; f++) {
                v = calls[name, f] / n
                if (v >= 0.01) keep = 1
                line = line sprintf(" %12.2f", v)
            }
            if (keep) print line
        }
        printf "  %-18s", "all"
        for (f = 1; f <= file; f++) printf " %12.2f", total[f] / n
        printf "\n"
    }' "${columns[@]}" | { IFS= read -r first; echo "$first"; sort -k2 -gr; }
