# Shared helpers of the benchmarks: the release build, the work folder and its trees, timing with
# medians over interleaved runs, peak memory.

# bench_prepare: installs the tools, builds a release twinfold-sync into build-bench/ (sync_bin)
# and makes a work folder (work, removed at exit) that also holds the data folder. A folder named
# by TWINFOLD_BENCH_WORK is used and kept instead, so that the benchmarks of one run share their
# trees (bench/all.sh). A twinfold-sync named by TWINFOLD_BENCH_BIN is measured instead of the
# release build (nothing is built), so that two builds can be compared with the same script.
bench_prepare() {
    "$root/scripts/setup" --bench
    if [[ -n "${TWINFOLD_BENCH_BIN:-}" ]]; then
        sync_bin=$TWINFOLD_BENCH_BIN
        [[ -x "$sync_bin" ]] || { echo "TWINFOLD_BENCH_BIN: $sync_bin is not a program" >&2; exit 1; }
    else
        build_release "$root" "$root/build-bench"
        sync_bin="$root/build-bench/bin/twinfold-sync"
    fi
    if [[ -n "${TWINFOLD_BENCH_WORK:-}" ]]; then
        work=$TWINFOLD_BENCH_WORK
        mkdir -p "$work"
    else
        work=$(mktemp -d "${TMPDIR:-/tmp}/twinfold-bench-XXXXXX")
        trap 'rm -rf "$work"' EXIT
    fi
    export TWINFOLD_DATA_DIR="$work/data"
}

# build_release SOURCE BUILD: twinfold-sync of the sources in SOURCE, built into BUILD.
build_release() {
    BUILD_DIR="$2" "$1/scripts/build" -DCMAKE_BUILD_TYPE=Release -DTWINFOLD_BUILD_TESTS=OFF \
        -DTWINFOLD_GUI=OFF >/dev/null
}

# build_baseline COMMIT: twinfold-sync of COMMIT built into $work/baseline-COMMIT; sets
# baseline_bin to it.
build_baseline() {
    local dir="$work/baseline-$1"
    if [[ ! -x "$dir/build/bin/twinfold-sync" && ! -x "$dir/build/cli/twinfold-sync" ]]; then
        echo "building $1 ..."
        rm -rf "$dir"
        mkdir -p "$dir/source"
        git -C "$root" archive "$1" | tar -x -C "$dir/source"
        build_release "$dir/source" "$dir/build"
    fi
    baseline_bin=$dir/build/bin/twinfold-sync
    [[ -x "$baseline_bin" ]] || baseline_bin=$dir/build/cli/twinfold-sync  # older layout
}

# bench_tree FILES FOLDERS: the tree of FILES small files in FOLDERS folders at $work/src, made
# once per work folder.
bench_tree() {
    local stamp="$work/src-$1-$2.made"
    [[ -e "$stamp" && -d "$work/src" ]] && return
    rm -rf "$work/src" "$work"/src-*.made
    echo "building $1 files in $2 folders under $work ..."
    python3 "$root/bench/make_tree.py" "$work/src" "$1" "$2"
    touch "$stamp"
}

# seconds CMD... : the wall time of one run of CMD, its output dropped.
seconds() {
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}

# median VALUES... : the middle one in numeric order.
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# median_seconds RUNS CMD... : runs CMD RUNS times, prints the median wall time in seconds.
median_seconds() {
    local runs=$1; shift
    local times=()
    for ((i = 0; i < runs; i++)); do times+=("$(seconds "$@")"); done
    median "${times[@]}"
}

# peak_kib CMD... : the peak resident memory of CMD in KiB (GNU time).
peak_kib() {
    /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -n 1
}

ratio() { printf "%.3f" "$(echo "$1 / $2" | bc -l)"; }
