# Shared helpers of the benchmarks: timing with medians over interleaved runs, peak memory.

# bench_prepare: installs the tools, builds a release twinfold-sync into build-bench/ (sync_bin)
# and makes a work folder (work, removed at exit) that also holds the data folder.
bench_prepare() {
    "$root/scripts/setup" --bench
    BUILD_DIR="$root/build-bench" "$root/scripts/build" -DCMAKE_BUILD_TYPE=Release \
        -DTWINFOLD_BUILD_TESTS=OFF >/dev/null
    sync_bin="$root/build-bench/bin/twinfold-sync"
    work=$(mktemp -d "${TMPDIR:-/tmp}/twinfold-bench-XXXXXX")
    trap 'rm -rf "$work"' EXIT
    export TWINFOLD_DATA_DIR="$work/data"
}

# median_seconds RUNS CMD... : runs CMD RUNS times, prints the median wall time in seconds.
median_seconds() {
    local runs=$1; shift
    local times=()
    for ((i = 0; i < runs; i++)); do
        local start end
        start=$(date +%s.%N)
        "$@" >/dev/null 2>&1
        end=$(date +%s.%N)
        times+=("$(echo "$end - $start" | bc -l)")
    done
    printf '%s\n' "${times[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'
}

# peak_kib CMD... : the peak resident memory of CMD in KiB (GNU time).
peak_kib() {
    /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -n 1
}

ratio() { printf "%.3f" "$(echo "$1 / $2" | bc -l)"; }
