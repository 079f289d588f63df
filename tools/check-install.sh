#!/usr/bin/env bash
# Checks the program as it is installed and packaged, from a built build folder:
#   1. `cmake --install` into a prefix of its own puts the program, its resources, its desktop entry
#      and its icon in place, and the entry is valid;
#   2. the installed program runs and finds its resources with the source and build folders out of
#      reach (a private mount namespace covers both with empty folders), so it depends on neither;
#   3. `cpack -G DEB` makes a package whose dependencies were read from the libraries it links.
# Usage: tools/check-install.sh BUILD_DIR [ENV]. Exits 77 (skipped) where no mount namespace can be
# made (not root, no user namespaces).
set -euo pipefail

build="$(cd "$1" && pwd)"
env_name="${2:-dev}"
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
app_id="app.quillmoret.$env_name"

work="$(mktemp -d /tmp/quillmoret-install.XXXXXX)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

fail() {
    echo "check-install: $*" >&2
    exit 1
}

echo "== cmake --install into $prefix"
cmake --install "$build" --prefix "$prefix" --strip >"$work/install.log" || { cat "$work/install.log"; fail "install failed"; }
for file in bin/quillmoret share/quillmoret/AppPlatform-Info.plist share/quillmoret/profile.png \
            "share/applications/$app_id.desktop" "share/icons/hicolor/scalable/apps/$app_id.svg"; do
    [ -e "$prefix/$file" ] || fail "the installation lacks $file"
done
desktop-file-validate "$prefix/share/applications/$app_id.desktop" || fail "the desktop entry is not valid"
grep -qx "MimeType=x-scheme-handler/goquillmoret;" "$prefix/share/applications/$app_id.desktop" ||
    fail "the desktop entry does not claim the goquillmoret scheme"
# A sanitized build records the source file of each global and check it instruments, headers that
# the build generates among them: those are names in a report, not paths the program opens.
if strings -n 8 "$prefix/bin/quillmoret" | grep -F "$build" | grep -qvE '\.(h|hpp|cpp)$'; then
    fail "the installed program names the build folder $build"
fi

echo "== the installed program with $source_dir and $build out of reach"
# An empty folder mounted over each (the build folder first: it may sit inside the source folder): a
# path into either then finds nothing.
run_hidden='mount -t tmpfs -o size=1m none "$2" && mount -t tmpfs -o size=1m none "$1" && exec "$3/bin/quillmoret" --version'
if [ "$(id -u)" -eq 0 ] && unshare --mount --propagation private true 2>/dev/null; then
    hide=(unshare --mount --propagation private sh -c "$run_hidden" sh "$source_dir" "$build" "$prefix")
elif unshare --user --map-root-user --mount true 2>/dev/null; then
    hide=(unshare --user --map-root-user --mount --propagation private sh -c "$run_hidden" sh "$source_dir" "$build" "$prefix")
else
    echo "check-install: no mount namespace here; skipped"
    exit 77
fi
# A sanitized build's leak check has nothing to say about an installation.
version="$(ASAN_OPTIONS=detect_leaks=0 "${hide[@]}")" || fail "the installed program failed: $version"
echo "$version"
grep -qx "resources: $prefix/share/quillmoret" <<<"$version" ||
    fail "the installed program did not find its resources under the prefix"

echo "== cpack -G DEB"
(cd "$build" && cpack -G DEB -B "$work/package" -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip >"$work/cpack.log") ||
    { cat "$work/cpack.log"; fail "cpack failed"; }
package="$(ls "$work"/package/quillmoret_*.deb)"
info="$(dpkg-deb --info "$package")"
echo "$package: $(stat -c %s "$package") bytes"
depends="$(sed -n 's/^ Depends: //p' <<<"$info")"
echo "Depends: $depends"
for library in libgtkmm-4.0 libwebkitgtk-6.0 libcurl4 libicu; do
    grep -q "$library" <<<"$depends" || fail "the package's dependencies lack $library"
done
# Read whole before it is searched: grep -q stops at the first match, and with pipefail the listing
# cut short by it would fail the check.
contents="$(dpkg-deb --contents "$package")"
grep -q "./usr/share/applications/$app_id.desktop" <<<"$contents" || fail "the package lacks the desktop entry"
echo "check-install: ok"
