#!/usr/bin/env python3
"""Drives the real program on the local stack and measures it against its floors.

Run by tools/bench.sh (which builds everything first); writes the raw figures to BENCH_OUT/launch.json
for bench/report.py. Arguments: BUILD_DIR OUT_DIR RUNS.

Everything runs on loopback inside the caller's network namespace: the local stack (devstack) with a
fixed code, an Xvfb display and a private D-Bus session bus. The program and the bare WebKitGTK
program are timed from their process start to WebKit's "load finished" of the page, as the probe
(LD_PRELOAD, bench/probe) reports it. Each figure compared with a floor comes from pairs of runs, the
program's and the floor's one after the other, so that the report can take the median of the paired
differences: a load on the machine then weighs on both sides of a pair alike.

The runs: the sign-in road and a budget edit (stalls); RUNS pairs of launches to home, signed in
(the program, and the bare WebKitGTK program with the same spare view during the same wait); RUNS
pairs of a new person's launch to its first frame (the program, and a bare gtkmm window with one
label); QUILLMORET_BENCH_IDLE_ROUNDS pairs of idle measurements on home (CPU and frames over
QUILLMORET_BENCH_IDLE_SECONDS each; 5 by default, the fewest the report decides the goal on). Which
side of a pair goes first alternates from pair to pair, so that a machine whose load grows or falls
during a pair does not always favour the same side. The bare programs draw with the renderer the
program chooses (they make the same choice), and the probe says which renderer drew each.

A launch ends when its page has drawn: the window's first frame after the engine handed the view a
new picture of the loaded page (the probe's "page-drawn"). The memory is read then, on both sides,
and each side's stalls are kept from its main loop's first turn to that point, so that both sides'
stalls are counted over the same stretch of the same work.

The idle window is 60 s by default, not shorter: after the page's load each program's web process runs
one collection of its script heap once its collector's timer comes due, and that timer is the shorter
the more the load allocated. The program's page world and the script bridge's world allocate about
twice what the bare page does, so its collection comes about 12 s after the load and the bare one's
about 25 s after; the collector's helper threads end 10 s after that. A window of 30 s held the
program's collection whole and the bare one's in part, and so compared the two at different points of
the same work. The window of 60 s holds both, and the JavaScript engine's log of collections
(JSC_logGC) in each side's output shows how many fell in each side's window.
"""
import collections
import json
import os
import random
import shutil
import signal
import statistics
import subprocess
import sys
import time
import urllib.request

