#!/usr/bin/env bash
# The benchmarks: the program measured against the floor on the same machine in the same run, printed
# as a table of ratios beside their goals (README, "Benchmarks"). Slow (several minutes); not part of
# the test command or CI, which only build the benchmarks.
#
#   bash tools/bench.sh            a clean build (timed, ccache off), the test suite (timed), then all
#   bash tools/bench.sh --warm     reuse the benchmark build folder as it is; no build or test times
#
#   QUILLMORET_BENCH_BUILD_DIR   build folder (default: build-bench, optimised with line tables)
#   QUILLMORET_BENCH_RUNS        launches and round-trip rounds to take the median of (default: 5)
#   QUILLMORET_BENCH_JOBS        parallel build and test jobs (default: 3)
#   QUILLMORET_BENCH_CPUS        processors to measure on, as taskset takes them ("2,3"; default: all),
#                                so that other work can run on the rest (a loaded run)
set -euo pipefail
cd "$(dirname "$0")/.."

warm=0
for arg in "$@"; do
    case "$arg" in
        --warm) warm=1 ;;
        *) echo "usage: bash tools/bench.sh [--warm]" >&2; exit 2 ;;
    esac
done

# What a fresh machine lacks (packages, the npm user pool of the local stack and of the integration
# tests), installed while the network is still there.
[ -n "${QUILLMORET_BENCH_ISOLATED:-}" ] || bash tools/install-deps.sh

# The local stack listens on the dev build's fixed loopback ports: run in a network namespace of our
# own where the machine allows one, so that another stack or a window test on the machine can neither
# answer us nor be disturbed.
if [ -z "${QUILLMORET_BENCH_ISOLATED:-}" ] && unshare --net --map-root-user true 2>/dev/null &&
    command -v ip >/dev/null 2>&1; then
    export QUILLMORET_BENCH_ISOLATED=1
    exec unshare --net --map-root-user sh -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "$@"
fi

build="${QUILLMORET_BENCH_BUILD_DIR:-build-bench}"
runs="${QUILLMORET_BENCH_RUNS:-5}"
jobs="${QUILLMORET_BENCH_JOBS:-3}"
pin=()
[ -z "${QUILLMORET_BENCH_CPUS:-}" ] || pin=(taskset -c "$QUILLMORET_BENCH_CPUS")
out="$build/bench-results"
now() { date +%s%N; }
seconds_since() { echo $(( ($(now) - $1) / 1000000 )) | sed -E 's/([0-9]{3})$/.\1/; s/^\./0./'; }

configure() {
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLMORET_ENV=dev \
        -DCMAKE_CXX_COMPILER_LAUNCHER="$1" >/dev/null
}

build_seconds=""
test_seconds=""
if [ "$warm" = 0 ]; then
    echo "== cold build ($jobs jobs, no compiler cache)" >&2
    rm -rf "$build"
    start=$(now)
    CCACHE_DISABLE=1 configure ""
    CCACHE_DISABLE=1 cmake --build "$build" --parallel "$jobs" >"$build.log" 2>&1 ||
        { tail -n 40 "$build.log" >&2; exit 1; }
    build_seconds=$(seconds_since "$start")
    mv "$build.log" "$build/build.log"
    echo "== test suite (all but the window tests)" >&2
    start=$(now)
    (cd "$build" && ctest --parallel "$jobs" --timeout 300 -LE e2e >ctest.log 2>&1) ||
        { tail -n 40 "$build/ctest.log" >&2; exit 1; }
    test_seconds=$(seconds_since "$start")
else
    # A folder left by a cold run keeps its settings: another compiler launcher would rebuild it all.
    if [ ! -f "$build/CMakeCache.txt" ]; then
        launcher=""
        command -v ccache >/dev/null 2>&1 && launcher=ccache
        configure "$launcher"
    fi
    cmake --build "$build" --parallel "$jobs" --target bench_BackendRoundTripBench bench_IdentityTokenReadBench bench_DescriptionImportBench bench_StackWriteBench bare_requests bare_webview bare_window qmprobe \
        quillmoret devstack >/dev/null
fi
mkdir -p "$out"

echo "== backend round trip ($runs rounds)" >&2
: >"$out/roundtrip.txt"
for _ in $(seq 1 "$runs"); do
    "${pin[@]}" "$build/bench/bench_BackendRoundTripBench" --benchmark_min_time=0.5 >>"$out/roundtrip.txt" 2>/dev/null
done

echo "== identity-token read ($runs rounds)" >&2
: >"$out/token.txt"
for _ in $(seq 1 "$runs"); do
    "${pin[@]}" "$build/bench/bench_IdentityTokenReadBench" --benchmark_min_time=0.2 >>"$out/token.txt" 2>/dev/null
done

echo "== description import ($runs rounds)" >&2
: >"$out/description.txt"
for _ in $(seq 1 "$runs"); do
    "${pin[@]}" "$build/bench/bench_DescriptionImportBench" --benchmark_min_time=0.5 >>"$out/description.txt" 2>/dev/null
done

echo "== local stack's write, empty and full ($runs rounds)" >&2
: >"$out/stackwrite.txt"
for _ in $(seq 1 "$runs"); do
    "${pin[@]}" "$build/bench/bench_StackWriteBench" >>"$out/stackwrite.txt" 2>/dev/null
done

echo "== launch, stalls and memory ($runs launches of each program)" >&2
"${pin[@]}" python3 bench/drive.py "$build" "$out" "$runs"

python3 bench/report.py "$build" "$out" "$build_seconds" "$test_seconds"
