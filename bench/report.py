#!/usr/bin/env python3
"""Prints the benchmark table from what tools/bench.sh and bench/drive.py measured.

Arguments: BUILD_DIR OUT_DIR BUILD_SECONDS TEST_SECONDS (the last two empty when not measured).
Every figure is the median of its runs; a ratio is the program's figure over its floor's.
"""
import collections
import json
import os
import re
import statistics
import subprocess
import sys

BUILD, OUT, BUILD_SECONDS, TEST_SECONDS = sys.argv[1:5]
PROGRAM = os.path.realpath(os.path.join(BUILD, "src", "quillmoret"))
LAUNCH_WAIT_MS = 1000.0  # the launch screen's mandated wait
STALL_GOAL_MS = 16.0
TOKEN_GOAL_MS = 1.0
DESCRIPTION_GOAL_MS = 1000.0

with open(os.path.join(OUT, "launch.json")) as f:
    results = json.load(f)
median = statistics.median

# ---- Symbols: the program's own frames through addr2line, the libraries' from their dynamic symbols.
_names = {}


def symbolize(frames):
    todo = sorted({f for f in frames if f not in _names})
    by_module = collections.defaultdict(list)
    for frame in todo:
        match = re.fullmatch(r"(.*?)(?::(.+))?\+0x([0-9a-f]+)", frame)
        if not match:
            _names[frame] = frame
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


def own_ms(stall):
    """How long the program's own code held the loop in a stall: the stall's length in the share of
    its samples (spread over the stall) that were inside the program's code. A first frame that
    the toolkit spends compiling shaders is not the program's, though one sample may catch the
    program handing it what to draw."""
    samples = stall["samples"]
    if not samples:
        return 0.0
    return stall["ms"] * sum(1 for sample in samples if own_function(sample)) / len(samples)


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


# ---- The table
rows = []


def row(name, measured, floor, ratio, goal, met):
    rows.append((name, measured, floor, ratio, goal, "yes" if met else ("NO" if met is not None else "")))


# 1. Launch to home.
app = median([r["ms"] for r in results["launch"]])
bare = median([r["ms"] for r in results["bare"]])
network = median(results["bare_requests_ms"]) if results["bare_requests_ms"] else 0.0
floor = LAUNCH_WAIT_MS + bare + network
overhead = app - floor
row("1 launch to home (ms)", f"{app:.0f}", f"{floor:.0f}", f"{app / floor:.2f}x", "overhead <= 100 ms",
    overhead <= 100)
row("  own overhead (ms)", f"{overhead:.0f}", "0", "", "<= 100", overhead <= 100)
row("  wait + bare page + bare requests", f"{LAUNCH_WAIT_MS:.0f} + {bare:.0f} + {network:.1f}", "", "", "", None)
app_to_load = median([r["load_start_ms"] for r in results["launch"]])
bare_to_load = median([r["load_start_ms"] for r in results["bare"]])
row("  start -> page requested (ms)", f"{app_to_load:.0f}", f"{LAUNCH_WAIT_MS + bare_to_load:.0f}",
    f"{app_to_load / (LAUNCH_WAIT_MS + bare_to_load):.2f}x", "", None)
app_load = median([r["load_ms"] for r in results["launch"]])
bare_load = median([r["load_ms"] for r in results["bare"]])
row("  page requested -> loaded (ms)", f"{app_load:.0f}", f"{bare_load:.0f}", f"{app_load / bare_load:.2f}x", "", None)

# 2. Stalls and the identity-token reads.
startups = [s for s in results["stalls"] if s.get("startup") and s["phase"] == "launch"]
bare_startups = [s for s in results["bare_stalls"] if s.get("startup")]
stalls = [s for s in results["stalls"] if not s.get("startup")]
bare_stalls = [s for s in results["bare_stalls"] if not s.get("startup")]
# (the program's part, the stall) for each stall in which the program's code ran, longest part first
own = sorted(((own_ms(s), s) for s in stalls if own_ms(s) > 0), key=lambda pair: -pair[0])
longest_own = own[0][0] if own else 0.0
over = [s for ms, s in own if ms > STALL_GOAL_MS]
row("2 longest stall in the program's code (ms)", f"{longest_own:.0f}", f"{STALL_GOAL_MS:.0f}",
    f"{longest_own / STALL_GOAL_MS:.2f}x", f"<= {STALL_GOAL_MS:.0f} ms", longest_own <= STALL_GOAL_MS)
row("  such stalls over 16 ms (count)", str(len(over)), "0", "", "0", not over)
longest = max((s["ms"] for s in stalls), default=0.0)
bare_longest = max((s["ms"] for s in bare_stalls), default=0.0)
row("  longest stall of any kind vs bare (ms)", f"{longest:.0f}", f"{bare_longest:.0f}",
    f"{longest / bare_longest:.2f}x" if bare_longest else "", "", None)
if startups and bare_startups:
    app_startup = median([s["ms"] for s in startups])
    bare_startup = median([s["ms"] for s in bare_startups])
    row("  start-up until the main loop turns (ms)", f"{app_startup:.0f}", f"{bare_startup:.0f}",
        f"{app_startup / bare_startup:.2f}x", "", None)
token_waits = [w for w in results["main_waits"]
               if any("requestIDToken" in n for _, n in symbolize(w["frames"]))]
