#!/bin/sh
# Runs a window test in a network namespace of its own where the machine allows one, so the dev
# build's fixed loopback ports (its user pool and backend) cannot clash with anything else running
# on the machine; elsewhere the test runs as it is. `isolated.sh --check` answers whether it can.
if unshare --net --map-root-user true 2>/dev/null && command -v ip >/dev/null 2>&1; then
    [ "$1" = --check ] && exit 0
    exec unshare --net --map-root-user sh -c 'ip link set lo up && exec "$0" "$@"' "$@"
fi
[ "$1" = --check ] && exit 1
exec "$@"
