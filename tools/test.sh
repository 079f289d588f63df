#!/usr/bin/env bash
# The project's test command: installs what a fresh Debian 12 machine lacks, then
#   1. builds with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test with CTest;
#   2. builds the tests of the threaded layers again with ThreadSanitizer (build-tsan) and runs them;
#   3. builds the fuzz targets with libFuzzer (build-fuzz) and runs each for a short time.
# Any failure stops the run with a non-zero status. Each phase's time is printed at the end.
# Usage: tools/test.sh [extra ctest arguments, e.g. -L core]; the arguments go to both CTest passes.
# QUILLMORET_SKIP_TSAN=1 or QUILLMORET_SKIP_FUZZ=1 leave a pass out (for a quick local run; CI runs
# all three). QUILLMORET_FUZZ_SECONDS sets each fuzz target's time (default 20).
set -euo pipefail
cd "$(dirname "$0")/.."

# Each phase's wall time, printed when the command ends, however it ends.
phases=()
started=$(date +%s)
phase_started=$started
phase() { # phase NAME: the phase that ran since the last call
    local now; now=$(date +%s)
    phases+=("$(printf '%-44s %4d:%02d' "$1" $(((now - phase_started) / 60)) $(((now - phase_started) % 60)))")
    phase_started=$now
}
background=()
finish() {
    local status=$?
    # A pass that failed leaves nothing running behind it.
    for pid in "${background[@]}"; do kill -- "-$pid" 2>/dev/null || true; done
    local now; now=$(date +%s)
    echo "== Phase times (wall, minutes:seconds)"
    printf '%s\n' "${phases[@]}"
    printf '%-44s %4d:%02d\n' "whole command" $(((now - started) / 60)) $(((now - started) % 60))
    exit "$status"
}
trap finish EXIT

bash tools/install-deps.sh
phase "install what is missing"

jobs="$(nproc)"
root="$PWD"
run_tsan=$([ "${QUILLMORET_SKIP_TSAN:-0}" != 1 ] && echo 1 || echo 0)
run_fuzz=$([ "${QUILLMORET_SKIP_FUZZ:-0}" != 1 ] && echo 1 || echo 0)

# Every pass compiles with clang: with the precompiled headers that its builds share (see
# QUILLMORET_PCH), it compiles the tests in well under half of gcc's processor time, and compiling
# is most of this command's time on a machine without a compiler cache.

echo "== AddressSanitizer and UndefinedBehaviorSanitizer"
build="${QUILLMORET_BUILD_DIR:-build-test}"
# The test programs compile in unity batches (see QUILLMORET_UNITY_TESTS in CMakeLists.txt).
unity="${QUILLMORET_UNITY_TESTS:-8}"
# Line tables (-g1) are all a sanitizer report needs, and they build much faster than full debug
# information.
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1" \
    -DQUILLMORET_SANITIZE=ON -DQUILLMORET_ENV=dev -DQUILLMORET_UNITY_TESTS="$unity"
cmake --build "$build" --parallel "$jobs"
phase "sanitizer build"

# The other two passes' builds start now, at idle scheduling priority: they take only the processor
# time that the tests below leave unused (the window tests wait on displays, servers and WebKit's
# processes much of the time), and never slow a test. Each build's output goes to its log, shown if
# it fails.
tsan="${QUILLMORET_TSAN_BUILD_DIR:-build-tsan}"
fuzz="${QUILLMORET_FUZZ_BUILD_DIR:-build-fuzz}"
tsan_targets=(platform_dispatch_tests platform_foundation_tests platform_appplatform_tests platform_notifications_tests
              platform_chat_tests platform_userpool_tests platform_userpool_integration_tests core_tests identity_tests
              identity_integration_tests devstack_tests devstack_integration_tests)
if ((run_tsan)); then
    cmake -S . -B "$tsan" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
        -DQUILLMORET_TSAN=ON -DQUILLMORET_BUILD_BENCHMARKS=OFF -DQUILLMORET_BUILD_APP=OFF -DQUILLMORET_ENV=dev \
        -DQUILLMORET_UNITY_TESTS="$unity" >/dev/null
fi
if ((run_fuzz)); then
    cmake -S . -B "$fuzz" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
        -DQUILLMORET_FUZZ=ON -DQUILLMORET_BUILD_APP=OFF -DQUILLMORET_ENV=dev >/dev/null
