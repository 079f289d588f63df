#!/usr/bin/env bash
# Runs every fuzz target built in the fuzz build folder for a bounded time, starting from its seed
# corpus in tests/fuzz/corpus/<target>/. Any crash, sanitizer report, uncaught exception, time-out
# or memory blow-up fails the run; the input that caused it is kept under <build>/artifacts/.
# Usage: tools/fuzz.sh [seconds per target, default 20] [target names...]
# Inputs found along the way go to <build>/corpus/<target>/ (kept between runs; the tree's seed
# corpus is only read).
set -uo pipefail
cd "$(dirname "$0")/.."

build="${QUILLMORET_FUZZ_BUILD_DIR:-build-fuzz}"
seconds="${1:-20}"
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then
    for binary in "$build"/fuzzers/*; do [ -x "$binary" ] && targets+=("$(basename "$binary")"); done
fi
if ((${#targets[@]} == 0)); then
    echo "fuzz: no fuzz targets in $build/fuzzers (build them first)" >&2
    exit 1
fi
mkdir -p "$build/artifacts" "$build/logs"

run_one() {
    local name=$1 build=$2 seconds=$3
    local seeds="tests/fuzz/corpus/$name" found="$build/corpus/$name" log="$build/logs/$name.log"
    # A target's own libFuzzer flags (e.g. a -max_len past the default 4096 bytes), one a line.
    local options=()
    [ -f "tests/fuzz/$name.options" ] && mapfile -t options < <(grep -v -e '^#' -e '^$' "tests/fuzz/$name.options")
    mkdir -p "$found"
    if ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:allocator_may_return_null=1" \
       UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
       "$build/fuzzers/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
           "${options[@]}" -artifact_prefix="$build/artifacts/$name-" "$found" "$seeds" >"$log" 2>&1; then
        echo "fuzz: $name ok ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs in ${seconds}s)"
    else
        echo "fuzz: $name FAILED; its log follows (the input is under $build/artifacts/)"
        tail -n 60 "$log"
        return 1
    fi
}
export -f run_one

# Two at a time: the machine's other work (and CI's two cores) keep running.
printf '%s\n' "${targets[@]}" | xargs -P "${QUILLMORET_FUZZ_JOBS:-2}" -I{} bash -c 'run_one "$@"' _ {} "$build" "$seconds"
