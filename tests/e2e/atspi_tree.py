#!/usr/bin/python3
"""Waits until a program's accessibility tree, as a screen reader reads it through AT-SPI, holds
every node asked for.

    atspi_tree.py SECONDS EXPECTATIONS_JSON
    atspi_tree.py --caret-moves FILE
    atspi_tree.py --focus-moves FILE

EXPECTATIONS_JSON is a list of {"role": AT-SPI role name ("push button", "check box", ...; any when left out),
"name": accessible name, "states": [state names it must carry], "without": [state names it must
not carry], "description": the accessible description it must have, "value": the number its value
interface must read, "range": [lowest, highest] as its value interface reads them, "name_pattern" / "description_pattern": a regular expression the name or the
description must match in place of an exact one, "within": the name of a node it must lie under,
"absent": true when no such node may show, "at_most": the most such nodes there may be (a count,
not a presence), "after": the name of a node that must come before it in reading order, "covers": [x, y, width,
height] a box of the window its extents must hold,
"interfaces": AT-SPI interfaces it must offer, "text": what its text interface must read
("text_pattern": a regular expression it must match), "caret": where that interface puts the caret,
"actions": the names of the actions it must offer, "do" (or "act"): the name of one of them, called
on the first such node once every expectation holds}, or {"audit": true}: some node has the focus (a
screen that comes up gives it to one of its controls), every field offers the Text interface and
every button, tab, check box and option an action, no node is named by a toolkit's or the program's type name, every node a person can reach (a control by its
role, or anything focusable) has a name, every enabled button is listed as focusable, every slider
and spin button has a value within its range and in the unit its text shows ("$26,000" is 26000),
no web page's content lies beside its page rather than inside it, and no node lies outside the
window. Answers 0 once every expectation holds,
1 when SECONDS pass first (printing what the tree held), 2 on bad arguments. The program is looked
for among the applications on the session's accessibility bus.

With --caret-moves it runs until it is stopped, writing to FILE "listening" once it hears the bus,
then a line "NAME<TAB>OFFSET" for each caret move the program tells (the events a screen reader
reads the character at the caret by). With --focus-moves it writes "focused<TAB>ROLE<TAB>NAME" for
each node the focus comes to, which a screen reader says (or would, were it not already behind),
and "described<TAB>NAME<TAB>DESCRIPTION" for each new description of a node, in the order the bus
tells them: a screen reader reads a focused node's description when it gets to the focus, and
says one that changes after that as news.
"""
import json
import os
import re
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

PROGRAM = "quillmoret"
# The name of a web page's node.
PAGE = "Web page"


def state_names(node):
    states = node.get_state_set()
    return {Atspi.StateType(s).value_nick for s in states.get_states()}


# Roles of the nodes a person acts on.
CONTROLS = {"push button", "toggle button", "check box", "radio button", "page tab", "page tab list", "text",
            "entry", "password text", "slider", "spin button", "link", "combo box", "menu item", "scroll pane"}
# Roles of the fields a person types into, whose text a screen reader reads through the Text
# interface, and of the controls it presses through the Action interface.
FIELDS = {"text", "entry", "password text"}
PRESSABLE = {"push button", "toggle button", "check box", "radio button", "page tab"}
# Names the toolkits give a node that has none of its own: its widget's type.
INTERNAL = re.compile(r"^(gtkmm__|Gtk[A-Z]|Quillmoret[A-Za-z]*(Widget|Part)$|WebKit[A-Z])")


def value_of(node):
    """(current, minimum, maximum) of the node's value interface, or None without one."""
    if "Value" not in node.get_interfaces():
        return None
    return (node.get_current_value(), node.get_minimum_value(), node.get_maximum_value())


def extents_of(node):
    if "Component" not in node.get_interfaces():
        return None
    e = node.get_extents(Atspi.CoordType.WINDOW)
    return (e.x, e.y, e.width, e.height)


def text_of(node, interfaces):
    """(text, caret offset) of the node's text interface, or None without one."""
    if "Text" not in interfaces:
        return None
    return (node.get_text(0, node.get_character_count()) or "", node.get_caret_offset())


def actions_of(node, interfaces):
    if "Action" not in interfaces:
        return []
    return [node.get_action_name(i) for i in range(node.get_n_actions())]


