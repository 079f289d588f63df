#!/usr/bin/env bash
# The project's test command: installs what a fresh Debian 12 machine lacks, then configures,
# builds (with AddressSanitizer and UndefinedBehaviorSanitizer) and runs every test with CTest.
# Usage: tools/test.sh [extra ctest arguments, e.g. -L core]
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ pkg-config libcurl4-openssl-dev nlohmann-json3-dev libicu-dev libssl-dev
          libcpp-jwt-dev libcpp-httplib-dev libgtest-dev libgmock-dev libbenchmark-dev libplist-dev
          # the window, and what its end-to-end tests drive it with
          libgtkmm-4.0-dev libwebkitgtk-6.0-dev libgdk-pixbuf-2.0-dev librsvg2-common fonts-dejavu-core
          bubblewrap xvfb xdotool dbus-daemon dbus-x11 imagemagick iproute2)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js may come from elsewhere than Debian (a bundled npm conflicts with Debian's): look for the
# commands, not the packages.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)
if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The npm test peer: the local user-pool emulator that the integration tests start.
if [ ! -x tools/node_modules/.bin/cognito-local ]; then
    npm ci --prefix tools --no-audit --no-fund --loglevel=error
fi

build="${QUILLMORET_BUILD_DIR:-build-test}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLMORET_SANITIZE=ON -DQUILLMORET_ENV=dev
cmake --build "$build" --parallel "$(nproc)"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 300 "$@"