# Absolute: the folders under OUT become the session's XDG folders, which WebKit's sandboxed helpers
# (started in other working folders) must find too.
BUILD, OUT, RUNS = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), int(sys.argv[3])
PROGRAM = os.path.join(BUILD, "src", "quillmoret")
DEVSTACK = os.path.join(BUILD, "tools", "devstack", "devstack")
BARE_WEBVIEW = os.path.join(BUILD, "bench", "bare_webview")
BARE_REQUESTS = os.path.join(BUILD, "bench", "bare_requests")
BARE_WINDOW = os.path.join(BUILD, "bench", "bare_window")
PROBE = os.path.join(BUILD, "bench", "libqmprobe.so")
POOL = "http://127.0.0.1:9229/"
BACKEND = "http://127.0.0.1:8480/"
PHONE, CODE, PASSWORD = "5550100001", "123456", "k3j4h5g6f7"
LAUNCH_WAIT_MS = 1000.0  # the launch screen's mandated wait
IDLE_SECONDS = float(os.environ.get("QUILLMORET_BENCH_IDLE_SECONDS", "60"))
IDLE_ROUNDS = int(os.environ.get("QUILLMORET_BENCH_IDLE_ROUNDS", "5"))
DRAWN_WAIT_S = 20.0  # at most, from the page's load to its first picture in the window
CLOCK_TICK_MS = 1000.0 / os.sysconf("SC_CLK_TCK")
os.makedirs(OUT, exist_ok=True)
started = []
# Whether WebKit's sandbox (bubblewrap) can run here, tried the way the program tries it.
SANDBOX = subprocess.run(["bwrap", "--unshare-all", "--die-with-parent", "--ro-bind", "/", "/", "true"],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0 \
    if shutil.which("bwrap") else False


def log(text):
    print(f"bench: {text}", file=sys.stderr, flush=True)


def stop(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def wait_for(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.02)
    raise RuntimeError(f"timed out waiting for {what}")


def events(path):
    out = []
    if os.path.exists(path):
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                try:
                    out.append(json.loads(line))
                except ValueError:
                    pass
    return out


def page_loaded(path):
    for e in events(path):
        if e["event"] == "load-finished" and "/mobile/" in e["uri"]:
            return e
    return None


def page_drawn(path):
    """The first frame that showed the engine's picture of the loaded page."""
    loaded = None
    for e in events(path):
        if e["event"] == "load-finished" and "/mobile/" in e["uri"]:
            loaded = e
        elif e["event"] == "page-drawn" and loaded is not None and "/mobile/" in e["uri"]:
            return e
    return None


def pool_call(operation, body):
    request = urllib.request.Request(POOL, data=json.dumps(body).encode(), method="POST", headers={
        "X-Amz-Target": "AWSCognitoIdentityProviderService." + operation,
        "Content-Type": "application/x-amz-json-1.1"})
    with urllib.request.urlopen(request, timeout=20) as answer:
        return json.loads(answer.read() or b"{}")


def descendants(root_pid):
    """A process and all its descendants (WebKit's web and network processes), root first."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    out, todo = [], [root_pid]
    while todo:
        pid = todo.pop(0)
        out.append(pid)
        todo.extend(children.get(pid, []))
    return out


def rollup_kib(pid):
    """A process's smaps_rollup figures (Pss, Pss_Anon, ...) in KiB."""
    out = {}
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            parts = line.split()
            if len(parts) == 3 and parts[2] == "kB":
                out[parts[0].rstrip(":")] = int(parts[1])
    return out


def pss_by_mapping(pid):
    """A process's PSS (KiB) by what is mapped: each file by its name, anonymous memory as one."""
    out, name = collections.Counter(), None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            parts = line.split()
            if "-" in parts[0] and not parts[0].endswith(":"):  # a mapping's header
                path = parts[5] if len(parts) > 5 else ""
                name = os.path.basename(path) if path.startswith("/") else (path or "[anonymous]")
            elif parts[0] == "Pss:":
                out[name] += int(parts[1])
    return dict(out)


# The engine's helper processes whose memory the report breaks down by mapping, as the main process's.
ENGINE_PROCESSES = ("WebKitWebProces", "WebKitNetworkPr")


def memory_of(root_pid):
    """PSS of a process and its descendants; the main process's PSS and anonymous PSS (its heap
    and the toolkit's); the names of the processes counted; each process's PSS by its name, and the
    engine's helpers' by mapping; and the tree's resident pages (RSS, each process's whole), which
    unlike PSS does not move when other programs on the machine map the same libraries."""
    total, resident, names, main = 0, 0, [], {}
    by_process, helpers = collections.Counter(), {}
    for pid in descendants(root_pid):
        try:
            figures = rollup_kib(pid)
            with open(f"/proc/{pid}/comm") as f:
                name = f.read().strip()
        except OSError:
            continue
        names.append(name)
        total += figures.get("Pss", 0)
        resident += figures.get("Rss", 0)
        by_process["main" if pid == root_pid else name] += figures.get("Pss", 0)
        if pid == root_pid:
            main = figures
            try:
                main["by_mapping"] = pss_by_mapping(pid)
            except OSError:
                pass
        elif name in ENGINE_PROCESSES:
            try:
                helpers.setdefault(name, collections.Counter()).update(pss_by_mapping(pid))
            except OSError:
                pass
    return {"pss_kib": total, "rss_kib": resident, "main_pss_kib": main.get("Pss", 0),
            "main_anon_kib": main.get("Pss_Anon", 0), "main_by_mapping": main.get("by_mapping", {}),
            "process_pss_kib": dict(by_process),
            "process_by_mapping": {name: dict(mappings) for name, mappings in helpers.items()},
            "processes": names, "web_processes": sum(1 for n in names if n.startswith("WebKitWebProces"))}


def process_clock_ms(pid):
    """A process's whole CPU time (ms) to the nanosecond, its ended threads included: its CPU-time
    clock, as clock_getcpuclockid names it; None where the kernel does not give it."""
    try:
        return time.clock_gettime_ns(((~pid) << 3) | 2) / 1e6  # MAKE_PROCESS_CPUCLOCK(pid, CPUCLOCK_SCHED)
    except OSError:
        return None


def process_cpu(pid):
    """A process's CPU time (ms): its live threads' to the nanosecond (each thread's schedstat), with
    which threads those are, and the whole process's (its ended threads included) from its CPU-time
    clock, or in clock ticks where there is none; None when the process is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        whole_ms = (int(fields[11]) + int(fields[12])) * CLOCK_TICK_MS
        clock_ms = process_clock_ms(pid)
        live_ns, threads, by_thread = 0, set(), {}
        for task in os.listdir(f"/proc/{pid}/task"):
            try:
                with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                    ns = int(f.read().split()[0])
                with open(f"/proc/{pid}/task/{task}/comm") as f:
                    by_thread[task] = (f.read().strip(), ns)
                live_ns += ns
                threads.add(task)
            except (OSError, IndexError, ValueError):
                pass  # the thread ended meanwhile
        return {"live_ms": live_ns / 1e6, "threads": frozenset(threads), "whole_ms": whole_ms, "clock_ms": clock_ms,
                "by_thread": by_thread}
    except (OSError, IndexError, ValueError):
        return None


def cpu_of(root_pid):
    """The CPU of each process of the tree (name, process_cpu) and the main process's context
    switches."""
    out = {}
    for pid in descendants(root_pid):
        try:
            with open(f"/proc/{pid}/comm") as f:
                name = f.read().strip()
        except OSError:
            continue
        figures = process_cpu(pid)
        if figures is not None:
            out[pid] = (name, figures)
    switches = 0
    with open(f"/proc/{root_pid}/status") as f:
        for line in f:
            if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                switches += int(line.split()[1])
    return out, switches


def thread_cpu_ms(before, after, process_name):
    """CPU (ms) of the live threads of the processes called `process_name` between two cpu_of
    snapshots, by thread name (a thread that started in between counts whole; ended ones are not
    seen)."""
    out = collections.Counter()
    for pid, (name, now) in after.items():
        if name != process_name:
            continue
        then = before.get(pid, (name, None))[1]
        for tid, (thread, ns) in now["by_thread"].items():
            start = then["by_thread"].get(tid, (thread, 0))[1] if then else 0
            out[thread] += (ns - start) / 1e6
        if then and then["clock_ms"] is not None and now["clock_ms"] is not None:
            # What the process took beyond its live threads: threads that ended in between.
            live = sum(ns for _, ns in now["by_thread"].values()) - sum(
                ns for tid, (_, ns) in then["by_thread"].items() if tid in now["by_thread"])
            out["(ended threads)"] += now["clock_ms"] - then["clock_ms"] - live / 1e6
    return {thread: ms for thread, ms in out.items() if ms >= 0.05}


def cpu_spent_ms(before, after):
    """CPU (ms) each process took between two cpu_of snapshots, to the nanosecond from its CPU-time
    clock. Where the kernel gives no such clock: clock ticks (10 ms a process) are too coarse for an
    idle program's 30 s, so a process whose threads stayed the same counts their time to the
    nanosecond, and one whose threads came or went counts in ticks, the one figure that also holds
    the ended threads. A process that started in between counts whole; one that ended, not at all."""
    spent = {}
    for pid, (name, now) in after.items():
        then = before.get(pid, (name, None))[1]
        if then is None:
            spent[pid] = now["clock_ms"] if now["clock_ms"] is not None else now["whole_ms"]
        elif then["clock_ms"] is not None and now["clock_ms"] is not None:
            spent[pid] = now["clock_ms"] - then["clock_ms"]
        elif then["threads"] == now["threads"]:
            spent[pid] = now["live_ms"] - then["live_ms"]
        else:
            spent[pid] = now["whole_ms"] - then["whole_ms"]
    return spent


class Display:
    """An Xvfb server and a D-Bus session bus of our own."""

    def __init__(self, home):
        # A display number of our own, far from the low ones that other virtual displays on the
        # machine take: the X socket's file is shared by every network namespace, and WebKit's
        # sandboxed processes reach the display only through it.
        for number in random.sample(range(400, 900), 500):
            if not os.path.exists(f"/tmp/.X{number}-lock") and not os.path.exists(f"/tmp/.X11-unix/X{number}"):
                break
        self.display = f":{number}"
        self.xvfb = subprocess.Popen(["Xvfb", self.display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"],
                                     stderr=subprocess.DEVNULL)
        started.append(self.xvfb)
        wait_for(lambda: os.path.exists(f"/tmp/.X11-unix/X{number}"), 30, "the virtual display")
        self.dbus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                     stdout=subprocess.PIPE, text=True)
        self.bus = self.dbus.stdout.readline().strip()
        started.append(self.dbus)
        self.home = home

    def env(self, data_home):
        env = {k: v for k, v in os.environ.items() if not k.startswith(("LSAN_", "ASAN_", "UBSAN_"))}
        env.update(DISPLAY=self.display, GDK_BACKEND="x11", DBUS_SESSION_BUS_ADDRESS=self.bus,
                   XDG_DATA_HOME=data_home, XDG_CACHE_HOME=os.path.join(self.home, "cache"),
                   XDG_CONFIG_HOME=os.path.join(self.home, "config"),
                   # No accessibility bus for either program: its sync start-up calls on a private
                   # session bus can hold a program's start for the bus's time-out.
                   NO_AT_BRIDGE="1", GTK_A11Y="none")
        env.pop("WAYLAND_DISPLAY", None)
        if not SANDBOX:
            # Both programs then run their pages the same way; the program itself decides the same.
            env["WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"] = "1"
        return env

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.env(self.home), check=False,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def click(self, x, y):
        self.xdotool("mousemove", "--sync", str(x), str(y), "click", "1")

    def shot(self, name):
        """The screen as OUT/shots/NAME.png, to see where a road went."""
        os.makedirs(os.path.join(OUT, "shots"), exist_ok=True)
        subprocess.run(["import", "-window", "root", "-crop", "375x667+0+0",
                        os.path.join(OUT, "shots", name + ".png")], env=self.env(self.home),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def type(self, text):
        self.xdotool("type", "--delay", "60", text)


def probed(display, data_home, probe_log, stalls=True, extra_env=None):
    if os.path.exists(probe_log):
        os.remove(probe_log)
    env = display.env(data_home)
    env.update(LD_PRELOAD=PROBE, QM_PROBE_LOG=probe_log, QM_PROBE_STALLS="1" if stalls else "0")
    env.update(extra_env or {})
    return env


def start_program(display, data_home, probe_log, stalls=True, extra_env=None):
    env = probed(display, data_home, probe_log, stalls, extra_env)
    out = open(probe_log + ".out", "w")
    t0 = time.monotonic_ns()
    process = subprocess.Popen([PROGRAM], env=env, stdout=out, stderr=subprocess.STDOUT)
    started.append(process)
    return process, t0


def start_bare(display, data_home, probe_log, token, stalls=True, extra_env=None):
    """The bare WebKitGTK program as the fair floor of a launch: the same spare view during the same
    wait as the program's launch screen. Its output goes where the program's does: PROBE_LOG.out."""
    env = probed(display, data_home, probe_log, stalls, extra_env)
    out = open(probe_log + ".out", "w")
    t0 = time.monotonic_ns()
    process = subprocess.Popen([BARE_WEBVIEW, BACKEND + "mobile/feed", os.path.join(data_home, "bare"),
                                "Authorization", token, "--wait", str(int(LAUNCH_WAIT_MS))], env=env,
                               stdout=out, stderr=subprocess.STDOUT)
    started.append(process)
    return process, t0


def start_bare_window(display, data_home, probe_log):
    env = probed(display, data_home, probe_log)
    t0 = time.monotonic_ns()
    process = subprocess.Popen([BARE_WINDOW], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    started.append(process)
    return process, t0


def first_frame(probe_log):
    return next((e for e in events(probe_log) if e["event"] == "frame"), None)


def measure(start, name, results, tries=3):
    """Starts a program (through `start`, given its probe log) until its page loads, at most `tries`
    times: WebKit's processes now and then fail to start on a loaded machine, and a launch that never
    shows the page says nothing about the time a launch takes. The figures of the one that loaded."""
    for attempt in range(tries):
        probe_log = f"{name}-{attempt}.jsonl"
        process, t0 = start(probe_log)
        try:
            loaded = wait_for(lambda: page_loaded(probe_log), 45, f"the page ({probe_log})")
        except RuntimeError as error:
            log(str(error))
            stop(process)
            results["failed_launches"] += 1
            continue
        # The memory of a page that shows, not of one being drawn: however loaded the machine, read
        # once the page's picture is in the window.
        try:
            drawn = wait_for(lambda: page_drawn(probe_log), DRAWN_WAIT_S, f"the page's picture ({probe_log})")
        except RuntimeError as error:
            log(str(error))
            drawn = None
        drawn_t = drawn["t"] if drawn else time.monotonic_ns()
        memory = memory_of(process.pid)
        stop(process)
        load_start = next(e["t"] for e in events(probe_log) if e["event"] == "load-start" and "/mobile/" in e["uri"])
        frame = first_frame(probe_log)
        return {"log": os.path.relpath(probe_log, OUT), "t0": t0, "loaded_t": loaded["t"],
                "load_start_t": load_start, "ms": (loaded["t"] - t0) / 1e6,
                "load_start_ms": (load_start - t0) / 1e6, "load_ms": (loaded["t"] - load_start) / 1e6,
                "drawn": drawn is not None, "drawn_ms": (drawn_t - t0) / 1e6,
                "stalls": stalls_of(probe_log, "launch", until_ns=drawn_t),
                "first_frame_ms": (frame["t"] - t0) / 1e6 if frame else None,
                "renderer": frame.get("renderer") if frame else None, **memory}
    raise RuntimeError(f"{name}: the page did not load in {tries} tries")


def stalls_of(probe_log, phase, since_ns=0, until_ns=None, before_phase=None, before_ns=None):
    """The stalls of a run that start from `since_ns` to `until_ns`; the one from the program's
    start to the main loop's first turn is the start-up, told apart. Stalls that start before
    `before_ns` get `before_phase` (a launch's time behind its launch screen, before the page is
    asked for)."""
    out, start = [], None
    for e in events(probe_log):
        if e["event"] == "probe-start":
            start = e["t"]
        if e["event"] == "stall" and e["start"] >= since_ns and (until_ns is None or e["start"] < until_ns):
            named = before_phase if before_ns is not None and e["start"] < before_ns else phase
            out.append({"phase": named, "start": e["start"], "ms": e["ms"], "waiting_ms": e.get("waiting_ms"),
                        "samples": e["samples"],
                        "moving": e.get("moving", False), "startup": e["start"] == start})
    return out


def token_reads_of(probe_log):
    """The identity-token reads a run of the program made: each prints one console line."""
    with open(probe_log + ".out", encoding="utf-8", errors="replace") as f:
        return sum(1 for line in f if line.startswith("ID Token2: "))


def main_waits_of(probe_log, phase, results):
    # The requests too, to tell a read served from the session from one that went to the pool.
    results["all_requests"] += [{"url": e["url"], "start": e["start"], "end": e["end"]}
                                for e in events(probe_log) if e["event"] == "request"]
    return [{"phase": phase, **e} for e in events(probe_log) if e["event"] == "main-wait"]


def main():
    # What else the machine was doing: the figures of a quiet machine and of a loaded one differ.
    machine = {"cpus": os.cpu_count(), "pinned": ",".join(str(c) for c in sorted(os.sched_getaffinity(0))),
               "load_before": os.getloadavg()[0]}
    work = os.path.join(OUT, "work")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    stack_log = open(os.path.join(OUT, "devstack.log"), "w")
    stack = subprocess.Popen([DEVSTACK, "serve", "--code", CODE, "--data-dir", os.path.join(work, "stack")],
                             stdout=stack_log, stderr=subprocess.STDOUT)
    started.append(stack)
    wait_for(lambda: "devstack: ready" in open(os.path.join(OUT, "devstack.log")).read(), 90, "the local stack")

    # A person on the roster signs up and answers the onboarding survey, so that signing in leads to
    # the home page.
    client = app_client_id()
    pool_call("SignUp", {"ClientId": client, "Username": PHONE, "Password": PASSWORD, "UserAttributes": [
        {"Name": "given_name", "Value": "Alice"}, {"Name": "family_name", "Value": "Nguyen"},
        {"Name": "custom:ssn", "Value": "1234"}, {"Name": "email", "Value": "alice@example.com"},
        {"Name": "phone_number", "Value": "+1" + PHONE}]})
    pool_call("ConfirmSignUp", {"ClientId": client, "Username": PHONE, "ConfirmationCode": CODE})
    auth = pool_call("InitiateAuth", {"ClientId": client, "AuthFlow": "USER_PASSWORD_AUTH",
                                      "AuthParameters": {"USERNAME": PHONE, "PASSWORD": PASSWORD}})
    token = auth["AuthenticationResult"]["IdToken"]
    survey = urllib.request.Request(BACKEND + "v1/client/surveys/onboarding", data=b"[]", method="POST",
                                    headers={"Authorization": token, "Content-Type": "application/json"})
    urllib.request.urlopen(survey, timeout=20).read()

    display = Display(work)
    data_home = os.path.join(work, "data")
    results = {"stalls": [], "bare_stalls": [], "main_waits": [], "all_requests": [], "launch": [], "bare": [], "requests": [],
               "token_reads": 0}

    # The sign-in road, from the welcome screen to the home page.
    log("sign-in road")
    probe_log = os.path.join(work, "signin.jsonl")
    program, _ = start_program(display, data_home, probe_log)
    wait_for(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Quillmoret$"],
                                    env=display.env(work), stdout=subprocess.DEVNULL).returncode == 0,
             60, "the window")
    time.sleep(3.0)  # the launch wait and the welcome screen's fade
    road_start = time.monotonic_ns()
    display.shot("1-welcome")
    display.click(187, 562)          # Sign In
    time.sleep(1.5)
    display.click(187, 246)          # the phone field
    display.type(PHONE)
    display.click(187, 342)          # Continue
    time.sleep(3.0)
    display.shot("2-code")
    display.type(CODE)               # the code boxes; the last digit sends it
    wait_for(lambda: page_loaded(probe_log), 60, "the home page after signing in")
    time.sleep(1.0)
    results["stalls"] += stalls_of(probe_log, "sign-in", road_start)
    results["main_waits"] += main_waits_of(probe_log, "sign-in", results)

    # A budget edit: the budget link opens the Financial Snapshot; three of its pages are answered.
    log("budget")
    budget_start = time.monotonic_ns()
    subprocess.run([PROGRAM, "goquillmoret://budget"], env=display.env(data_home), timeout=60,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(2.5)
    display.shot("3-budget-intro")
    display.click(187, 421)          # the intro's Start
    time.sleep(1.5)
    display.shot("4-budget-editor")
    for amount in ("1250", "300", "420"):  # three pages: the amount typed, then Next
        display.click(187, 192)
        display.type(amount)
        display.click(187, 510)
        time.sleep(1.0)
    display.shot("5-budget-edited")
    results["stalls"] += stalls_of(probe_log, "budget", budget_start)
    stop(program)
    results["token_reads"] += token_reads_of(probe_log)

    # Launch to home, signed in: the program and the bare WebKitGTK program in turn, in pairs.
    results["failed_launches"] = 0
    for run in range(RUNS + 1):  # the first of each is a warm-up
        log(f"launch {run}/{RUNS}")
        pair = {}
        for side in (("app", "bare") if run % 2 else ("bare", "app")):
            if side == "app":
                pair[side] = measure(lambda log_: start_program(display, data_home, log_),
                                     os.path.join(work, f"launch-{run}"), results)
            else:
                pair[side] = measure(lambda log_: start_bare(display, data_home, log_, token),
                                     os.path.join(work, f"bare-{run}"), results)
        launch, bare = pair["app"], pair["bare"]
        launch_log = os.path.join(OUT, launch["log"])
        requests = [e for e in events(launch_log) if e["event"] == "request" and e["end"] <= launch["loaded_t"]]
        if run == 0:
            continue
        results["launch"].append(launch)
        results["bare"].append(bare)
        results["stalls"] += stalls_of(launch_log, "home", until_ns=launch["t0"] + launch["drawn_ms"] * 1e6,
                                       before_ns=launch["load_start_t"], before_phase="launch screen")
        results["main_waits"] += main_waits_of(launch_log, "launch", results)
        results["token_reads"] += token_reads_of(launch_log)
        results["bare_stalls"] += bare["stalls"]
        with open(os.path.join(work, "requests.jsonl"), "w") as f:
            for r in requests:
                f.write(json.dumps(r) + "\n")
        results["requests"] = [f'{r["method"]} {r["url"]}' for r in requests]

    # A new person's launch to its first frame, and a bare gtkmm window's, in pairs: each from a data
    # folder of its own, as a first launch finds it.
    results["first_frames"] = []
    for run in range(RUNS + 1):
        log(f"first frame {run}/{RUNS}")
        pair = {}
        sides = (("app", start_program), ("bare", lambda d, h, l: start_bare_window(d, h, l)))
        for name, start in (sides if run % 2 else sides[::-1]):
            fresh = os.path.join(work, f"new-{name}-{run}")
            probe_log = fresh + ".jsonl"
            process, t0 = start(display, fresh, probe_log)
            frame = wait_for(lambda: first_frame(probe_log), 45, f"the first frame ({probe_log})")
            # The launch screen's wait over: its stalls (the web engine's first view) closed.
            time.sleep(LAUNCH_WAIT_MS / 1000 + 0.5)
            stop(process)
            stalls = stalls_of(probe_log, "new launch screen")
            startup = next((s["ms"] for s in stalls if s["startup"]), None)
            pair[name] = {"ms": (frame["t"] - t0) / 1e6, "startup_ms": startup, "renderer": frame.get("renderer"),
                          "stalls": stalls, "log": os.path.relpath(probe_log, OUT)}
        if run:
            results["first_frames"].append(pair)

    # Home with nothing moving: the CPU the program and the bare program take, and the frames they
    # draw, over the same time, without the probe's stall timer (which wakes the loop itself).
    log(f"idle on home ({IDLE_ROUNDS} pairs, {IDLE_SECONDS:.0f} s each)")
    pairs = []
    logged = {"JSC_logGC": "1"}  # each collection of the script heap, in the output
    for run in range(IDLE_ROUNDS):
        pair = {}
        sides = (("app", lambda l: start_program(display, data_home, l, stalls=False, extra_env=logged)),
                 ("bare", lambda l: start_bare(display, data_home, l, token, stalls=False, extra_env=logged)))
        for name, start in (sides if run % 2 == 0 else sides[::-1]):
            probe_log = os.path.join(work, f"idle-{name}-{run}.jsonl")
            process, _ = start(probe_log)
            wait_for(lambda: page_loaded(probe_log), 45, f"the page ({probe_log})")
            try:
                wait_for(lambda: page_drawn(probe_log), DRAWN_WAIT_S, f"the page's picture ({probe_log})")
            except RuntimeError as error:
                log(str(error))
            time.sleep(3.0)  # the launch's transitions over
            output = probe_log + ".out"
            first_t, (cpu_before, switches_before) = time.monotonic_ns(), cpu_of(process.pid)
            output_before = os.path.getsize(output)
            time.sleep(IDLE_SECONDS)
            last_t, (cpu_after, switches_after) = time.monotonic_ns(), cpu_of(process.pid)
            collections = collections_logged(output, output_before, os.path.getsize(output))
            stop(process)
            seconds = (last_t - first_t) / 1e9
            spent = cpu_spent_ms(cpu_before, cpu_after)
            by_process = {}
            for pid, ms in spent.items():
                by_process[cpu_after[pid][0]] = by_process.get(cpu_after[pid][0], 0.0) + ms
            frames = sum(1 for e in events(probe_log) if e["event"] == "frame" and first_t <= e["t"] <= last_t)
            pair[name] = {"seconds": seconds, "cpu_ms": sum(spent.values()), "by_process": by_process,
                          "main_cpu_ms": spent.get(process.pid, 0.0),
                          "web_threads": thread_cpu_ms(cpu_before, cpu_after, "WebKitWebProces"),
                          "collections": collections,
                          "switches_per_s": (switches_after - switches_before) / seconds,
                          "frames_per_s": frames / seconds}
        pairs.append(pair)
    results["idle"] = {"pairs": pairs}

    # The same requests again with bare libcurl against the same stack.
    answer = subprocess.run([BARE_REQUESTS, os.path.join(work, "requests.jsonl"), str(max(RUNS, 5))],
                            capture_output=True, text=True, check=True)
    results["bare_requests_ms"] = [float(x) for x in answer.stdout.split()]
    results["machine"] = {**machine, "load_after": os.getloadavg()[0]}
    with open(os.path.join(OUT, "launch.json"), "w") as f:
        json.dump(results, f, indent=1)


def collections_logged(path, start, end):
    """How many collections of the script heap the JavaScript engine logged (JSC_logGC) between two
    offsets of a process's output."""
    with open(path, "rb") as f:
        f.seek(start)
        return f.read(max(0, end - start)).count(b"GC END!")


def app_client_id():
    """The dev build's app client, as the stack's pool was seeded with it."""
    config = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "core", "Config.cpp")
    import re
    text = open(config).read()
    match = re.search(r'CognitoIdentityUserPoolAppClientId\(\)\s*\{[^}]*?"([^"]+)"', text, re.S)
    if not match:
        raise RuntimeError("cannot find the dev app client id in src/core/Config.cpp")
    return match.group(1)


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))  # so that what was started is stopped
    try:
        main()
    finally:
        for process in reversed(started):
            stop(process)
