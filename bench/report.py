#!/usr/bin/env python3
"""Prints the benchmark table from what tools/bench.sh and bench/drive.py measured.

Arguments: BUILD_DIR OUT_DIR BUILD_SECONDS TEST_SECONDS (the last two empty when not measured).
A figure is the median of its runs, with its spread (the range of the runs, and the interquartile
range where there are four or more); a ratio is the program's figure over its floor's. Where the
program and its floor ran in pairs, the goal is decided on the pairs alone: the median of the paired
differences, or of the paired ratios, never one side's median over the other's (the machine's load
moves both sides of a pair alike, and moves different pairs differently). A stall is reported as long
as it was, with the share of its stack samples that were in the program's own code beside it.
"""
import collections
import json
import os
import re
import statistics
import subprocess
import sys

PROGRAM = ""  # the program's path, whose frames addr2line names (set by main)
LAUNCH_WAIT_MS = 1000.0  # the launch screen's mandated wait
IDLE_CPU_GOAL = 1.2      # the program's idle CPU over the bare program's
OVERHEAD_GOAL_MS = 100.0
FIRST_FRAME_GOAL_MS = 50.0
HITCH_GOAL_MS = 50.0     # the launch screen, moving or still: nothing seen or done held longer
STALL_GOAL_MS = 16.0
MEMORY_GOAL = 1.1
MIN_IDLE_PAIRS = 5       # fewer pairs of idle rounds decide nothing: their ratio moved 0.84..1.18x
TOKEN_GOAL_MS = 1.0
DESCRIPTION_GOAL_MS = 1000.0
STACK_WRITE_GOAL = 1.5
median = statistics.median

# ---- Symbols: the program's own frames through addr2line, the libraries' from their dynamic symbols.
_names = {}


def symbolize(frames):
    todo = sorted({f for f in frames if f not in _names})
    by_module = collections.defaultdict(list)
    for frame in todo:
        match = re.fullmatch(r"(.*?)(?::(.+))?\+0x([0-9a-f]+)", frame)
        if not match:
            _names[frame] = ("?", frame)  # an address no module holds, as the probe writes it
            continue
        module, symbol, offset = match.groups()
        if symbol:
            _names[frame] = (os.path.basename(module), symbol)
        elif os.path.realpath(module) == PROGRAM:
            by_module[module].append((frame, offset))
        else:
            _names[frame] = (os.path.basename(module), "+0x" + offset)
    for module, items in by_module.items():
        answer = subprocess.run(["addr2line", "-f", "-C", "-e", module] + ["0x" + o for _, o in items],
                                capture_output=True, text=True).stdout.splitlines()
        for i, (frame, _) in enumerate(items):
            name = answer[2 * i] if 2 * i < len(answer) else "?"
            _names[frame] = ("quillmoret", name)
    demangle = [n for n in _names.values() if isinstance(n, tuple) and n[1].startswith("_Z")]
    if demangle:
        plain = subprocess.run(["c++filt"], input="\n".join(n[1] for n in demangle), capture_output=True,
                               text=True).stdout.splitlines()
        table = dict(zip((n[1] for n in demangle), plain))
        for key, value in list(_names.items()):
            if isinstance(value, tuple) and value[1] in table:
                _names[key] = (value[0], table[value[1]])
    return [_names[f] for f in frames]


def short(name, width=70):
    name = re.sub(r"\(.*\)( const)?$", "", name)  # argument lists
    name = re.sub(r"std::__cxx11::", "std::", name)
    return name if len(name) <= width else name[: width - 1] + "…"


def own_function(sample):
    """The program's innermost function in a stack sample; None when only the toolkit ran (the
    program's frames are then just main() and the application's run loop)."""
    for module, name in symbolize(sample):
        if module == "quillmoret" and not name.startswith("??"):
            return None if re.match(r"(main|QuillmoretApplication::run)\b", name) else name
    return None


def own_share(stall):
    """The share of a stall's stack samples (spread over the stall) that were inside the program's
    own code; None for a stall no sample caught."""
    samples = stall["samples"]
    if not samples:
        return None
    return sum(1 for sample in samples if own_function(sample)) / len(samples)