fi
# One after the other, the one needed first first; each writes its status and time where the waits
# below read them. In a process group of its own, so that a failure elsewhere stops it whole.
background_builds() {
    local idle=(nice -n 19) status started
    chrt -i 0 true 2>/dev/null && idle=(chrt -i 0)
    if ((run_tsan)); then
        started=$(date +%s)
        # shellcheck disable=SC2086 # one target a word
        "${idle[@]}" cmake --build "$tsan" --parallel "$jobs" --target $QM_TSAN_TARGETS >"$tsan/build.log" 2>&1 && status=0 || status=$?
        echo "$(($(date +%s) - started))" >"$tsan/build.seconds"
        echo "$status" >"$tsan/build.status"
    fi
    if ((run_fuzz)); then
        started=$(date +%s)
        "${idle[@]}" cmake --build "$fuzz" --target fuzzers --parallel "$jobs" >"$fuzz/build.log" 2>&1 && status=0 || status=$?
        echo "$(($(date +%s) - started))" >"$fuzz/build.seconds"
        echo "$status" >"$fuzz/build.status"
    fi
}
export -f background_builds
export run_tsan run_fuzz tsan fuzz jobs
# (An array cannot be exported: the targets go as one word list.)
export QM_TSAN_TARGETS="${tsan_targets[*]}"
rm -f "$tsan/build.status" "$fuzz/build.status"
setsid -w bash -c background_builds &
background+=($!)
wait_for_build() { # wait_for_build FOLDER NAME: waits for a background build; its log if it failed
    while [ ! -s "$1/build.status" ]; do
        if ! kill -0 "${background[0]}" 2>/dev/null && [ ! -s "$1/build.status" ]; then
            echo "The $2 build stopped without a status"
            return 1
        fi
        sleep 2
    done
    phases+=("$(printf '  (%s build on its own, started before the tests: %d:%02d)' "$2" $(($(cat "$1/build.seconds") / 60)) $(($(cat "$1/build.seconds") % 60)))")
    if [ "$(cat "$1/build.status")" != 0 ]; then
        echo "The $2 build failed; its log follows"
        tail -n 200 "$1/build.log"
        return 1
    fi
}

(
    export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
    export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
    cd "$build"
    # Twice as many tests as cores: many of them wait on timers and on servers in other processes.
    ctest --output-on-failure --parallel "$((jobs * 2))" --timeout 300 -LE e2e "$@"
)
phase "sanitizer tests, all but the window's"
(
    export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
    export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
    cd "$build"
    # The window's tests: each drives a real display server, D-Bus and WebKit's processes, and waits
    # for what a person would see rather than for a time. A failure fails. Where each can have a
    # network namespace of its own they run side by side, one for every two cores (at least two);
    # elsewhere CTest runs them one at a time.
    ctest --output-on-failure --parallel "$((jobs > 4 ? jobs / 2 : 2))" --timeout 300 -L e2e "$@"
)
phase "sanitizer window tests"

if ((run_tsan)); then
    echo "== ThreadSanitizer"
    # The tests of the code that owns threads and of its callers across them: the main and worker
    # queues, the URL session, the user-pool client and its tasks, notifications and analytics, the
    # chat client (its token arrives from the pool's worker threads), the backend handler, the
    # identity handlers over the pool, and the local stack's servers. The screens above them are
    # single-threaded models that reach threads only through these, and the window drives GTK and
    # WebKit, which are not built for ThreadSanitizer.
    wait_for_build "$tsan" ThreadSanitizer
    phase "ThreadSanitizer build, rest after the tests"
    (
        # A report fails the test that made it.
        export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tools/tsan.supp}"
        cd "$tsan"
        # Only what was built: the other folders' executables are absent and carry no label.
        ctest --output-on-failure --parallel "$((jobs * 2))" --timeout 600 -L "platform|core|identity|devstack" "$@"
    )
    phase "ThreadSanitizer tests"
fi

if ((run_fuzz)); then
    echo "== Fuzz targets"
    wait_for_build "$fuzz" fuzz
    phase "fuzz build, rest after the tests"
    QUILLMORET_FUZZ_BUILD_DIR="$fuzz" bash tools/fuzz.sh "${QUILLMORET_FUZZ_SECONDS:-20}"
    phase "fuzz runs"
fi
