#!/bin/bash
# Runs a test (or its listing) on a virtual display of its own. What the toolkit's libraries keep
# for the life of the process is not a leak of ours. The leak check leaves thread-local storage
# unscanned, as for the program in a window: with the web engine's libraries loaded, this
# compiler's leak checker misreads the loader's table of thread-local blocks now and then and
# fails itself at exit ("Tracer caught signal 11"), whatever the test did.
#
# The server picks its display number itself (-displayfd) and says which once it is ready: a
# script that looks for a free number and then starts a server on it (xvfb-run -a) can hand the
# same number to two tests started together, and one of them then finds no display.
here=$(dirname "$0")
export LSAN_OPTIONS="use_tls=0:suppressions=$here/../../e2e/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

folder=$(mktemp -d) || exit 1
server=
finish() {
    [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    rm -rf "$folder"
}
trap finish EXIT
trap 'exit 143' TERM INT

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$folder/display" >"$folder/xvfb.log" 2>&1 &
server=$!
# The number comes with its line's end once the server takes connections.
until grep -q '^[0-9][0-9]*$' "$folder/display" 2>/dev/null; do
    if ! kill -0 "$server" 2>/dev/null; then
        echo "the virtual display did not start:" >&2
        cat "$folder/xvfb.log" >&2
        exit 1
    fi
    sleep 0.05
done
DISPLAY=":$(cat "$folder/display")" "$@"
