#!/usr/bin/env bash
# Prints every performance figure of the engine: the machine, the realtime
# factors of the benchmark (straightforward engine, fast engine, Faust peer)
# and the fast engine's cost per sample at each block size of the axis (16 to
# 2048 frames per call) from a g++ and a clang release build, the same axis for
# the built plug-in through the host library, the instructions per second of
# audio under callgrind (the fast engine at 32 and at 512 frames per call too),
# and the resident memory of one plug-in instance.
#
#   tools/perf_figures.sh
#
# KORVELIN_PERF_GCC_BUILD, KORVELIN_PERF_CLANG_BUILD: build folders (default
# build/perf-gcc and build/perf-clang, configured here when missing, built with
# KORVELIN_PERF_JOBS jobs, default 6);
# KORVELIN_PERF_REPETITIONS: repetitions of each benchmark (default 5, run in
# random order; the table shows the medians); KORVELIN_PERF_CORE: a core to pin
# every timed run to (taskset -c; default: none), which steadies the figures on a
# machine that other work shares. Needs faust (for the peer) and valgrind (for the counts).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
gcc_build=${KORVELIN_PERF_GCC_BUILD:-$root/build/perf-gcc}
clang_build=${KORVELIN_PERF_CLANG_BUILD:-$root/build/perf-clang}
repetitions=${KORVELIN_PERF_REPETITIONS:-5}
pin=()
if [[ -n ${KORVELIN_PERF_CORE:-} ]]; then pin=(taskset -c "$KORVELIN_PERF_CORE"); fi
targets=(engine_bench engine_driver process_bench instance_memory)

build() {  # folder, C compiler, C++ compiler
    if [[ ! -f $1/CMakeCache.txt ]]; then
        CC=$2 CXX=$3 cmake -S "$root" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    fi
    cmake --build "$1" --target "${targets[@]}" --parallel "${KORVELIN_PERF_JOBS:-6}" >/dev/null
}

build "$gcc_build" gcc g++
build "$clang_build" clang clang++

echo "== Machine"
lscpu | grep -E '^(Model name|CPU\(s\)|Thread\(s\) per core|Core\(s\) per socket|CPU max MHz|L1d cache|L2 cache|L3 cache):' || true
echo "g++: $(g++ --version | head -n 1)"
echo "clang: $(clang++ --version | head -n 1)"
if command -v faust >/dev/null; then echo "faust: $(faust --version | head -n 1)"; fi
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
if [[ ${#pin[@]} -gt 0 ]]; then echo "timed runs pinned to core $KORVELIN_PERF_CORE"; fi

for build_dir in "$gcc_build" "$clang_build"; do
    echo
    echo "== Realtime factors, $(grep -m1 '^CMAKE_CXX_COMPILER:' "$build_dir/CMakeCache.txt" | cut -d= -f2) build ($build_dir)"
    # Repetitions in random order, so that a busy spell of the machine does not
    # fall on one benchmark alone.
    "${pin[@]}" "$build_dir/bench/engine_bench" --benchmark_repetitions="$repetitions" \
        --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true 2>/dev/null
done

echo
echo "== Plug-in by frames per call, $(lscpu | sed -n 's/^Model name:[[:space:]]*//p' | head -n 1) (g++ build)"
"${pin[@]}" "$gcc_build/bench/process_bench" --benchmark_repetitions="$repetitions" \
    --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true 2>/dev/null

echo
echo "== Instructions per second of audio (callgrind, g++ build, 88 keys held)"
if command -v valgrind >/dev/null; then
    # Valgrind reports no AVX-512 to the program: there the fast engine runs
    # the kernel it chooses without it.
    echo "fast engine under valgrind: $(valgrind -q "$gcc_build/bench/engine_driver" fast 0 2>&1 >/dev/null | sed -n 's/^kernel: //p') kernel"
    # Two lengths of the same run: the difference leaves out start-up and warm-up.
    count() {  # engine, seconds[, frames per call]
        local out
        out=$(mktemp)
        valgrind --tool=callgrind --callgrind-out-file="$out" \
            "$gcc_build/bench/engine_driver" "$1" "$2" ${3:-} >/dev/null 2>&1
        awk '/^(summary|totals):/ {print $2; exit}' "$out"
        rm -f "$out"
    }
    engines=(reference fast fast-sse2)
    # The native Faust builds use instructions valgrind does not know.
    if "$gcc_build/bench/engine_driver" faust-scal-portable-gcc 0 >/dev/null 2>&1; then
        engines+=(faust-scal-portable-gcc faust-vec16-portable-gcc)
    fi
    for engine in "${engines[@]}"; do
        short=$(count "$engine" 1)
        long=$(count "$engine" 3)
        awk -v e="$engine" -v a="$short" -v b="$long" \
            'BEGIN {printf "%-22s %8.1f million instructions per second of audio\n", e, (b - a) / 2 / 1e6}'
    done
    for frames in 32 64 512; do
        short=$(count fast 1 "$frames")
        long=$(count fast 3 "$frames")
        awk -v f="$frames" -v a="$short" -v b="$long" \
            'BEGIN {printf "fast, %4d frames/call %8.1f million instructions per second of audio\n", f, (b - a) / 2 / 1e6}'
    done
else
    echo "valgrind not found"
fi

echo
echo "== Resident memory"
"$gcc_build/bench/instance_memory"
