# Shared helpers of the benchmarks: timing with medians over interleaved runs, peak memory.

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
