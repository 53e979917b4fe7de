#!/usr/bin/env bash
# Keeping versions: `twinfold-sync -d -j 4` with and without `--versions DIR` against
# `rsync -a --delete` and `rsync -a --delete --backup --backup-dir=DIR` on the same trees:
#   1. the re-sync when nothing changed;
#   2. the mirror of a source from which 10% of the files were removed (each run starts from a
#      fresh copy of the synchronised target, made untimed).
# The versions folders are beside the target, on its file system. Checks that every run kept
# the deleted files (twinfold's run folder, rsync's backup folder). Prints the medians of RUNS
# runs and the ratios.
#   bench/versions.sh [FILES] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/lib.sh"
files=${1:-100000}
runs=${2:-3}
folders=$((files / 20))

bench_prepare
bench_tree "$files" "$folders"
src=$work/src
synced=$work/versions-synced
fewer=$work/versions-fewer
rm -rf "$synced" "$fewer" "$work"/versions-dst "$work"/versions-kept
"$sync_bin" -q -d -j 4 "$src" "$synced" >/dev/null
# The source less every tenth file (their times and contents as they are).
cp -a "$src" "$fewer"
(cd "$fewer" && find . -type f | LC_ALL=C sort | awk 'NR % 10 == 0' | xargs -r rm -f)
deleted=$(( $(find "$src" -type f | wc -l) - $(find "$fewer" -type f | wc -l) ))

tools=("twinfold" "twinfold+versions" "rsync" "rsync+backup")
run_tool() {  # run_tool TOOL SRC DST KEPT
    case "$1" in
        twinfold) "$sync_bin" -q -d -j 4 "$2" "$3" ;;
        twinfold+versions) "$sync_bin" -q -d -j 4 --versions "$4" "$2" "$3" ;;
        rsync) rsync -a --delete "$2/" "$3/" ;;
        rsync+backup) rsync -a --delete --backup --backup-dir="$4" "$2/" "$3/" ;;
    esac
}
kept_files() { [[ -d "$1" ]] && find "$1" -type f | wc -l || echo 0; }

declare -A nochange mirror
for tool in "${tools[@]}"; do nochange[$tool]=""; mirror[$tool]=""; done
for ((run = 0; run < runs; run++)); do
    for tool in "${tools[@]}"; do
        kept=$work/versions-kept
        rm -rf "$kept"
        nochange[$tool]+=" $(seconds run_tool "$tool" "$src" "$synced" "$kept")"
        rm -rf "$work/versions-dst" "$kept"
        cp -a "$synced" "$work/versions-dst"
        sync
        mirror[$tool]+=" $(seconds run_tool "$tool" "$fewer" "$work/versions-dst" "$kept")"
        if [[ $tool == *versions || $tool == *backup ]]; then
            got=$(kept_files "$kept")
            if [[ $got -ne $deleted ]]; then
                echo "$tool kept $got of the $deleted deleted files" >&2
                exit 1
            fi
        fi
    done
done

echo "$files files in $folders folders; the mirror deletes $deleted of them; median of $runs runs:"
for tool in "${tools[@]}"; do
    # shellcheck disable=SC2086
    printf '  %-20s no-change %7.3fs   mirror deleting 10%% %7.3fs\n' "$tool" \
        "$(median ${nochange[$tool]})" "$(median ${mirror[$tool]})"
done
# shellcheck disable=SC2086
m() { median ${1}; }
echo "ratios (twinfold-sync / rsync):"
printf '  no-change re-sync        %s without versions, %s with (vs rsync --backup)\n' \
    "$(ratio "$(m "${nochange[twinfold]}")" "$(m "${nochange[rsync]}")")" \
    "$(ratio "$(m "${nochange[twinfold+versions]}")" "$(m "${nochange[rsync+backup]}")")"
printf '  mirror deleting 10%%      %s without versions, %s with (vs rsync --backup)\n' \
    "$(ratio "$(m "${mirror[twinfold]}")" "$(m "${mirror[rsync]}")")" \
    "$(ratio "$(m "${mirror[twinfold+versions]}")" "$(m "${mirror[rsync+backup]}")")"
printf '  versions cost            %s of the mirror without them\n' \
    "$(ratio "$(m "${mirror[twinfold+versions]}")" "$(m "${mirror[twinfold]}")")"
rm -rf "$synced" "$fewer" "$work/versions-dst" "$work/versions-kept"
