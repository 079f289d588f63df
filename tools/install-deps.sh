#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, test and run the project: the Debian
# packages, Node.js, and the npm peer (the local user-pool emulator) in tools/node_modules.
# Used by tools/test.sh and tools/run.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ pkg-config libcurl4-openssl-dev nlohmann-json3-dev libicu-dev libssl-dev
          libcpp-jwt-dev libcpp-httplib-dev libgtest-dev libgmock-dev libbenchmark-dev libplist-dev
          libxml2-dev
          # the fuzz targets (clang's libFuzzer)
          clang libclang-rt-14-dev
          # the checked builds' linker
          lld
          # the window, and what its end-to-end tests drive it with
          libgtkmm-4.0-dev libwebkitgtk-6.0-dev libgdk-pixbuf-2.0-dev librsvg2-bin fonts-dejavu-core
          bubblewrap xvfb xdotool xclip dbus-daemon dbus-x11 imagemagick iproute2
          # the accessibility bus and registry, and what the window tests read the tree with
          at-spi2-core python3-pyatspi
          # the screen reader a window test listens to, and the speech server it talks through
          orca speech-dispatcher speech-dispatcher-audio-plugins
          # the installed program: its desktop entry, the link hand-over through xdg-open, the package
          desktop-file-utils xdg-utils dpkg-dev file)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js may come from elsewhere than Debian (a bundled npm conflicts with Debian's): look for the
# commands, not the packages.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)
# The benchmarks' driver (tools/bench.sh).
command -v python3 >/dev/null 2>&1 || missing+=(python3)
if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The npm peer: the local user-pool emulator that the integration tests and the local stack start.
if [ ! -x tools/node_modules/.bin/cognito-local ]; then
    npm ci --prefix tools --no-audit --no-fund --loglevel=error
fi