# A read served from the session does not wait at all; its cost is timed by the token benchmark.
token_bench = benchmark_times(os.path.join(OUT, "token.txt")).get("BM_IdentityTokenReadFromTheSession")
if token_bench:
    token_us = median(token_bench)
    row("  identity-token read from the session (us)", f"{token_us:.1f}", f"{TOKEN_GOAL_MS * 1000:.0f}",
        f"{token_us / (TOKEN_GOAL_MS * 1000):.3f}x", "< 1 ms", token_us < TOKEN_GOAL_MS * 1000)
row("  identity-token reads in the program: all / waited", f"{results.get('token_reads', 0)} / {len(token_waits)}",
    "", "", "", None)
if token_waits:
    row("  identity-token reads that waited: longest (ms)", f"{max(w['ms'] for w in token_waits):.2f}", "", "",
        "only to refresh", None)
# A read served from the session makes no request: none to the user pool may overlap one.
pool_requests = [r for r in results.get("all_requests", []) if ":9229" in r["url"]]
networked = [w for w in token_waits
             if any(r["start"] < w["start"] + w["ms"] * 1e6 and r["end"] > w["start"] for r in pool_requests)]
row("  identity-token reads with a pool request", str(len(networked)), "0", "", "0", not networked)

# 3. Memory.
app_pss = median([r["pss_kib"] for r in results["launch"]]) / 1024
bare_pss = median([r["pss_kib"] for r in results["bare"]]) / 1024
row("3 memory on home, PSS (MiB)", f"{app_pss:.0f}", f"{bare_pss:.0f}", f"{app_pss / bare_pss:.2f}x", "<= 1.2x",
    app_pss / bare_pss <= 1.2)

# 4. Backend round trip: against bare libcurl on the calling thread, and on a worker thread.
roundtrip_path = os.path.join(OUT, "roundtrip.txt")
trips = collections.defaultdict(list)  # floor -> (ratio, client us, floor us) of each round
with open(roundtrip_path) as f:
    for line in f:
        match = re.search(r"/ (bare libcurl(?: on a worker)?) round trip: ([0-9.]+)x \(([0-9.]+) us vs ([0-9.]+) us", line)
        if match:
            trips[match.group(1)].append(tuple(float(x) for x in match.groups()[1:]))
for floor, name, goal in (("bare libcurl", "4 backend round trip (us)", 1.1),
                          ("bare libcurl on a worker", "  vs bare libcurl on a worker thread (us)", None)):
    found = trips.get(floor)
    if not found:
        continue
    ratio = median([t[0] for t in found])
    row(name, f"{median([t[1] for t in found]):.0f}", f"{median([t[2] for t in found]):.0f}", f"{ratio:.2f}x",
        f"<= {goal}x" if goal else "", ratio <= goal if goal else None)
parts = benchmark_times(roundtrip_path)
if parts.get("BM_BuildRequestOnly"):
    row("  of which: building the request (us)", f"{median(parts['BM_BuildRequestOnly']):.1f}", "", "", "", None)

# 5. Build and tests.
row("5 cold build (s)", BUILD_SECONDS or "not measured (--warm)", "", "", "printed", None)
row("  test suite, no window tests (s)", TEST_SECONDS or "not measured (--warm)", "", "", "printed", None)

# 6. The import of a long budget description (its work once grew with the square of the length).
description = benchmark_times(os.path.join(OUT, "description.txt")).get("BM_DescriptionImport1MB")
if description:
    description_ms = median(description) / 1000
    row("6 budget description import, 1 MB (ms)", f"{description_ms:.0f}", "", "", f"< {DESCRIPTION_GOAL_MS:.0f} ms",
        description_ms < DESCRIPTION_GOAL_MS)

widths = [max(len(r[i]) for r in rows + [("benchmark", "measured", "floor", "ratio", "goal", "met")])
          for i in range(6)]
print()
for r in [("benchmark", "measured", "floor", "ratio", "goal", "met")] + rows:
    print("  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip())

print("\nLongest main-loop stalls after start-up (phase, ms, what ran: the program's innermost function per"
      " sample):")
for stall in sorted(stalls, key=lambda s: -s["ms"])[:10]:
    print(f"  {stall['phase']:8} {stall['ms']:7.1f}  {what_ran(stall['samples'])}")

print("\nLongest stalls in the program's code (phase, ms of the program's code, of the whole stall, what ran):")
for ms, stall in own[:10]:
    print(f"  {stall['phase']:8} {ms:7.1f} {stall['ms']:7.1f}  {what_ran(stall['samples'])}")

# Where a launch's time goes: the launch nearest the median, event by event.
nearest = min(results["launch"], key=lambda r: abs(r["ms"] - app))
timeline = []
first = None
with open(nearest["log"]) as f:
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
if first is not None:
    print(f"\nOne launch ({nearest['ms']:.0f} ms), from process start (ms, lasting ms, what):")
    for t, lasting, what in sorted(timeline):
        if t >= first and t <= nearest["loaded_t"]:
            print(f"  {(t - first) / 1e6:7.0f} {lasting:8.1f}  {what}")

if results.get("failed_launches"):
    print(f"\nLaunches that never showed the page and were tried again: {results['failed_launches']}")

print("\nRequests before the home page (replayed for the network floor):")
for request in results["requests"]:
    print("  " + request)
print("\nProcesses counted for memory: program " + ", ".join(sorted(set(results["launch"][0]["processes"])))
      + "; bare " + ", ".join(sorted(set(results["bare"][0]["processes"]))))
