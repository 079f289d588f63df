#!/usr/bin/env bash
# Runs the whole application on this machine: installs what is missing, builds the dev program and
# the local development stack, starts the stack, opens the window, and stops the stack when the
# window closes. Arguments go to the program (e.g. a goquillmoret: link to open).
#   QUILLMORET_RUN_BUILD_DIR   build folder (default: build)
#   QUILLMORET_DEVSTACK_DATA   the stack's data folder (default: ~/.local/share/quillmoret-devstack)
#   QUILLMORET_DEVSTACK_CODE   a fixed code for every text of the user pool (default: random, printed)
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    cat >&2 <<'MSG'
run.sh: there is no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set).
Run it on a desktop session, or under a virtual X server:
    xvfb-run -a -s "-screen 0 1280x1024x24" bash tools/run.sh
MSG
    exit 1
fi

build="${QUILLMORET_RUN_BUILD_DIR:-build}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLMORET_ENV=dev \
      -DQUILLMORET_BUILD_TESTS=OFF >/dev/null
targets=(devstack)
# The list is read whole: grep -q stops at its first match, which with pipefail would fail the test.
if grep -q '^quillmoret:' <<<"$(cmake --build "$build" --target help)"; then targets+=(quillmoret); fi
cmake --build "$build" --target "${targets[@]}"
app="$build/src/quillmoret"
if [ ! -x "$app" ]; then
    echo "run.sh: this tree has no window program yet ($app was not built); the stack alone is started." >&2
fi

data="${QUILLMORET_DEVSTACK_DATA:-${XDG_DATA_HOME:-$HOME/.local/share}/quillmoret-devstack}"
serve=("$build/tools/devstack/devstack" serve --data-dir "$data")
[ -n "${QUILLMORET_DEVSTACK_CODE:-}" ] && serve+=(--code "$QUILLMORET_DEVSTACK_CODE")
mkdir -p "$data"
log="$data/stack.log"
: >"$log"
"${serve[@]}" >"$log" 2>&1 &
stack=$!
tail -n +1 -f "$log" --pid "$stack" &
tailer=$!
stop_stack() {
    kill -TERM "$stack" 2>/dev/null || true
    wait "$stack" 2>/dev/null || true
    kill "$tailer" 2>/dev/null || true
}
trap stop_stack EXIT
trap 'exit 130' INT TERM

for _ in $(seq 1 600); do
    grep -q '^devstack: ready' "$log" && break
    if ! kill -0 "$stack" 2>/dev/null; then
        echo "run.sh: the local stack did not start (its output is above, and in $log)." >&2
        exit 1
    fi
    sleep 0.1
done
grep -q '^devstack: ready' "$log" || { echo "run.sh: the local stack did not get ready in 60 s." >&2; exit 1; }

if [ -x "$app" ]; then
    "$app" "$@"
else
    echo "run.sh: the stack runs until Ctrl-C."
    wait "$stack"
fi
