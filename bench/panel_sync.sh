#!/usr/bin/env bash
# A task panel against the headless runner: the first mirror of FILES small files into an empty
# target, once from a task panel on screen (bench/panel_sync.cpp) and once with twinfold-sync,
# both with 4 workers, without and with detail lines, in interleaved runs of one release build.
# Prints every run, the medians, the ratios panel / runner, the GUI thread's longest stall and
# the peak memory. The panel runs under an Xvfb of its own (offscreen when there is none). Every
# target is checked against the source.
#   bench/panel_sync.sh [FILES] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/lib.sh"
files=${1:-100000}
runs=${2:-3}
threads=4

bench_prepare
# The desktop program's parts are needed here: a release build of its own, runner included.
gui_build="$root/build-bench-gui"
BUILD_DIR="$gui_build" "$root/scripts/build" -DCMAKE_BUILD_TYPE=Release \
    -DTWINFOLD_BUILD_TESTS=OFF >/dev/null
cmake --build "$gui_build" --target panel_sync_bench >/dev/null
sync_bin="$gui_build/bin/twinfold-sync"
panel_bin="$gui_build/bench/panel_sync_bench"
display=(env QT_QPA_PLATFORM=offscreen)
command -v xvfb-run >/dev/null && display=(xvfb-run -a -s "-screen 0 1280x1024x24")

bench_tree "$files" $((files / 20))

# What the sync must reproduce: type, size, mode and (but for folders, whose times change with
# their contents) mtime of every item, and every file's content.
fingerprint() {
    (cd "$1" && find . -mindepth 1 \( -type d -printf '%P d %m\n' \) -o \
        -printf '%P %y %s %m %T@\n' | LC_ALL=C sort &&
        find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r md5sum) | md5sum | cut -d' ' -f1
}
expected=$(fingerprint "$work/src")

# measure NAME CMD...: one run of CMD into an empty target; sets secs (wall time), kib (peak
# memory) and out (standard output), and checks the target.
measure() {
    local name=$1; shift
    rm -rf "$work/dst" "$TWINFOLD_DATA_DIR"
    sync
    local start end
    start=$(date +%s.%N)
    out=$(/usr/bin/time -f '%M' -o "$work/peak" "$@" 2>/dev/null)
    end=$(date +%s.%N)
    secs=$(echo "$end - $start" | bc -l)
    kib=$(tail -n 1 "$work/peak")
    [[ "$(fingerprint "$work/dst")" == "$expected" ]] ||
        echo "  MISMATCH: the $name left a target that differs from the source"
}

for details in 0 1; do
    flag=()
    [[ $details == 1 ]] && flag=(-v)
    runner_times=() panel_times=() ratios=() stalls=() peaks=()
    for ((r = 1; r <= runs; r++)); do
        measure runner "$sync_bin" -q -j "$threads" "${flag[@]}" "$work/src" "$work/dst"
        runner_secs=$secs runner_kib=$kib
        measure panel "${display[@]}" "$panel_bin" "$work/src" "$work/dst" "$details" "$threads"
        # The driver's own clock: from the start to the end of the sync and of its logs, without
        # the program's start and the display server's.
        panel_secs=$(awk '{print $2}' <<<"$out")
        stall=$(awk '{print $4}' <<<"$out")
        printf 'details %s run %d: runner %.3f s %d MB, panel %.3f s %d MB, GUI stall %d ms\n' \
            "$details" "$r" "$runner_secs" $((runner_kib / 1024)) "$panel_secs" $((kib / 1024)) \
            "$stall"
        runner_times+=("$runner_secs") panel_times+=("$panel_secs")
        ratios+=("$(ratio "$panel_secs" "$runner_secs")") stalls+=("$stall") peaks+=("$kib")
    done
    label="details off"
    [[ $details == 1 ]] && label="details on"
    printf '%s: median runner %.3f s, panel %.3f s; panel / runner %.3f (median of runs)\n' \
        "$label" "$(median "${runner_times[@]}")" "$(median "${panel_times[@]}")" \
        "$(median "${ratios[@]}")"
    # On a busy machine the fastest runs of each say more than any one pair.
    fastest_runner=$(printf '%s\n' "${runner_times[@]}" | sort -g | head -n 1)
    fastest_panel=$(printf '%s\n' "${panel_times[@]}" | sort -g | head -n 1)
    printf '  fastest runs: runner %.3f s, panel %.3f s; panel / runner %s\n' "$fastest_runner" \
        "$fastest_panel" "$(ratio "$fastest_panel" "$fastest_runner")"
    printf '  GUI thread longest stall %d ms (worst run); panel peak memory %d MB (largest)\n' \
        "$(printf '%s\n' "${stalls[@]}" | sort -g | tail -n 1)" \
        $(($(printf '%s\n' "${peaks[@]}" | sort -g | tail -n 1) / 1024))
done
echo "goals: panel / runner <= 1.1 with details off and <= 1.3 with details on; no stall over"
echo "       100 ms; under 150 MB"
