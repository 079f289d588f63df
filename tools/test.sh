#!/usr/bin/env bash
# The project's test command: installs what a fresh Debian 12 machine lacks, then
#   1. builds with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test with CTest;
#   2. builds the tests of the threaded layers again with ThreadSanitizer (build-tsan) and runs them;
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
# The test programs compile in unity batches (see QUILLMORET_UNITY_TESTS in CMakeLists.txt): compiling
# is most of the command's time on a machine without a compiler cache.
unity="${QUILLMORET_UNITY_TESTS:-8}"
# Line tables (-g1) are all a sanitizer report needs, and they build much faster than full debug
# information.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1" -DQUILLMORET_SANITIZE=ON \
    -DQUILLMORET_ENV=dev -DQUILLMORET_UNITY_TESTS="$unity"
cmake --build "$build" --parallel "$jobs"
(
    export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
    export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
    cd "$build"
    # Twice as many tests as cores: many of them wait on timers and on servers in other processes.
    ctest --output-on-failure --parallel "$((jobs * 2))" --timeout 300 -LE e2e "$@"
    # The window's tests: each drives a real display server, D-Bus and WebKit's processes, and waits
    # for what a person would see rather than for a time. A failure fails. Where each can have a
    # network namespace of its own they run side by side, one for every two cores (at least two);
    # elsewhere CTest runs them one at a time.
    ctest --output-on-failure --parallel "$((jobs > 4 ? jobs / 2 : 2))" --timeout 300 -L e2e "$@"
)

if [ "${QUILLMORET_SKIP_TSAN:-0}" != 1 ]; then
    echo "== ThreadSanitizer"
    # The tests of the code that owns threads and of its callers across them: the main and worker
    # queues, the URL session, the user-pool client and its tasks, notifications and analytics, the
    # chat client (its token arrives from the pool's worker threads), the backend handler, the
    # identity handlers over the pool, and the local stack's servers. The screens above them are
    # single-threaded models that reach threads only through these, and the window drives GTK and
    # WebKit, which are not built for ThreadSanitizer.
    tsan="${QUILLMORET_TSAN_BUILD_DIR:-build-tsan}"
    cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DQUILLMORET_TSAN=ON \
        -DQUILLMORET_BUILD_BENCHMARKS=OFF -DQUILLMORET_BUILD_APP=OFF -DQUILLMORET_ENV=dev -DQUILLMORET_UNITY_TESTS="$unity"
    cmake --build "$tsan" --parallel "$jobs" --target \
        platform_dispatch_tests platform_foundation_tests platform_appplatform_tests platform_notifications_tests \
        platform_chat_tests \
        platform_userpool_tests platform_userpool_integration_tests core_tests identity_tests \
        identity_integration_tests devstack_tests devstack_integration_tests
    (
        # A report fails the test that made it.
        export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tools/tsan.supp}"
        cd "$tsan"
        # Only what was built: the other folders' executables are absent and carry no label.
        ctest --output-on-failure --parallel "$((jobs * 2))" --timeout 600 -L "platform|core|identity|devstack" "$@"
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
