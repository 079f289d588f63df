# Loaded at start by the screen reader the window tests run, and by nothing else: its PYTHONPATH
# alone names this folder.
#
# The screen reader's accessibility library waits 0.8 s for an answer from the program it reads,
# then takes the program for hung and drops the event it was reading (a focus goes unsaid). The
# window tests run a sanitizer build, several times slower than the one a person runs, side by
# side on two cores, where a screen change can hold the program's main thread past 0.8 s; the
# reader is given ten seconds, so that what it hears depends on what the program tells it, not on
# how soon the program is given a processor.
import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# (method calls, and those to a program that has just started)
Atspi.set_timeout(10000, 15000)