def walk(node, depth, out, above=()):
    """(role, name, states, depth, description, value, extents, names of the nodes above it,
    interfaces, (text, caret) or None, action names, the node) of the node and every node under it
    that shows."""
    try:
        role = node.get_role_name()
        name = node.get_name() or ""
        states = state_names(node)
        description = node.get_description() or ""
        count = node.get_child_count()
        value = value_of(node)
        extents = extents_of(node)
        interfaces = set(node.get_interfaces())
        text = text_of(node, interfaces)
        actions = actions_of(node, interfaces)
    except gi.repository.GLib.Error:
        return  # the node went while we looked
    out.append((role, name, states, depth, description, value, extents, above, interfaces, text, actions, node))
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except gi.repository.GLib.Error:
            continue
        if child is not None:
            walk(child, depth + 1, out, above + (name,))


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


def shown_number(text):
    """The number a value's text shows ("$26,000" is 26000), or None."""
    found = re.search(r"[0-9][0-9,]*(\.[0-9]+)?", text)
    return float(found.group(0).replace(",", "")) if found else None


def faults(nodes):
    """What a screen reader's user would stumble on in the tree, one line each."""
    out = []
    window = next((n[6] for n in nodes if n[0] == "frame" and n[6]), None)
    # A screen that comes up gives the focus to one of its controls: with none focused, a screen
    # reader says nothing and the first Tab decides where one lands.
    if nodes and not any("focused" in n[2] for n in nodes):
        out.append("no node has the focus")
    for role, name, states, _, description, value, extents, _, interfaces, _, actions, _ in nodes:
        said = f"{role} {name!r}"
        if role in FIELDS and "Text" not in interfaces:
            out.append(f"{said}: no Text interface, its text and caret cannot be read")
        if role in PRESSABLE and not actions:
            out.append(f"{said}: no action, it cannot be pressed")
        if INTERNAL.match(name):
            out.append(f"{said}: named by its type")
        elif (role in CONTROLS or states & {"focusable", "focused"}) and not name.strip():
            out.append(f"{said}: no name a person understands")
        if role == "push button" and states & {"enabled", "sensitive"} and "focusable" not in states:
            out.append(f"{said}: not listed as focusable")
        if role in ("slider", "spin button"):
            shown = shown_number(description)
            if value is None:
                out.append(f"{said}: no value")
            elif not (value[1] <= value[0] <= value[2]) or value[1] == value[2]:
                out.append(f"{said}: value {value[0]} not within a range [{value[1]}, {value[2]}]")
            elif shown is not None and value[0] != shown:
                out.append(f"{said}: value {value[0]:g} is not the {description!r} it shows")
        if window and extents and role not in ("application", "frame") and extents[2] > 0 and extents[3] > 0:
            x, y, w, h = extents
            if x + w <= window[0] or y + h <= window[1] or x >= window[0] + window[2] or y >= window[1] + window[3]:
                out.append(f"{said}: lies outside the window at {extents}")
    # A web page's content lies inside the page's node ("Web page"), never beside it, so that a
    # screen reader tells which page it is on: beside a page there are only other views.
    parents, children = [], {}
    for i, node in enumerate(nodes):
        while parents and nodes[parents[-1]][3] >= node[3]:
            parents.pop()
        if parents:
            children.setdefault(parents[-1], []).append(i)
        parents.append(i)
    for siblings in children.values():
        if any(nodes[i][1] == PAGE for i in siblings):
            for i in siblings:
                if nodes[i][1] != PAGE and nodes[i][0] != "filler":
                    out.append(f"{nodes[i][0]} {nodes[i][1]!r}: web content beside its page, not inside it")
    return out


def holds(expectation, nodes):
    if expectation.get("audit"):
        return not faults(nodes)
    found = matching(expectation, nodes)
    if "at_most" in expectation:
        return len(found) <= expectation["at_most"]
    return not found if expectation.get("absent") else bool(found)


def covers(extents, box):
    """Whether the node's extents (x, y, width, height in the window) hold the whole box."""
    if not extents:
        return False
    x, y, w, h = extents
    return x <= box[0] and y <= box[1] and x + w >= box[0] + box[2] and y + h >= box[1] + box[3]


