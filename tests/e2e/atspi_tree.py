#!/usr/bin/python3
"""Waits until a program's accessibility tree, as a screen reader reads it through AT-SPI, holds
every node asked for.

    atspi_tree.py SECONDS EXPECTATIONS_JSON

EXPECTATIONS_JSON is a list of {"role": AT-SPI role name ("push button", "check box", ...),
"name": accessible name, "states": [state names it must carry], "without": [state names it must
not carry], "description": the accessible description it must have, "absent": true when no such
node may show}. Answers 0 once every expectation holds,
1 when SECONDS pass first (printing what the tree held), 2 on bad arguments. The program is looked
for among the applications on the session's accessibility bus.
"""
import json
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

PROGRAM = "quillmoret"


def state_names(node):
    states = node.get_state_set()
    return {Atspi.StateType(s).value_nick for s in states.get_states()}


def walk(node, depth, out):
    """(role, name, states, depth, description) of the node and every node under it that shows."""
    try:
        role = node.get_role_name()
        name = node.get_name() or ""
        states = state_names(node)
        description = node.get_description() or ""
        count = node.get_child_count()
    except gi.repository.GLib.Error:
        return  # the node went while we looked
    out.append((role, name, states, depth, description))
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except gi.repository.GLib.Error:
            continue
        if child is not None:
            walk(child, depth + 1, out)


def program_nodes():
    desktop = Atspi.get_desktop(0)
    nodes = []
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None:
            continue
        try:
            name = app.get_name() or ""
        except gi.repository.GLib.Error:
            continue
        if PROGRAM not in name.lower():
            continue
        # Read afresh each time: the tree changes under us as screens come and go.
        app.set_cache_mask(Atspi.Cache.NONE)
        walk(app, 0, nodes)
    return nodes


def holds(expectation, nodes):
    found = [
        n for n in nodes
        if n[0] == expectation["role"] and n[1] == expectation["name"]
        and set(expectation.get("states", [])) <= n[2] and not set(expectation.get("without", [])) & n[2]
        and ("description" not in expectation or n[4] == expectation["description"])
    ]
    return not found if expectation.get("absent") else bool(found)


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    deadline = time.monotonic() + float(sys.argv[1])
    expectations = json.loads(sys.argv[2])
    nodes = []
    while True:
        nodes = program_nodes()
        missing = [e for e in expectations if not holds(e, nodes)]
        if not missing:
            return 0
        if time.monotonic() > deadline:
            break
        time.sleep(0.2)
    print("not found: " + json.dumps(missing))
    for role, name, states, depth, description in nodes:
        said = f" ({description!r})" if description else ""
        print("  " * depth + f"{role} {name!r}{said} [{' '.join(sorted(states))}]")
    return 1


if __name__ == "__main__":
    sys.exit(main())
