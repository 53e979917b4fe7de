#!/usr/bin/env bash
# Log window cost: lines per second that four writer threads deliver into a stream with a visible
# log window, against a file-only stream, and the GUI thread's longest stall meanwhile (a 5 ms
# timer on the GUI thread). Runs under an Xvfb of its own (offscreen when there is none).
# Prints every run, the medians and the ratio.
#   bench/log_window.sh [LINES_PER_WRITER] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/lib.sh"
lines=${1:-100000}
runs=${2:-15}

bench_prepare
cmake --build "$root/build-bench" --target log_window_bench >/dev/null
program="$root/build-bench/bench/log_window_bench"
if command -v xvfb-run >/dev/null; then
    xvfb-run -a -s "-screen 0 1280x1024x24" "$program" "$lines" "$runs"
else
    QT_QPA_PLATFORM=offscreen "$program" "$lines" "$runs"
fi
