#!/bin/sh
# Runs a test (or its listing) on a virtual display of its own. What the toolkit's libraries keep
# for the life of the process is not a leak of ours.
here=$(dirname "$0")
export LSAN_OPTIONS="suppressions=$here/../../e2e/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
exec xvfb-run -a -s "-screen 0 1024x768x24" "$@"
