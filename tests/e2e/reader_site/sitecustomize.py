# Loaded at start by the screen reader the window tests run, and by nothing else: its PYTHONPATH
# alone names this folder.
#
# The screen reader's accessibility library waits 0.8 s for an answer from the program it reads,
# then takes the program for hung and drops the event it was reading (a focus goes unsaid). The
# window tests run a sanitizer build, several times slower than the one a person runs, side by
# side on two cores, where a screen change can hold the program's main thread past 0.8 s; the
# reader is given ten seconds, so that what it hears depends on what the program tells it, not on
# how soon the program is given a processor. QUILLMORET_E2E_READER_TIMEOUT_KEPT=1 keeps the 0.8 s,
# to listen as a person's reader does.
#
# QUILLMORET_E2E_READER_LAG names a file holding a number of milliseconds: while it does, the
# reader spends that long on each event of the program before it starts on it, as a reader short of
# processor time does: it runs behind, and reads the program as it is by then.
#
# QUILLMORET_E2E_READER_SLOW names a file holding a number of milliseconds: while it does, the
# reader takes up the events waiting in its queue no faster than one in that many milliseconds,
# while it goes on taking the program's new events into the queue at once, as a reader whose own
# work is slow does: the queue grows as the program goes on, and the reader, many events behind,
# handles it as it handles a flood of events.
#
# QUILLMORET_E2E_READER_PAUSE names a file holding a number of milliseconds: the reader, as it next
# takes up a new focus (after it has found the control standing, before it reads its name), stops
# that long and removes the file, as a reader that loses its processor in the middle of its work.
import os
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

if os.environ.get("QUILLMORET_E2E_READER_TIMEOUT_KEPT") != "1":
    # (method calls, and those to a program that has just started)
    Atspi.set_timeout(10000, 15000)

_lag_file = os.environ.get("QUILLMORET_E2E_READER_LAG")
_lag = {"stamp": None, "seconds": 0.0}
_slow_file = os.environ.get("QUILLMORET_E2E_READER_SLOW")
_slow = {"stamp": None, "seconds": 0.0}


def _seconds_in(path):
    # The milliseconds a file holds, in seconds; None where there is no such file.
    try:
        with open(path) as f:
            return max(0, int(f.read().strip() or 0)) / 1000.0
    except FileNotFoundError:
        return None
    except (OSError, ValueError):
        return 0.0


def _kept_seconds(path, kept):
    # Read again only when the file changed (the reader asks at every event).
    try:
        stamp = os.stat(path).st_mtime_ns
    except OSError:
        return 0.0
    if stamp != kept["stamp"]:
        kept["seconds"] = _seconds_in(path) or 0.0
        kept["stamp"] = stamp
    return kept["seconds"]


def _lag_seconds():
    return _kept_seconds(_lag_file, _lag)


def _delay_events(event_manager):
    # The reader's event manager takes every event of the program in one method; it is wrapped
    # as its module loads, before the reader makes its manager and registers that method.
    taken = event_manager.EventManager._enqueue

    def enqueue(self, e):
        # Key presses go on at once; a change of the program's takes the reader this long before
        # it starts on it, as on a processor it shares with busy neighbours. Meanwhile the program
        # goes on, and its next events wait on the bus, to be read (by the accessibility library)
        # as the reader asks the program about this one.
        lag = _lag_seconds() if hasattr(e, "source") else 0
        if lag > 0:
            time.sleep(lag)
        return taken(self, e)

    event_manager.EventManager._enqueue = enqueue


def _slow_processing(event_manager):
    # The manager takes up one waiting event each time its idle callback runs; a callback that comes
    # too soon is put off to a timer, without holding up the main loop, which takes new events in.
    from gi.repository import GLib

    taken = event_manager.EventManager._dequeue
    due = {"at": 0.0, "timer": False}

    def dequeue(self):
        # (Also called at once for some events as they are queued: the same pace holds.)
        slow = _kept_seconds(_slow_file, _slow)
        now = time.monotonic()
        if slow > 0 and now < due["at"]:
            if not due["timer"]:
                def again():
                    # (The manager's note of its callback stays set meanwhile, so that a new event
                    # does not start another.)
                    due["timer"] = False
                    self._gidleId = GLib.idle_add(self._dequeue)
                    return False

                due["timer"] = True
                # (Looked at again at least every 50 ms: the pace may change meanwhile.)
                GLib.timeout_add(max(1, min(50, int((due["at"] - now) * 1000))), again)
            return False
        due["at"] = now + slow
        return taken(self)

    event_manager.EventManager._dequeue = dequeue


def _wrap_event_manager(event_manager):
    if _lag_file:
        _delay_events(event_manager)
    if _slow_file:
        _slow_processing(event_manager)


_pause_file = os.environ.get("QUILLMORET_E2E_READER_PAUSE")


def _pause_in_focus(orca):
    # The reader's scripts set each new focus through this one function of its main module, which
    # reads the control's name and says it.
    taken = orca.setLocusOfFocus

    def set_focus(event, obj, *args, **kwargs):
        # (A focus the reader sets of its own, with no event of the program's, is not one.)
        pause = _seconds_in(_pause_file) if event is not None else None
        if pause is not None:
            try:
                os.remove(_pause_file)
            except OSError:
                pass
            time.sleep(pause)
        return taken(event, obj, *args, **kwargs)

    orca.setLocusOfFocus = set_focus


class _WhenLoaded:
    """Wraps the reader's modules as the reader itself imports them (importing them here, before the
    reader has chosen its toolkit versions, would load the wrong ones)."""

    def __init__(self, wrappers):
        self.wrappers = wrappers

    def find_module(self, name, path=None):
        return self if name in self.wrappers else None

    def load_module(self, name):
        import importlib

        wrap = self.wrappers.pop(name)
        if not self.wrappers:
            sys.meta_path.remove(self)
        module = importlib.import_module(name)
        wrap(module)
        return module


_wrappers = {}
if _lag_file or _slow_file:
    _wrappers["orca.event_manager"] = _wrap_event_manager
if _pause_file:
    _wrappers["orca.orca"] = _pause_in_focus
if _wrappers:
    sys.meta_path.insert(0, _WhenLoaded(_wrappers))