def in_own_code(stall):
    """Whether a stall counts against the program: any of its samples in the program's own code, or
    no sample at all (then it is not known to be the toolkit's). It counts as long as it was: the
    loop was held for all of it, whoever held it for most."""
    share = own_share(stall)
    return share is None or share > 0


def share_text(stall):
    share = own_share(stall)
    return "no sample" if share is None else f"{share:.0%} ours"


def waiting_text(stall):
    """How much of a stall the main thread spent ready but waiting for a processor: the machine's
    load, not the code, though the stall counts whole all the same."""
    waiting = stall.get("waiting_ms")
    return "" if waiting is None else f"{waiting:5.1f} waiting"


def benchmark_times(path):
    """Google Benchmark's real time of each benchmark in a file of its output, in us, per round."""
    times = collections.defaultdict(list)
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                match = re.match(r"(BM_\w+)(?:/real_time)?\s+([0-9.]+) us", line)
                if match:
                    times[match.group(1)].append(float(match.group(2)))
    return times


def what_ran(samples):
    """The program's innermost function in each sample, most frequent first, and the innermost frame."""
    own, leaf = collections.Counter(), collections.Counter()
    for sample in samples:
        named = symbolize(sample)
        if named:
            leaf[f"{named[0][0]}:{short(named[0][1], 40)}"] += 1
        function = own_function(sample)
        own[short(function) if function else "(toolkit only)"] += 1
    parts = [f"{n}×{c}" if c > 1 else n for n, c in own.most_common(2)]
    if leaf:
        parts.append("in " + leaf.most_common(1)[0][0])
    return "; ".join(parts) if parts else "(no sample)"


def spread(values, digits=0):
    """The spread of a list of figures: its range, and its interquartile range from four on."""
    if not values:
        return ""
    text = f"{min(values):.{digits}f}..{max(values):.{digits}f}"
    if len(values) >= 4:
        q1, _, q3 = statistics.quantiles(values, n=4, method="inclusive")
        text = f"IQR {q1:.{digits}f}..{q3:.{digits}f}, " + text
    return text


def paired(program, floor):
    """The differences of paired runs (the program's figure less its floor's in the same pair)."""
    return [a - b for a, b in zip(program, floor)]


def paired_ratios(program, floor):
    """The ratios of paired runs (the program's figure over its floor's in the same pair)."""
    return [a / b if b else float("inf") for a, b in zip(program, floor)]


def ratio_spread(ratios):
    """The spread of paired ratios, as spread() gives it, in two decimals with an x."""
    return spread(ratios, 2).replace("..", "x..").replace(",", "x,") + "x"