def matching(expectation, nodes):
    """The nodes the expectation describes, in reading order."""
    first = 0
    if "after" in expectation:
        before = [i for i, n in enumerate(nodes) if n[1] == expectation["after"]]
        if not before:
            return []
        first = before[0] + 1
    return [
        n for n in nodes[first:]
        if ("role" not in expectation or n[0] == expectation["role"])
        and ("name" not in expectation or n[1] == expectation["name"])
        and ("name_pattern" not in expectation or re.search(expectation["name_pattern"], n[1]))
        and ("description_pattern" not in expectation or re.search(expectation["description_pattern"], n[4]))
        and set(expectation.get("states", [])) <= n[2] and not set(expectation.get("without", [])) & n[2]
        and ("description" not in expectation or n[4] == expectation["description"])
        and ("covers" not in expectation or covers(n[6], expectation["covers"]))
        and ("value" not in expectation or (n[5] is not None and n[5][0] == expectation["value"]))
        and ("range" not in expectation or (n[5] is not None and list(n[5][1:3]) == expectation["range"]))
        and ("within" not in expectation or expectation["within"] in n[7])
        and set(expectation.get("interfaces", [])) <= n[8]
        and ("text" not in expectation or (n[9] is not None and n[9][0] == expectation["text"]))
        and ("text_pattern" not in expectation or (n[9] is not None and re.search(expectation["text_pattern"], n[9][0])))
        and ("caret" not in expectation or (n[9] is not None and n[9][1] == expectation["caret"]))
        and set(expectation.get("actions", [])) <= set(n[10])
    ]


def act(expectations, nodes):
    """Calls the action each expectation names ("do" or "act") on the first node it matches; the
    expectations whose action could not be called."""
    failed = []
    for expectation in expectations:
        name = expectation.get("do", expectation.get("act"))
        if name is None:
            continue
        try:
            node = matching(expectation, nodes)[0]
            if name not in node[10] or not node[11].do_action(node[10].index(name)):
                failed.append(expectation)
        except gi.repository.GLib.Error:
            failed.append(expectation)
    return failed


def record_events(path, lines):
    """Writes to `path` what `lines` (event type: a function of the node and the event giving the
    line to write, or None) make of the program's events, in the order they come."""
    out = open(path, "a", encoding="utf-8")

    def heard(event):
        try:
            node = event.source
            if node.get_application().get_name() != PROGRAM:
                return
            line = next((made for kind, made in lines.items() if event.type.startswith(kind)), None)
            text = line(node, event) if line else None
            if text is not None:
                out.write(text + "\n")
                out.flush()
        except gi.repository.GLib.Error:
            pass

    listener = Atspi.EventListener.new(heard)
    for event_type in lines:
        listener.register(event_type)
    out.write("listening\n")
    out.flush()
    Atspi.event_main()
    return 0


def record_caret_moves(path):
    return record_events(path, {"object:text-caret-moved": lambda node, event: f"{node.get_name()}\t{event.detail1}"})


def record_focus_moves(path):
    def focused(node, event):
        return f"focused\t{node.get_role_name()}\t{node.get_name()}" if event.detail1 else None

    def described(node, event):
        return f"described\t{node.get_name()}\t{event.any_data or ''}"

    def named(node, event):
        return f"named\t{node.get_role_name()}\t{event.any_data or ''}"

    return record_events(path, {"object:state-changed:focused": focused,
                                "object:property-change:accessible-description": described,
                                "object:property-change:accessible-name": named})


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--caret-moves":
        return record_caret_moves(sys.argv[2])
    if len(sys.argv) == 3 and sys.argv[1] == "--focus-moves":
        return record_focus_moves(sys.argv[2])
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
            failed = act(expectations, nodes)
            if failed:
                print("could not act: " + json.dumps(failed))
                print(tree_text(nodes))
                return 1
            # For people to read: the tree as found, when the environment names a file for it.
            trees = os.environ.get("QUILLMORET_E2E_TREES")
            if trees:
                with open(trees, "a", encoding="utf-8") as out:
                    out.write(json.dumps(expectations) + "\n" + tree_text(nodes) + "\n\n")
            return 0
        if time.monotonic() > deadline:
            break
        time.sleep(0.2)
    print("not found: " + json.dumps(missing))
    for fault in faults(nodes) if any(e.get("audit") for e in missing) else []:
        print("fault: " + fault)
    print(tree_text(nodes))
    return 1


def tree_text(nodes):
    """The tree as a screen reader reads it: role, name, description, states, value, interfaces,
    text with its caret, actions."""
    lines = []
    for role, name, states, depth, description, value, _, _, interfaces, text, actions, _ in nodes:
        said = f" ({description!r})" if description else ""
        amount = f" value {value[0]:g} of {value[1]:g}..{value[2]:g}" if value else ""
        offers = f" {{{' '.join(sorted(interfaces - {'Accessible', 'Component', 'Collection'}))}}}"
        written = f" text {text[0]!r} caret {text[1]}" if text else ""
        acts = f" actions {','.join(actions)}" if actions else ""
        lines.append("  " * depth + f"{role} {name!r}{said} [{' '.join(sorted(states))}]{amount}{offers}{written}{acts}")
    return "\n".join(lines)


if __name__ == "__main__":
    sys.exit(main())
