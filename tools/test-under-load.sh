#!/usr/bin/env bash
# Runs the tests while the machine is busy: stress-ng keeps twice as many CPU hogs as there are cores
# running for as long as the tests run, and is stopped when they end, however they end. A test that
# passes on a quiet machine and fails here leans on time somewhere; this is for developers, not CI.
#
# Usage: tools/test-under-load.sh [--cores LIST] [--runs N] [--cpu N] [--load-cores LIST]
#                                [--load-percent P] [--starved] [ctest arguments...]
#   without ctest arguments: the whole test command (tools/test.sh);
#   with them: ctest with those arguments in the sanitizer build (QUILLMORET_BUILD_DIR, default
#   build-test, built already), as the test command runs it, e.g. `-L e2e` or
#   `-R URLSession --repeat until-fail:20`.
#   --cores LIST  confines the tests (not the load) to these cores, as taskset -c takes them (0,1:
#                 a two-core machine);
#   --runs N      runs them N times in a row, stopping at the first failure (default 1);
#   --cpu N       CPU hogs (default twice the machine's cores).
#   --load-cores LIST  confines the load to these cores (default: every core). With --cores 0,1 and
#                 --load-cores 2-7 the tests have two cores of their own while the rest of the
#                 machine is busy, as on a shared build host.
#   --load-percent P  each hog works P% of the time, not all of it: a neighbour that comes and
#                 goes, as on a person's machine. With --cores 0,1 --load-cores 0,1 --cpu 2
#                 --load-percent 40 the tests share their two cores with two hogs busy 40% of the
#                 time, both at the same priority.
#   --starved     the tests at idle scheduling priority (chrt -i 0) beside the hogs on their own
#                 cores: they run only in the gaps the hogs leave, and are held off the processor for
#                 tens of milliseconds at a time, often between two lines of a test. The hogs work
#                 --load-percent of the time (default 75 here): busy all the time, they would leave
#                 the tests almost nothing.
# Prints each run's time and result and the load average at its end; the status is the first
# failing run's, 0 when all passed.
set -euo pipefail
cd "$(dirname "$0")/.."

cores="" load_cores="" runs=1 hogs=$((2 * $(nproc --all))) starved=0 load_percent=""
while (($#)); do
    case "$1" in
        --cores) cores="$2"; shift 2 ;;
        --runs) runs="$2"; shift 2 ;;
        --cpu) hogs="$2"; shift 2 ;;
        --load-cores) load_cores="$2"; shift 2 ;;
        --starved) starved=1; shift ;;
        --load-percent) load_percent="$2"; shift 2 ;;
        *) break ;;
    esac
done

if ! command -v stress-ng >/dev/null 2>&1; then
    echo "Installing: stress-ng"
    SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends stress-ng
fi

command=(bash tools/test.sh)
if (($#)); then
    build="${QUILLMORET_BUILD_DIR:-build-test}"
    [ -d "$build" ] || { echo "no build in $build: build it first (see README)" >&2; exit 2; }
    # As the test command runs ctest.
    command=(env "ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
             "UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
             ctest --test-dir "$build" --output-on-failure --timeout 300 "$@")
fi
((starved)) && command=(chrt -i 0 "${command[@]}")
[ -n "$cores" ] && command=(taskset -c "$cores" "${command[@]}")

# The load runs in a session of its own so that it can be stopped as a whole; --timeout ends it
# should this script be killed before it could.
load_command=(stress-ng --cpu "$hogs" --timeout 6h --quiet)
if ((starved)); then
    [ -n "$load_percent" ] || load_percent=75
    # The hogs share the tests' cores, unless told otherwise.
    [ -n "$load_cores" ] || load_cores="$cores"
fi
[ -n "$load_percent" ] && load_command+=(--cpu-load "$load_percent")
[ -n "$load_cores" ] && load_command=(taskset -c "$load_cores" "${load_command[@]}")
setsid "${load_command[@]}" 2>/dev/null &
load=$!
stop_load() {
    kill -TERM -- "-$load" 2>/dev/null || true
    wait "$load" 2>/dev/null || true
}
trap stop_load EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# Let the hogs start before the tests do.
sleep 2

busy="" priority=""
[ -n "$load_percent" ] && busy=" busy ${load_percent}% of the time"
((starved)) && priority=" at idle priority"
echo "== under load: $hogs CPU hogs$busy on ${load_cores:-all $(nproc --all)} cores${cores:+, tests on cores $cores}$priority: ${command[*]}"
status=0
for ((run = 1; run <= runs; run++)); do
    started=$SECONDS
    if "${command[@]}"; then result=passed; else status=$?; result="FAILED ($status)"; fi
    echo "== run $run of $runs: $result in $((SECONDS - started)) s; load average $(cut -d' ' -f1-3 /proc/loadavg)"
    ((status == 0)) || break
done
exit "$status"