class Table:
    HEAD = ("benchmark", "measured", "floor", "ratio", "spread", "goal", "met")

    def __init__(self):
        self.rows = []

    def row(self, name, measured, floor="", ratio="", spread_="", goal="", met=None):
        self.rows.append((name, measured, floor, ratio, spread_, goal,
                          "yes" if met else ("NO" if met is not None else "")))

    def lines(self):
        rows = [self.HEAD] + self.rows
        widths = [max(len(r[i]) for r in rows) for i in range(len(self.HEAD))]
        return ["  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip() for r in rows]


def idle_rows(table, results):
    """Idle CPU from paired rounds: each round of the program beside a round of the bare program
    taken just before or after it, the goal decided on the median of the paired ratios."""
    pairs = (results.get("idle") or {}).get("pairs") or []
    if not pairs:
        table.row("1 idle CPU on home", "not measured", goal=f"<= {IDLE_CPU_GOAL}x", met=False)
        return
    app = [p["app"]["cpu_ms"] for p in pairs]
    bare = [p["bare"]["cpu_ms"] for p in pairs]
    ratios = paired_ratios(app, bare)
    ratio = median(ratios)
    enough = len(pairs) >= MIN_IDLE_PAIRS
    spread_text = f"{len(pairs)} pairs, ratio {ratio_spread(ratios)}"
    if not enough:
        spread_text += f" (fewer than {MIN_IDLE_PAIRS} pairs decide nothing)"
    table.row(f"1 idle CPU on home over {pairs[0]['app']['seconds']:.0f} s (ms)", f"{median(app):.0f}",
              f"{median(bare):.0f}", f"{ratio:.2f}x", spread_text, f"<= {IDLE_CPU_GOAL}x",
              enough and ratio <= IDLE_CPU_GOAL)
    main_ratios = paired_ratios([p["app"]["main_cpu_ms"] for p in pairs], [p["bare"]["main_cpu_ms"] for p in pairs])
    table.row("  of it the main process (ms)", f"{median(p['app']['main_cpu_ms'] for p in pairs):.0f}",
              f"{median(p['bare']['main_cpu_ms'] for p in pairs):.0f}", f"{median(main_ratios):.2f}x",
              f"ratio {ratio_spread(main_ratios)}")
    table.row("  main process context switches (/s)", f"{median(p['app']['switches_per_s'] for p in pairs):.0f}",
              f"{median(p['bare']['switches_per_s'] for p in pairs):.0f}")
    if all("collections" in p[side] for p in pairs for side in ("app", "bare")):
        # The ratio compares like with like only where both windows held the same collections.
        table.row("  script-heap collections in the window (each pair)",
                  *(", ".join(str(p[side]["collections"]) for p in pairs) for side in ("app", "bare")))
    frames = max(p["app"]["frames_per_s"] for p in pairs)
    table.row("  frames with nothing moving (/s, most of any round)", f"{frames:.1f}",
              f"{max(p['bare']['frames_per_s'] for p in pairs):.1f}", goal="0", met=frames == 0)


def idle_middle_pair(results):
    """The pair of idle rounds whose ratio is the median's (the lower middle of an even count)."""
    pairs = (results.get("idle") or {}).get("pairs") or []
    if not pairs:
        return None
    return sorted(pairs, key=lambda p: p["app"]["cpu_ms"] / p["bare"]["cpu_ms"] if p["bare"]["cpu_ms"] else 0)[
        (len(pairs) - 1) // 2]


def launch_rows(table, results):
    app = [r["ms"] for r in results["launch"]]
    bare = [r["ms"] for r in results["bare"]]
    overhead = paired(app, bare)
    own = median(overhead)
    table.row("2 launch to home (ms)", f"{median(app):.0f}", f"{median(bare):.0f}", f"{median(app) / median(bare):.2f}x",
              spread(app), f"overhead <= {OVERHEAD_GOAL_MS:.0f} ms", own <= OVERHEAD_GOAL_MS)
    table.row("  own overhead, median of paired differences (ms)", f"{own:.0f}", "0", "", spread(overhead),
              f"<= {OVERHEAD_GOAL_MS:.0f}", own <= OVERHEAD_GOAL_MS)
    table.row("  the floor: bare, same spare view and wait (ms)", f"{median(bare):.0f}", "", "", spread(bare))
    to_page = paired([r["load_start_ms"] for r in results["launch"]], [r["load_start_ms"] for r in results["bare"]])
    table.row("  start -> page requested, paired difference (ms)", f"{median(to_page):.0f}", "0", "", spread(to_page))
    loading = paired([r["load_ms"] for r in results["launch"]], [r["load_ms"] for r in results["bare"]])
    table.row("  page requested -> loaded, paired difference (ms)", f"{median(loading):.0f}", "0", "", spread(loading))
    if all(r.get("drawn_ms") is not None for r in results["launch"] + results["bare"]):
        # What the person sees: the page's picture in the window, which may come well after the load.
        drawn = paired([r["drawn_ms"] for r in results["launch"]], [r["drawn_ms"] for r in results["bare"]])
        table.row("  start -> page drawn, paired difference (ms)", f"{median(drawn):.0f}", "0", "", spread(drawn))
    network = results.get("bare_requests_ms") or []
    if network:
        # On loopback they take a few milliseconds; the floor does not credit them to the program.
        table.row("  the program's requests before the page, bare libcurl (ms)", f"{median(network):.1f}", "", "",
                  spread(network, 1))


def renderers(results):
    """The renderers that drew the program's windows and the floors' (launches and first frames),
    each side's as "a/b" where its runs differed, and whether the floors drew with the program's."""
    def names(records):
        found = sorted({r.get("renderer") or "?" for r in records})
        return found
    pairs = results.get("first_frames") or []
    app = names(results["launch"] + [p["app"] for p in pairs])
    floor = names(results["bare"] + [p["bare"] for p in pairs])
    return "/".join(app), "/".join(floor), app == floor and len(app) == 1 and app != ["?"]


def renderer_row(table, results):
    app, floor, same = renderers(results)
    table.row("0 renderer that drew the window, program / floors", app, floor, "", "", "the same", same)


def first_frame_rows(table, results):
    pairs = results.get("first_frames") or []
    if not pairs:
        table.row("3 first frame, new person (ms)", "not measured", goal=f"<= +{FIRST_FRAME_GOAL_MS:.0f} ms", met=False)
        return
    app = [p["app"]["ms"] for p in pairs]
    bare = [p["bare"]["ms"] for p in pairs]
    later = paired(app, bare)
    table.row("3 first frame of a new person's launch screen (ms)", f"{median(app):.0f}", f"{median(bare):.0f}",
              f"{median(app) / median(bare):.2f}x", spread(app), f"<= +{FIRST_FRAME_GOAL_MS:.0f} ms",
              median(later) <= FIRST_FRAME_GOAL_MS)
    table.row("  later than a bare gtkmm window, paired (ms)", f"{median(later):.0f}", "0", "", spread(later),
              f"<= {FIRST_FRAME_GOAL_MS:.0f}", median(later) <= FIRST_FRAME_GOAL_MS)
    startups = [p["app"]["startup_ms"] for p in pairs if p["app"].get("startup_ms") is not None]
    bare_startups = [p["bare"]["startup_ms"] for p in pairs if p["bare"].get("startup_ms") is not None]
    if startups and bare_startups:
        table.row("  start-up until the main loop turns (ms)", f"{median(startups):.0f}", f"{median(bare_startups):.0f}",
                  f"{median(startups) / median(bare_startups):.2f}x", spread(startups), "in the first frame")


def launch_window(record):
    """A launch's stalls from its main loop's first turn (the start-up counts in the first frame) to
    the point its page had drawn, whichever side it was: the same stretch of the same work."""
    end = record["t0"] + record["drawn_ms"] * 1e6 if record.get("drawn_ms") is not None else None
    return [s for s in record.get("stalls", []) if not s.get("startup") and (end is None or s["start"] < end)]


def behind_launch_screen(record):
    """The stalls of a launch's window before its page was asked for: behind the launch screen."""
    return [s for s in launch_window(record) if s["start"] < record["load_start_t"]]


def stall_rows(table, results):
    """The stalls after start-up (the start-up counts in the first frame): behind the launch screen
    nothing the person sees or does may be held over HITCH_GOAL_MS, moving or still; once the welcome
    or home screen shows, no stall in which the program's own code ran may be over a frame. Each
    stall counts as long as it was. Returns the stalls and those in the program's code, longest
    first."""
    stalls = [s for s in results["stalls"] if not s.get("startup")]
    behind = [s for s in stalls if s["phase"] == "launch screen"]
    hitch = max((s["ms"] for s in behind if s.get("moving")), default=0.0)
    table.row("4 longest hitch of the launch screen's spinner (ms)", f"{hitch:.0f}", f"{HITCH_GOAL_MS:.0f}",
              f"{hitch / HITCH_GOAL_MS:.2f}x", f"{sum(1 for s in behind if s.get('moving'))} while moving",
              f"<= {HITCH_GOAL_MS:.0f} ms", hitch <= HITCH_GOAL_MS)
    # Behind the still launch screen a stall shows nothing, but a tap or a key waits for it: the same
    # goal. The floor is the bare program's longest in the same part of its launch (making its spare
    # view), where WebKit makes its first view in one call on the main loop.
    still = max((s["ms"] for s in behind if not s.get("moving")), default=0.0)
    bare_behind = max((s["ms"] for r in results["bare"] for s in behind_launch_screen(r)), default=0.0)
    table.row("  longest stall behind the still launch screen (ms)", f"{still:.0f}", f"{bare_behind:.0f}",
              f"{still / bare_behind:.2f}x" if bare_behind else "",
              f"{sum(1 for s in behind if not s.get('moving'))} stalls", f"<= {HITCH_GOAL_MS:.0f} ms",
              still <= HITCH_GOAL_MS)
    cold = [s for p in results.get("first_frames") or [] for s in p["app"].get("stalls", []) if not s.get("startup")]
    if cold:
        longest_cold = max(s["ms"] for s in cold)
        table.row("  the same, a new person's launch screen (ms)", f"{longest_cold:.0f}", "", "",
                  f"{len(cold)} stalls", f"<= {HITCH_GOAL_MS:.0f} ms", longest_cold <= HITCH_GOAL_MS)
    shown = [s for s in stalls if s["phase"] != "launch screen"]
    own = sorted((s for s in shown if in_own_code(s)), key=lambda s: -s["ms"])
    longest_own = own[0]["ms"] if own else 0.0
    over = [s for s in own if s["ms"] > STALL_GOAL_MS]
    table.row("  longest stall in the program's code once a screen shows (ms)", f"{longest_own:.1f}",
              f"{STALL_GOAL_MS:.0f}", f"{longest_own / STALL_GOAL_MS:.2f}x",
              f"{len(shown)} stalls; {share_text(own[0]) if own else ''}".rstrip("; "),
              f"<= {STALL_GOAL_MS:.0f} ms", longest_own <= STALL_GOAL_MS)
    table.row("  such stalls over 16 ms (count)", str(len(over)), "0", "", "", "0", not over)
    unsampled = [s for s in stalls if not s["samples"]]
    table.row("  stalls with no sample, counted whole (count)", str(len(unsampled)), "", "", "", "", None)
    # Both sides over the same stretch of each launch: from the loop's first turn to the page drawn.
    app_runs = [launch_window(r) for r in results["launch"]]
    bare_runs = [launch_window(r) for r in results["bare"]]
    longest = [max((s["ms"] for s in run), default=0.0) for run in app_runs]
    bare_longest = [max((s["ms"] for s in run), default=0.0) for run in bare_runs]
    if longest and bare_longest:
        table.row("  longest stall of any kind in a launch vs bare (ms)", f"{max(longest):.0f}", f"{max(bare_longest):.0f}",
                  f"{max(longest) / max(bare_longest):.2f}x" if max(bare_longest) else "",
                  "paired, per launch: " + spread(paired(longest, bare_longest)))
        over_app = [sum(1 for s in run if s["ms"] > STALL_GOAL_MS) for run in app_runs]
        over_bare = [sum(1 for s in run if s["ms"] > STALL_GOAL_MS) for run in bare_runs]
        table.row("  stalls over 16 ms in a launch vs bare (per launch)", f"{median(over_app):g}",
                  f"{median(over_bare):g}", "", "paired: " + spread(paired(over_app, over_bare)))
    return stalls, own


def token_rows(table, results, out):
    token_waits = [w for w in results["main_waits"]
                   if any("requestIDToken" in n for _, n in symbolize(w["frames"]))]
    # A read served from the session does not wait at all; its cost is timed by the token benchmark.
    token_bench = benchmark_times(os.path.join(out, "token.txt")).get("BM_IdentityTokenReadFromTheSession")
    if token_bench:
        token_us = median(token_bench)
        table.row("  identity-token read from the session (us)", f"{token_us:.1f}", f"{TOKEN_GOAL_MS * 1000:.0f}",
                  f"{token_us / (TOKEN_GOAL_MS * 1000):.3f}x", spread(token_bench, 1), "< 1 ms",
                  token_us < TOKEN_GOAL_MS * 1000)
    table.row("  identity-token reads in the program: all / waited",
              f"{results.get('token_reads', 0)} / {len(token_waits)}")
    if token_waits:
        table.row("  identity-token reads that waited: longest (ms)", f"{max(w['ms'] for w in token_waits):.2f}",
                  goal="only to refresh")
    # A read served from the session makes no request: none to the user pool may overlap one.
    pool_requests = [r for r in results.get("all_requests", []) if ":9229" in r["url"]]
    networked = [w for w in token_waits
                 if any(r["start"] < w["start"] + w["ms"] * 1e6 and r["end"] > w["start"] for r in pool_requests)]
    table.row("  identity-token reads with a pool request", str(len(networked)), "0", "", "", "0", not networked)


def memory_rows(table, results):
    """Memory once each launch's page had drawn, decided on the paired ratios (each launch of the
    program over the bare launch of its pair); each side's median is printed, never compared."""
    def side(key, records):
        return [r[key] / 1024 for r in records]
    app, bare = side("pss_kib", results["launch"]), side("pss_kib", results["bare"])
    ratios = paired_ratios(app, bare)
    ratio = median(ratios)
    table.row("5 memory on home, PSS (MiB)", f"{median(app):.0f}", f"{median(bare):.0f}", f"{ratio:.2f}x",
              f"paired ratio {ratio_spread(ratios)}", f"<= {MEMORY_GOAL}x", ratio <= MEMORY_GOAL)
    if all("main_pss_kib" in r for r in results["launch"] + results["bare"]):
        for key, name in (("main_pss_kib", "  the main process (MiB)"), ("main_anon_kib", "  of it anonymous: heap, stacks (MiB)")):
            a, b = side(key, results["launch"]), side(key, results["bare"])
            pair_ratios = paired_ratios(a, b)
            table.row(name, f"{median(a):.0f}", f"{median(b):.0f}", f"{median(pair_ratios):.2f}x",
                      f"paired ratio {ratio_spread(pair_ratios)}")
        if all("rss_kib" in r for r in results["launch"] + results["bare"]):
            a, b = side("rss_kib", results["launch"]), side("rss_kib", results["bare"])
            pair_ratios = paired_ratios(a, b)
            table.row("  resident, each process whole (RSS, MiB)", f"{median(a):.0f}", f"{median(b):.0f}",
                      f"{median(pair_ratios):.2f}x", f"paired ratio {ratio_spread(pair_ratios)}")
        web = max(r["web_processes"] for r in results["launch"])
        bare_web = max(r["web_processes"] for r in results["bare"])
        table.row("  web processes on home (most in a run)", str(web), str(bare_web), "", "", f"<= {bare_web}",
                  web <= bare_web)
    undrawn = sum(1 for r in results["launch"] + results["bare"] if r.get("drawn") is False)
    table.row("  read before the page had drawn (launches)", str(undrawn), "", "", "", "0", undrawn == 0)


def roundtrip_rows(table, out):
    roundtrip_path = os.path.join(out, "roundtrip.txt")
    trips = collections.defaultdict(list)  # floor -> (ratio, client us, floor us) of each round
    if os.path.exists(roundtrip_path):
        with open(roundtrip_path) as f:
            for line in f:
                match = re.search(r"/ (bare libcurl(?: on a worker)?) round trip: ([0-9.]+)x \(([0-9.]+) us vs ([0-9.]+) us", line)
                if match:
                    trips[match.group(1)].append(tuple(float(x) for x in match.groups()[1:]))
    for floor, name, goal in (("bare libcurl", "6 backend round trip (us)", 1.1),
                              ("bare libcurl on a worker", "  vs bare libcurl on a worker thread (us)", None)):
        found = trips.get(floor)
        if not found:
            continue
        ratios = [t[0] for t in found]
        ratio = median(ratios)
        table.row(name, f"{median([t[1] for t in found]):.0f}", f"{median([t[2] for t in found]):.0f}", f"{ratio:.2f}x",
                  "ratio " + "..".join(f"{x:.2f}" for x in (min(ratios), max(ratios))),
                  f"<= {goal}x" if goal else "", ratio <= goal if goal else None)
    parts = benchmark_times(roundtrip_path)
    if parts.get("BM_BuildRequestOnly"):
        table.row("  of which: building the request (us)", f"{median(parts['BM_BuildRequestOnly']):.1f}", "", "",
                  spread(parts["BM_BuildRequestOnly"], 1))


def report(build, out, build_seconds="", test_seconds=""):
    """The table and the notes below it, as lines."""
    global PROGRAM
    PROGRAM = os.path.realpath(os.path.join(build, "src", "quillmoret"))
    with open(os.path.join(out, "launch.json")) as f:
        results = json.load(f)
    table = Table()
    renderer_row(table, results)
    idle_rows(table, results)
    launch_rows(table, results)
    first_frame_rows(table, results)
    stalls, own = stall_rows(table, results)
    token_rows(table, results, out)
    memory_rows(table, results)
    roundtrip_rows(table, out)
    table.row("7 cold build (s)", build_seconds or "not measured (--warm)", goal="printed")
    table.row("  test suite, no window tests (s)", test_seconds or "not measured (--warm)", goal="printed")
    # The import of a long budget description (its work once grew with the square of the length).
    description = benchmark_times(os.path.join(out, "description.txt")).get("BM_DescriptionImport1MB")
    if description:
        description_ms = median(description) / 1000
        table.row("8 budget description import, 1 MB (ms)", f"{description_ms:.0f}", "", "",
                  spread([d / 1000 for d in description]), f"< {DESCRIPTION_GOAL_MS:.0f} ms",
                  description_ms < DESCRIPTION_GOAL_MS)

    # A small write in the local stack with 60 MiB of other people's data beside it, against the
    # same write in an empty stack (each round's median of paired writes).
    writes = benchmark_times(os.path.join(out, "stackwrite.txt"))
    for label, empty_name, full_name in (("budget saved", "BM_StackBudgetWriteEmpty", "BM_StackBudgetWriteFull60MiB"),
                                         ("assistant's reply", "BM_StackChatReplyEmpty", "BM_StackChatReplyFull60MiB")):
        empty, full = writes.get(empty_name), writes.get(full_name)
        if empty and full:
            ratio = median(full) / median(empty)
            table.row(f"9 stack write with 60 MiB of others, {label} (ms)", f"{median(full) / 1000:.1f}",
                      f"{median(empty) / 1000:.1f}", f"{ratio:.2f}x", spread([f / 1000 for f in full]),
                      f"<= {STACK_WRITE_GOAL:.1f}x", ratio <= STACK_WRITE_GOAL)

    lines = [""]
    machine = results.get("machine")
    if machine:
        lines.append(f"Machine: {machine['cpus']} processors, measured on {machine['pinned']}; load average "
                     f"{machine['load_before']:.1f} before, {machine['load_after']:.1f} after")
    lines += table.lines()
    lines.append("\nLongest main-loop stalls after start-up (phase, ms, of it ms the main thread waited for a"
                 " processor, what ran: the program's innermost function per sample):")
    for stall in sorted(stalls, key=lambda s: -s["ms"])[:10]:
        moving = " (moving)" if stall.get("moving") else ""
        lines.append(f"  {stall['phase'] + moving:22} {stall['ms']:7.1f}  {waiting_text(stall):13}  "
                     f"{what_ran(stall['samples'])}")
    lines.append("\nLongest stalls in the program's code once a screen shows (phase, ms, the share of its samples in"
                 " the program's code, of it ms waiting for a processor, what ran):")
    for stall in own[:10]:
        lines.append(f"  {stall['phase']:13} {stall['ms']:7.1f}  {share_text(stall):9}  {waiting_text(stall):13}  "
                     f"{what_ran(stall['samples'])}")
    idle = idle_middle_pair(results) or {}
    if all(side in idle and "by_process" in idle[side] for side in ("app", "bare")):
        lines.append("\nIdle CPU on home by process (ms, the pair of median ratio): " + "; ".join(
            side + " " + ", ".join(f"{name} {ms:.0f}" for name, ms in sorted(idle[side]["by_process"].items(),
                                                                           key=lambda item: -item[1]))
            for side in ("app", "bare")))
    if all(idle.get(side, {}).get("web_threads") is not None for side in ("app", "bare")):
        lines.append("  the web process by thread (ms, to the nanosecond): " + "; ".join(
            side + " " + ", ".join(f"{name} {ms:.1f}" for name, ms in sorted(idle[side]["web_threads"].items(),
                                                                           key=lambda item: -item[1])[:8])
            for side in ("app", "bare")))
    lines += memory_by_mapping(results)
    lines += launch_timeline(results, out)
    if results.get("failed_launches"):
        lines.append(f"\nLaunches that never showed the page and were tried again: {results['failed_launches']}")
    lines.append("\nRequests the program made before the home page:")
    lines += ["  " + request for request in results["requests"]]
    lines.append("\nProcesses counted for memory: program " + ", ".join(sorted(set(results["launch"][0]["processes"])))
                 + "; bare " + ", ".join(sorted(set(results["bare"][0]["processes"]))))
    return lines


def memory_by_mapping(results, rows=12):
    """Where the memory goes beyond the bare program's: each process's median PSS, then the main
    process's and the engine's helpers' median PSS of each mapped file (and of the anonymous
    memory), the largest differences first."""
    lines = differences_lines(results, lambda r: r.get("process_pss_kib"), "\nThe memory on home by process", 0)
    lines += differences_lines(results, lambda r: r.get("main_by_mapping"), "\nThe main process's memory on home by mapping", rows)
    helpers = sorted(set().union(*(r.get("process_by_mapping", {}) for r in results["launch"] + results["bare"])))
    for process in helpers:
        lines += differences_lines(results, lambda r: r.get("process_by_mapping", {}).get(process),
                                   f"\nThe {process} process's memory on home by mapping", rows // 2)
    return lines


def differences_lines(results, figures_of, title, rows):
    """Lines of the median figures (KiB) each run's `figures_of` gives, program / bare, the largest
    differences first; with `rows`, only that many and the rest summed, else all."""
    def medians(runs):
        runs = [figures for figures in map(figures_of, runs) if figures]
        names = set().union(*runs) if runs else set()
        return {name: median([r.get(name, 0) for r in runs]) / 1024 for name in names}
    app, bare = medians(results["launch"]), medians(results["bare"])
    if not app or not bare:
        return []
    differences = sorted(((app.get(n, 0) - bare.get(n, 0), n) for n in set(app) | set(bare)), reverse=True)
    lines = [title + ", program / bare (MiB PSS, the largest differences):"]
    for difference, name in differences[:rows or None]:
        lines.append(f"  {name[:40]:40} {app.get(name, 0):7.1f} {bare.get(name, 0):7.1f}  {difference:+7.1f}")
    if rows:
        rest = sum(d for d, _ in differences[rows:])
        lines.append(f"  {'the rest':40} {'':7} {'':7}  {rest:+7.1f}")
    return lines


def launch_timeline(results, out):
    """Where a launch's time goes: the launch nearest the median, event by event."""
    app = median([r["ms"] for r in results["launch"]])
    nearest = min(results["launch"], key=lambda r: abs(r["ms"] - app))
    timeline, first = [], None
    with open(os.path.join(out, nearest["log"])) as f:
        for line in f:
            e = json.loads(line)
            t = e.get("t", e.get("start"))
            if e["event"] == "probe-start":
                first = t
            elif e["event"] == "request":
                timeline.append((t, (e["end"] - e["start"]) / 1e6, f'request {e["method"]} {e["url"]}'))
            elif e["event"] == "main-wait":
                timeline.append((t, e["ms"], "main thread waits in " + short(symbolize(e["frames"][:1])[0][1], 50)))
            elif e["event"] == "stall" and e["ms"] >= 30:
                timeline.append((t, e["ms"], "stall: " + what_ran(e["samples"])))
            elif e["event"] in ("load-start", "load-finished"):
                timeline.append((t, 0.0, f'{e["event"]} {e["uri"]}'))
    if first is None:
        return []
    lines = [f"\nOne launch ({nearest['ms']:.0f} ms), from process start (ms, lasting ms, what):"]
    if nearest.get("first_frame_ms") is not None:
        timeline.append((nearest["t0"] + nearest["first_frame_ms"] * 1e6, 0.0, "first frame"))
    for t, lasting, what in sorted(timeline):
        if first <= t <= nearest["loaded_t"]:
            lines.append(f"  {(t - first) / 1e6:7.0f} {lasting:8.1f}  {what}")
    return lines


def main(argv):
    build, out, build_seconds, test_seconds = argv[1:5]
    print("\n".join(report(build, out, build_seconds, test_seconds)))


if __name__ == "__main__":
    main(sys.argv)
