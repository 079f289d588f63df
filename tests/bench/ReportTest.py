"""bench/report.py on recorded probe output (tests/bench/report): the table it prints from what the
probe and the driver write, with the awkward cases a real run brings (frames of no module, written
"?" by the probe; a stall no sample caught; runs in pairs whose floors move with the machine)."""
import contextlib
import io
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "bench"))
import report  # noqa: E402

FIXTURE = os.path.join(HERE, "report")


def table_rows():
    """The printed table, as {row name: [cells]}."""
    printed = io.StringIO()
    with contextlib.redirect_stdout(printed):
        report.main(["report.py", "/no/build", FIXTURE, "", ""])
    rows = {}
    for line in printed.getvalue().splitlines():
        cells = [c.strip() for c in line.split("  ") if c.strip()]
        if cells:
            rows.setdefault(cells[0], cells[1:])
    return printed.getvalue(), rows


class ReportTest(unittest.TestCase):
    def test_every_line_prints_with_its_goal_and_spread(self):
        text, rows = table_rows()
        for name, goal in (("1 idle CPU on home over 30 s (ms)", "<= 1.2x"),
                           ("frames with nothing moving (/s)", "0"),
                           ("own overhead, median of paired differences (ms)", "<= 100"),
                           ("later than a bare gtkmm window, paired (ms)", "<= 50"),
                           ("4 longest hitch of the launch screen's spinner (ms)", "<= 50 ms"),
                           ("longest stall in the program's code once a screen shows (ms)", "<= 16 ms"),
                           ("5 memory on home, PSS (MiB)", "<= 1.1x"),
                           ("web processes on home (most in a run)", "<= 1")):
            with self.subTest(name):
                self.assertIn(name, rows)
                self.assertIn(goal, rows[name])
        self.assertIn("One launch", text)
        # The idle line stands on the round of median CPU, with every round's spread beside it.
        self.assertEqual(rows["1 idle CPU on home over 30 s (ms)"][:3], ["530", "120", "4.42x"])
        self.assertIn("3 rounds, 480..610, 110..140", rows["1 idle CPU on home over 30 s (ms)"])
        # Each round's collections of the script heap, so that a window that held one side's and not
        # the other's shows.
        self.assertEqual(rows["script-heap collections in the window (each round)"], ["1, 1, 1", "1, 1, 0"])
        self.assertEqual(rows["the window's renderer (GSK_RENDERER asked for)"], ["cairo", "default"])
        self.assertIn("app WebKitWebProces 25.1, HeapHelper 3.0; bare WebKitWebProces 25.7, HeapHelper 11.2", text)

    def test_launch_overhead_is_the_median_of_paired_differences_with_its_spread(self):
        # Pairs 1500/1450, 1900/1850, 1600/1520, 2000/1930: differences 50, 50, 80, 70. The medians'
        # difference (1750 - 1685 = 65) is not what a pair shows.
        _, rows = table_rows()
        self.assertEqual(rows["own overhead, median of paired differences (ms)"][:2], ["60", "0"])
        self.assertIn("50..80", rows["own overhead, median of paired differences (ms)"][2])
        self.assertEqual(rows["later than a bare gtkmm window, paired (ms)"][0], "60")

    def test_a_stall_no_sample_caught_counts_whole_and_an_unnamed_frame_is_named(self):
        _, rows = table_rows()
        # The 40 ms stall on home had no sample: it is not taken to be the toolkit's.
        self.assertEqual(rows["longest stall in the program's code once a screen shows (ms)"][0], "40")
        self.assertEqual(rows["stalls with no sample, counted whole (count)"][0], "1")
        self.assertEqual(report.symbolize(["?"]), [("?", "?")])
        # The 84 ms stall broke the turning spinner: a hitch whatever ran (its samples are "?"); the
        # 120 ms one behind the still launch screen showed nothing.
        self.assertEqual(rows["4 longest hitch of the launch screen's spinner (ms)"][0], "84")
        self.assertEqual(rows["longest stall behind the still launch screen (ms)"][0], "120")

    def test_memory_by_mapping_lists_the_largest_differences_of_medians_first(self):
        # Heap 60, 62, 64, 70 MiB against 50; a library mapped in two of four runs counts 0 in the
        # other two (median 1); one only the bare program maps comes out negative.
        text, _ = table_rows()
        section = text.split("by mapping")[1].split("\n\n")[0].splitlines()[1:]
        figures = [line.split() for line in section]
        self.assertEqual([f[0] for f in figures],
                         ["[heap]", "quillmoret", "libextra.so.1", "libgtk-4.so.1", "bare_webview", "the"])
        self.assertEqual(figures[0][1:], ["63.0", "50.0", "+13.0"])
        self.assertEqual(figures[2][1:], ["1.0", "0.0", "+1.0"])
        self.assertEqual(figures[4][1:], ["0.0", "0.1", "-0.1"])


if __name__ == "__main__":
    unittest.main()
