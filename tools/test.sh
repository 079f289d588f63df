#!/usr/bin/env bash
# The project's test command: installs what a fresh Debian 12 machine lacks, then
#   1. builds with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test with CTest;
#   2. builds the tests again with ThreadSanitizer (build-tsan) and runs them again;
#   3. builds the fuzz targets with clang and libFuzzer (build-fuzz) and runs each for a short time.
# Any failure stops the run with a non-zero status.
# Usage: tools/test.sh [extra ctest arguments, e.g. -L core]; the arguments go to both CTest passes.
# QUILLMORET_SKIP_TSAN=1 or QUILLMORET_SKIP_FUZZ=1 leave a pass out (for a quick local run; CI runs
# all three). QUILLMORET_FUZZ_SECONDS sets each fuzz target's time (default 20).
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh

jobs="$(nproc)"
root="$PWD"

echo "== AddressSanitizer and UndefinedBehaviorSanitizer"
build="${QUILLMORET_BUILD_DIR:-build-test}"
# Line tables (-g1) are all a sanitizer report needs, and they build much faster than full debug
# information.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1" -DQUILLMORET_SANITIZE=ON \
    -DQUILLMORET_ENV=dev
cmake --build "$build" --parallel "$jobs"
(
    export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
    export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
    cd "$build"
    ctest --output-on-failure --parallel "$jobs" --timeout 300 -LE e2e "$@"
    # The window's tests race a real display server, D-Bus and WebKit's processes; one that fails
    # gets two more tries (a failure that repeats still fails the run).
    ctest --output-on-failure --timeout 300 -L e2e --repeat until-pass:3 "$@"
)

if [ "${QUILLMORET_SKIP_TSAN:-0}" != 1 ]; then
    echo "== ThreadSanitizer"
    # Tests only: the benchmarks have nothing this pass would find, and the window's tests drive GTK
    # and WebKit, which are not built for ThreadSanitizer.
    tsan="${QUILLMORET_TSAN_BUILD_DIR:-build-tsan}"
    cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DQUILLMORET_TSAN=ON \
        -DQUILLMORET_BUILD_BENCHMARKS=OFF -DQUILLMORET_BUILD_APP=OFF -DQUILLMORET_ENV=dev
    cmake --build "$tsan" --parallel "$jobs"
    (
        # A report fails the test that made it.
        export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tools/tsan.supp}"
        cd "$tsan"
        ctest --output-on-failure --parallel "$jobs" --timeout 600 "$@"
    )
fi

if [ "${QUILLMORET_SKIP_FUZZ:-0}" != 1 ]; then
    echo "== Fuzz targets"
    fuzz="${QUILLMORET_FUZZ_BUILD_DIR:-build-fuzz}"
    cmake -S . -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
        -DCMAKE_CXX_COMPILER=clang++ -DQUILLMORET_FUZZ=ON -DQUILLMORET_BUILD_APP=OFF -DQUILLMORET_ENV=dev
    cmake --build "$fuzz" --target fuzzers --parallel "$jobs"
    QUILLMORET_FUZZ_BUILD_DIR="$fuzz" bash tools/fuzz.sh "${QUILLMORET_FUZZ_SECONDS:-20}"
fi
