#!/usr/bin/env bash
# The project's test command: installs what a fresh Debian 12 machine lacks, then configures,
# builds (with AddressSanitizer and UndefinedBehaviorSanitizer) and runs every test with CTest.
# Usage: tools/test.sh [extra ctest arguments, e.g. -L core]
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh

build="${QUILLMORET_BUILD_DIR:-build-test}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLMORET_SANITIZE=ON -DQUILLMORET_ENV=dev
cmake --build "$build" --parallel "$(nproc)"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 300 "$@"
