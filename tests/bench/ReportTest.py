"""bench/report.py on recorded probe output (tests/bench/report): the table it prints from what the
probe and the driver write, with the awkward cases a real run brings (frames of no module, written
"?" by the probe; a stall no sample caught; runs in pairs whose floors move with the machine)."""
import contextlib
import io
import json
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "bench"))
import report  # noqa: E402

FIXTURE = os.path.join(HERE, "report")


def cells_by_row(lines):
    rows = {}
    for line in lines:
        cells = [c.strip() for c in line.split("  ") if c.strip()]
        if cells:
            rows.setdefault(cells[0], cells[1:])
    return rows


def table_rows():
    """The printed table, as {row name: [cells]}."""
    printed = io.StringIO()
    with contextlib.redirect_stdout(printed):
        report.main(["report.py", "/no/build", FIXTURE, "", ""])
    return printed.getvalue(), cells_by_row(printed.getvalue().splitlines())


def recorded():
    with open(os.path.join(FIXTURE, "launch.json")) as f:
        return json.load(f)


def rows_of(fill, results):
    """The rows one part of the report makes of `results`."""
    table = report.Table()
    fill(table, results)
    return cells_by_row(table.lines())


class ReportTest(unittest.TestCase):
    def test_every_line_prints_with_its_goal_and_spread(self):
        text, rows = table_rows()
        for name, goal in (("0 renderer that drew the window, program / floors", "the same"),
                           ("1 idle CPU on home over 30 s (ms)", "<= 1.2x"),
                           ("frames with nothing moving (/s, most of any round)", "0"),
                           ("own overhead, median of paired differences (ms)", "<= 100"),
                           ("later than a bare gtkmm window, paired (ms)", "<= 50"),
                           ("4 longest hitch of the launch screen's spinner (ms)", "<= 50 ms"),
                           ("longest stall behind the still launch screen (ms)", "<= 50 ms"),
                           ("longest stall in the program's code once a screen shows (ms)", "<= 16 ms"),
                           ("5 memory on home, PSS (MiB)", "<= 1.1x"),
                           ("web processes on home (most in a run)", "<= 1")):
            with self.subTest(name):
                self.assertIn(name, rows)
                self.assertIn(goal, rows[name])
        self.assertIn("One launch", text)
        self.assertIn("Machine: 8 processors, measured on 2,3; load average 40.5 before, 38.2 after", text)
        # Each pair's collections of the script heap, so that a window that held one side's and not
        # the other's shows.
        self.assertEqual(rows["script-heap collections in the window (each pair)"], ["1, 1, 1, 1, 1", "1, 1, 0, 1, 1"])
        # The idle web process by thread: of the pair whose ratio is the median's.
        self.assertIn("app WebKitWebProces 25.1, HeapHelper 3.0; bare WebKitWebProces 25.7, HeapHelper 11.2", text)

    def test_the_floors_draw_with_the_programs_renderer(self):
        # A floor on GTK's default renderer (GL on the software rasterizer) paid ~200 ms on its first
        # frame and ~56 MiB that the program, on cairo, did not: no figure against it is like for like.
        def with_renderers(launch, bare, first_app, first_bare):
            results = recorded()
            for record in results["launch"]:
                record["renderer"] = launch
            for record in results["bare"]:
                record["renderer"] = bare
            for pair in results["first_frames"]:
                pair["app"]["renderer"], pair["bare"]["renderer"] = first_app, first_bare
            return results
        for name, results, expected in (
                ("all on cairo", with_renderers("cairo", "cairo", "cairo", "cairo"), ("cairo", "cairo", True)),
                ("the web view floor on gl", with_renderers("cairo", "gl", "cairo", "cairo"), ("cairo", "cairo/gl", False)),
                ("the window floor on gl", with_renderers("cairo", "cairo", "cairo", "gl"), ("cairo", "cairo/gl", False)),
                ("both sides on gl", with_renderers("gl", "gl", "gl", "gl"), ("gl", "gl", True)),
                ("not known", with_renderers("?", "?", "?", "?"), ("?", "?", False))):
            with self.subTest(name):
                self.assertEqual(report.renderers(results), expected)
                row = rows_of(report.renderer_row, results)["0 renderer that drew the window, program / floors"]
                self.assertEqual(row[-1], "yes" if expected[2] else "NO")

    def test_idle_cpu_is_the_median_of_at_least_five_paired_ratios(self):
        # Pairs 530/120, 480/110, 610/140, 500/130, 700/100: ratios 4.42, 4.36, 4.36, 3.85, 7.00. Each
        # side's median over the other's (530/120 = 4.42) is not what a pair shows.
        _, rows = table_rows()
        row = rows["1 idle CPU on home over 30 s (ms)"]
        self.assertEqual(row[:3], ["530", "120", "4.36x"])
        self.assertIn("5 pairs, ratio IQR 4.36x..4.42x, 3.85x..7.00x", row)

        def idle(app, bare):
            results = recorded()
            template = results["idle"]["pairs"][0]
            results["idle"]["pairs"] = [{"app": dict(template["app"], cpu_ms=a), "bare": dict(template["bare"], cpu_ms=b)}
                                        for a, b in zip(app, bare)]
            return rows_of(report.idle_rows, results)["1 idle CPU on home over 30 s (ms)"]
        for name, app, bare, ratio, met in (
                # Each side's median: 110/100 = 1.10x; the pairs: 1.50, 1.40, 1.30, 0.92, 0.91 (1.30x).
                ("the pairs miss where the medians would meet", [150, 140, 130, 110, 100], [100, 100, 100, 120, 110],
                 "1.30x", "NO"),
                ("five even pairs", [100, 200, 300, 400, 500], [100, 190, 290, 400, 480], "1.03x", "yes"),
                ("three pairs decide nothing", [100, 100, 100], [100, 100, 100], "1.00x", "NO")):
            with self.subTest(name):
                row = idle(app, bare)
                self.assertEqual((row[2], row[-1]), (ratio, met))
                self.assertEqual("fewer than 5 pairs decide nothing" in row[3], len(app) < 5)

    def test_launch_overhead_is_the_median_of_paired_differences_with_its_spread(self):
        # Pairs 1500/1450, 1900/1850, 1600/1520, 2000/1930: differences 50, 50, 80, 70. The medians'
        # difference (1750 - 1685 = 65) is not what a pair shows.
        _, rows = table_rows()
        self.assertEqual(rows["own overhead, median of paired differences (ms)"][:2], ["60", "0"])
        self.assertIn("50..80", rows["own overhead, median of paired differences (ms)"][2])
        self.assertEqual(rows["later than a bare gtkmm window, paired (ms)"][0], "60")
        # Drawn at 1600, 2000, 1700, 2100 against 1550, 1950, 1620, 2030: 50, 50, 80, 70.
        self.assertEqual(rows["start -> page drawn, paired difference (ms)"][:2], ["60", "0"])

    def test_a_stall_no_sample_caught_counts_whole_and_an_unnamed_frame_is_named(self):
        _, rows = table_rows()
        # The 40 ms stall on home had no sample: it is not taken to be the toolkit's.
        self.assertIn("40.0  no sample", table_rows()[0])
        self.assertEqual(rows["stalls with no sample, counted whole (count)"][0], "1")
        self.assertEqual(report.symbolize(["?"]), [("?", "?")])
        # The 84 ms stall broke the turning spinner: a hitch whatever ran (its samples are "?").
        self.assertEqual(rows["4 longest hitch of the launch screen's spinner (ms)"][0], "84")

    def test_a_stall_counts_as_long_as_it_was_with_the_programs_share_beside_it(self):
        # A 42.5 ms hitch on home while a screen moves, one sample of five in the program's code: the
        # loop was held 42.5 ms, not 8.5. The 20 ms stall on the sign-in road counts whole too.
        text, rows = table_rows()
        row = rows["longest stall in the program's code once a screen shows (ms)"]
        self.assertEqual((row[0], row[-1]), ("42.5", "NO"))
        self.assertIn("20% ours", row[3])
        self.assertEqual(rows["such stalls over 16 ms (count)"][0], "3")
        listed = text.split("once a screen shows (phase, ms")[1].splitlines()[1:4]
        self.assertEqual([line.split()[:4] for line in listed],
                         [["home", "42.5", "20%", "ours"], ["home", "40.0", "no", "sample"],
                          ["sign-in", "20.0", "50%", "ours"]])
        # The 40 ms one waited 31.5 ms for a processor (a loaded machine): said beside it, counted whole.
        self.assertIn("31.5 waiting", listed[1])

    def test_the_still_launch_screen_holds_nothing_over_50_ms(self):
        # Behind the still launch screen: 120 ms while the spare web view is made (the bare program's
        # same work took 110 ms); on a new person's launch 330 ms. A tap waits that long: not met.
        _, rows = table_rows()
        self.assertEqual(rows["longest stall behind the still launch screen (ms)"][:2], ["120", "110"])
        self.assertEqual(rows["longest stall behind the still launch screen (ms)"][-1], "NO")
        self.assertEqual(rows["the same, a new person's launch screen (ms)"][0], "330")
        self.assertEqual(rows["the same, a new person's launch screen (ms)"][-1], "NO")

    def test_both_sides_stalls_count_over_the_same_stretch_of_each_launch(self):
        # From each side's loop's first turn to its page drawn: the program's 120 ms behind its launch
        # screen counts as the bare program's 110 ms making its spare view does; the start-ups do not,
        # nor the program's 90 ms after its first launch's page drew (1700 ms, drawn at 1600).
        _, rows = table_rows()
        longest = rows["longest stall of any kind in a launch vs bare (ms)"]
        self.assertEqual(longest[:3], ["120", "110", "1.09x"])
        # Per launch, paired: longest 120/110, 30/18, 20/0, 0/0; over 16 ms 3/2, 1/1, 1/0, 0/0.
        self.assertIn("IQR 8..14, 0..20", longest[3])
        self.assertEqual(rows["stalls over 16 ms in a launch vs bare (per launch)"][:2], ["1", "0.5"])
        results = recorded()
        self.assertEqual([s["ms"] for s in report.launch_window(results["launch"][0])], [120.0, 84.0, 40.0])
        self.assertEqual([s["ms"] for s in report.behind_launch_screen(results["bare"][0])], [110.0])

    def test_memory_is_the_median_of_paired_ratios_read_once_the_page_drew(self):
        # Pairs 200/190, 400/380, 260/150, 390/370 MiB: ratios 1.05, 1.05, 1.73, 1.05 (1.05x). Each
        # side's median over the other's (325/280 = 1.16x) would call the goal missed.
        _, rows = table_rows()
        row = rows["5 memory on home, PSS (MiB)"]
        self.assertEqual((row[:3], row[-1]), (["325", "280", "1.05x"], "yes"))
        self.assertIn("paired ratio IQR 1.05x..1.22x, 1.05x..1.73x", row)
        for name, undrawn, expected in (("all drawn", [], ["0", "0", "yes"]),
                                        ("one read before its page drew", [1], ["1", "0", "NO"])):
            with self.subTest(name):
                results = recorded()
                for i in undrawn:
                    results["bare"][i]["drawn"] = False
                self.assertEqual(rows_of(report.memory_rows, results)["read before the page had drawn (launches)"],
                                 expected)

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

    def test_memory_by_process_and_the_engines_helpers_by_mapping(self):
        # The tree's PSS by process (the main process under one name on both sides), then each engine
        # helper's mappings; and the tree's resident pages, paired as PSS is: 220/200, 440/400, 460/160,
        # 660/600 MiB (1.10x; each side's median over the other's would say 1.50x).
        text, rows = table_rows()
        self.assertEqual(rows["resident, each process whole (RSS, MiB)"][:3], ["450", "300", "1.10x"])

        def section(title):
            return [line.split() for line in text.split(title)[1].split("\n\n")[0].splitlines()[1:]]
        for title, expected in (
                ("The memory on home by process", [["main", "180.0", "128.0", "+52.0"], ["bwrap", "1.0", "0.9", "+0.1"],
                                ["WebKitNetworkPr", "10.0", "10.0", "+0.0"],
                                ["WebKitWebProces", "134.0", "141.1", "-7.1"]]),
                ("The WebKitWebProces process's memory on home by mapping",
                 [["libwebkitgtk-6.0.so.4", "23.0", "21.5", "+1.5"], ["[anonymous]", "51.0", "52.0", "-1.0"],
                  ["the", "rest", "+0.0"]]),
                ("The WebKitNetworkPr process's memory on home by mapping",
                 [["libsoup-3.0.so.0", "0.2", "0.2", "+0.0"], ["the", "rest", "+0.0"]])):
            with self.subTest(title):
                self.assertEqual(section(title), expected)


if __name__ == "__main__":
    unittest.main()
