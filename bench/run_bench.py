#!/usr/bin/python3
"""Benchmarks of Quorbel: the in-process micro-benchmarks, and the real
quorbel binary on private Xvfb servers, each whole-program figure next to a
floor measured in the same run.

    /usr/bin/python3 bench/run_bench.py --build build-bench [--out bench/RESULTS.md]
                                        [--before OLD_QUORBEL]

With --before, a launcher binary built from an earlier tree runs beside the
current one in the same run, so that a change is judged against its figures
on the same machine at the same load rather than against an older table.

The X servers, the window manager, the play folders, starting and killing
programs and pressing keys all come from the end-to-end harness
(tests/e2e/harness.py). The instruments are built with the benchmarks:
quorbel_xwatch (the X side: exec to complete picture, band samples, key
release times), quorbel_floor (the floor programs), quorbel_stamp (a stand-in
emulator that notes when it started), quorbel_ticker_strip (the scroll
text as the ticker draws it) and quorbel_padded (the launcher beside SDL's
virtual game controller, tests/e2e/padded_launcher.cpp: the figures with a
pad plugged in). All times are CLOCK_MONOTONIC, which is also
Python's time.monotonic_ns() and, as checked at run time, the X server's
clock.

Nothing here changes the launcher or asks it for anything: every figure is
read from outside, through /proc, the X server and the stand-ins. The pad is
the one exception to "from outside": no device node for a real pad exists
here, so SDL's virtual one is plugged in by a thread of quorbel_padded that
ends before any figure of the idle title is taken.
"""

import argparse
import datetime
import json
import os
import platform
import select
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import harness  # noqa: E402

TITLE = harness.TITLE
LAUNCHERS = ("launcher", "before", "pad")  # the programs that show the title
# The padded launcher's script: plug one pad in as soon as the launcher has
# started its controllers, then end the thread that follows the script.
PAD_SCRIPT = "attach\nend\n"
FLOOR_TITLE = "Quorbel floor"
BAND_Y, BAND_ROWS = 460, 20   # the ticker's band in the client area
TITLE_ROWS = 460              # rows above the band: the title alone
TITLE_STARTS = 20             # starts per time-to-title figure, each program
KEY_STARTS = 15               # starts per key-to-emulator figure, each program
IDLE_SECONDS = 10
IDLE_ROUNDS = 3               # idle runs of the launcher and its step floor, alternating
ESCAPE_STARTS = 15            # starts per Escape-to-end figure, each program
SETTLE_SECONDS = 1.0          # after the window is found, before measuring
STEP_BOUND = 1000 / 6         # at most one step per 6 ms
STEP_RATIO = 1.3              # launcher and X server against the step floor and X server, idle
BEFORE_ALLOWANCE = 1.1        # "no slower than before": the run-to-run noise allowed
# A desktop at scale 2: a 3840 x 2160 screen whose root resources say so, as
# GNOME, Cinnamon and KDE publish it on X11.
SCALED_SCREEN = "3840x2160x24"
SCALED_RESOURCES = "Xft.dpi:\t192\n"
SCALE = 2


# ---- small helpers -----------------------------------------------------------

def fail(text):
    raise harness.HarnessError(text)


def key_values(text):
    return dict(line.split("=", 1) for line in text.split("\n") if "=" in line)


def stats(values):
    return statistics.median(values), min(values), max(values)


def write_ppm(path, width, height, rgb):
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height))
        f.write(rgb)


def read_ppm(path):
    return harness.Picture.from_ppm(path)


def task_runtime_ns(pid):
    """CPU time of all of a process's threads so far, ns (schedstat)."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            pass  # a thread that ended between the listing and the read
    return total


def voluntary_switches(pid):
    """How often all of a process's threads have gone to sleep so far: each
    sleep that ends is one wake-up."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/status") as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        total += int(line.split()[1])
        except (OSError, ValueError):
            pass  # a thread that ended between the listing and the read
    return total


def status_kib(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    fail(f"no {field} in /proc/{pid}/status")


# ---- the machine ---------------------------------------------------------------

def machine():
    model, cores = "unknown", os.cpu_count()
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    with open("/proc/meminfo") as f:
        mem_kib = int(f.readline().split()[1])
    with open("/proc/loadavg") as f:
        load = " ".join(f.read().split()[:3])
    xvfb = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "xvfb"], capture_output=True, text=True)
    xvfb_version = xvfb.stdout.strip() or "unknown"
    sdl = subprocess.run(["pkg-config", "--modversion", "sdl2"], capture_output=True, text=True)
    sdl_version = sdl.stdout.strip() or "unknown"
    return {
        "cpu": model, "cores": cores, "memory": f"{mem_kib / 1024 / 1024:.1f} GiB",
        "kernel": platform.release(), "date": datetime.datetime.now().strftime("%Y-%m-%d %H:%M"),
        "load": load, "xvfb": xvfb_version, "sdl": sdl_version,
    }


def load_average():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def cpu_times():
    """(busy, total) jiffies of all cores together, from /proc/stat."""
    with open("/proc/stat") as f:
        values = [int(v) for v in f.readline().split()[1:]]
    idle = values[3] + (values[4] if len(values) > 4 else 0)  # idle and iowait
    total = sum(values[:8])  # guest times are inside user and nice already
    return total - idle, total


class Load:
    """The machine's load while one figure was measured: the 1-minute load
    average at the start and at the end, and how many of the cores were busy
    meanwhile on average (/proc/stat; the measured programs and the X server
    are part of it)."""

    def __init__(self):
        self.avg_start, self.times_start = load_average(), cpu_times()

    def done(self):
        busy0, total0 = self.times_start
        busy1, total1 = cpu_times()
        cores = os.cpu_count() * (busy1 - busy0) / max(1, total1 - total0)
        return {"avg_start": self.avg_start, "avg_end": load_average(), "busy_cores": cores}


def describe_load(load):
    return (f"load average {load['avg_start']:.2f} at its start, {load['avg_end']:.2f} at its end; "
            f"{load['busy_cores']:.2f} of the {os.cpu_count()} cores busy on average meanwhile")


# ---- micro-benchmarks ------------------------------------------------------------

MICRO_PROGRAMS = ("quorbel_micro", "quorbel_micro_clock")


def micro(build):
    """name -> (median, min, max of CPU time per call, ns; median real time, ns)."""
    scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}
    runs = []
    for program in MICRO_PROGRAMS:
        done = subprocess.run(
            [os.path.join(build, "bench", program), "--benchmark_format=json",
             "--benchmark_repetitions=5", "--benchmark_min_time=0.1"],
            capture_output=True, text=True, timeout=300)
        if done.returncode != 0:
            fail(f"{program} failed: {done.stderr}")
        runs += json.loads(done.stdout)["benchmarks"]
    cpu, real, order = {}, {}, []
    for run in runs:
        if run.get("run_type") != "iteration":
            continue
        if run.get("error_occurred"):
            fail(f"{run['run_name']}: {run.get('error_message')}")
        name = run["run_name"]
        if name not in cpu:
            order.append(name)
            cpu[name], real[name] = [], []
        cpu[name].append(run["cpu_time"] * scale[run["time_unit"]])
        real[name].append(run["real_time"] * scale[run["time_unit"]])
    return [(name, *stats(cpu[name]), statistics.median(real[name])) for name in order]


# ---- whole program ---------------------------------------------------------------

def end_to_end_program(build, name):
    """A program of the end-to-end tests: in their folder where the build
    configured them, in bench/ (which defines it then) otherwise."""
    path = os.path.join(build, "tests", "e2e", name)
    return path if os.path.exists(path) else os.path.join(build, "bench", name)


class Programs:
    """The launcher and the instruments of one build."""

    def __init__(self, build, before=None):
        self.launcher = os.path.join(build, "launcher", "quorbel")
        self.before = before  # the launcher of an earlier tree, or None
        b = os.path.join(build, "bench")
        self.xwatch = os.path.join(b, "quorbel_xwatch")
        self.floor = os.path.join(b, "quorbel_floor")
        self.stamp = os.path.join(b, "quorbel_stamp")
        self.strip = os.path.join(b, "quorbel_ticker_strip")
        xprobe = end_to_end_program(build, "xprobe")
        self.padded = end_to_end_program(build, "quorbel_padded")
        for path in (self.launcher, self.xwatch, self.floor, self.stamp, self.strip, xprobe, self.padded,
                     *([before] if before else [])):
            if not os.path.exists(path):
                fail(f"{path} is not built")
        # What the harness reads.
        os.environ["QUORBEL_BIN"] = self.launcher
        os.environ["QUORBEL_XPROBE"] = xprobe
        os.environ["QUORBEL_STANDIN"] = os.path.join(build, "tests", "standins", "quorbel_standin")


class Play:
    """One Desktop with the launcher, the floor and the stand-ins in its play
    folder: vsid.exe is the harness's stand-in (it runs until killed, as a
    tune player does), x64.exe the stamp stand-in."""

    def __init__(self, programs, window_manager, screen="1024x768x24", resources=None):
        """resources: text merged into the root window's resources (xrdb)
        before any program starts."""
        self.p = programs
        self.desktop = harness.Desktop(window_manager=window_manager, screen=screen).start()
        d = self.desktop
        if resources:
            done = subprocess.run(["xrdb", "-nocpp", "-merge"], input=resources, env=d.env(),
                                  capture_output=True, text=True, timeout=10)
            if done.returncode != 0:
                d.stop()
                fail(f"xrdb -merge: {done.stderr.strip()}")
        d.install_standin("vsid.exe")
        self.emulator = os.path.join(d.play, "x64.exe")
        shutil.copy(programs.stamp, self.emulator)
        self.stamp_path = os.path.join(d.play, "x64.exe.stamp")
        self.launcher = d.install_launcher()
        self.before = None
        if programs.before:
            self.before = os.path.join(d.play, "quorbel-before")
            shutil.copy(programs.before, self.before)
        self.floor = os.path.join(d.play, "floor")
        shutil.copy(programs.floor, self.floor)
        self.padded = os.path.join(d.play, "quorbel-padded")
        shutil.copy(programs.padded, self.padded)
        self.pad_script = os.path.join(d.workdir, "pad.script")
        with open(self.pad_script, "w") as f:
            f.write(PAD_SCRIPT)
        self.refs = {}

    def stop(self):
        self.desktop.stop()

    def program_env(self, which):
        """What a program's environment adds: the pad's script for "pad"."""
        return {"QUORBEL_PAD_SCRIPT": self.pad_script} if which == "pad" else None

    def pad_plugged(self, pid=None):
        """Fails unless the padded launcher's last start carried its script
        out: the pad plugged in, then the script's end; with pid (a running
        program), also unless the thread that followed the script has ended,
        so that what is measured next is the launcher's alone. Empties the
        script's record for the next start."""
        done_path = self.pad_script + ".done"
        try:
            with open(done_path) as f:
                carried_out = f.read().splitlines()
            os.remove(done_path)
        except FileNotFoundError:
            carried_out = []
        if carried_out != PAD_SCRIPT.splitlines():
            fail(f"the padded launcher carried out {carried_out} of its script, not all of it")
        if pid is not None:
            for task in os.listdir(f"/proc/{pid}/task"):
                try:
                    with open(f"/proc/{pid}/task/{task}/comm") as f:
                        name = f.read().strip()
                except OSError:
                    continue  # a thread that ended between the listing and the read
                if name == "pad script":
                    fail("the padded launcher's script thread still runs on the idle title")

    def start(self, which, floor_mode="picture"):
        """(process, window) of the launcher, the launcher before ("before"),
        the launcher with a pad plugged in ("pad") or a floor ("floor", or
        "ways": the floor with the launcher's own ways), window found."""
        d = self.desktop
        if which in LAUNCHERS:
            binary = {"launcher": self.launcher, "before": self.before, "pad": self.padded}[which]
            proc = d.start_launcher(binary, env=self.program_env(which))
            window = d.find_window(TITLE, launcher=proc)
        else:
            mode = f"ways {floor_mode}" if which == "ways" else floor_mode
            proc = d.start_launcher(self.floor, env={"QUORBEL_FLOOR": mode})
            window = d.find_window(FLOOR_TITLE, launcher=proc)
        return proc, window

    def reference(self, which):
        """The settled picture's rows above the band, as a PPM file: what a
        complete start shows. Its run also warms the caches."""
        if which == "ways":
            which = "floor"  # the same picture
        if which in LAUNCHERS:
            which = "launcher"  # the same title
        if which in self.refs:
            return self.refs[which]
        proc, window = self.start(which)
        time.sleep(SETTLE_SECONDS)
        picture = self.desktop.capture(window)
        proc.kill()
        if picture.width != 640 or picture.height < TITLE_ROWS:
            fail(f"{which}: the client area is {picture.width} x {picture.height}")
        path = os.path.join(self.desktop.workdir, f"{which}-reference.ppm")
        write_ppm(path, picture.width, TITLE_ROWS, picture.rgb[:picture.width * TITLE_ROWS * 3])
        self.refs[which] = path
        if which == "launcher":
            # The title must be there: plain black or face grey would mean
            # the reference was taken too early.
            if len(picture.colours(0, 0, 640, TITLE_ROWS)) < 16:
                fail("the launcher's settled picture has almost no colours")
        return path

    def time_to_picture(self, which):
        """ms from exec to the complete picture, and to the window's title."""
        ref = self.reference(which)
        argv = {"launcher": [self.launcher], "before": [self.before], "pad": [self.padded],
                "floor": [self.floor, "picture"], "ways": [self.floor, "ways", "picture"]}[which]
        title = TITLE if which in LAUNCHERS else FLOOR_TITLE
        done = subprocess.run([self.p.xwatch, "title", title, ref, str(TITLE_ROWS), "5000", *argv],
                              cwd=self.desktop.play, env=self.desktop.env(self.program_env(which)),
                              capture_output=True, text=True, timeout=30)
        if done.returncode != 0:
            fail(f"xwatch title {which}: {done.stderr.strip()}")
        if which == "pad":
            self.pad_plugged()  # before the complete title
        v = {k: int(x) for k, x in key_values(done.stdout).items()}
        time.sleep(0.2)  # the window manager forgets the window
        return (v["title_ns"] - v["exec_ns"]) / 1e6, (v["window_ns"] - v["exec_ns"]) / 1e6

    def idle(self, which, floor_mode="idle", client_size=(640, 480)):
        """Runs the program on its title (or bare window) for IDLE_SECONDS.
        Returns per-second CPU % (schedstat), the total % over the whole time
        (utime + stime), the X server's % over the same time, VmHWM in KiB,
        for the launcher at 640 x 480 the band samples' file, and the wake-ups
        per second (voluntary context switches of all its threads). client_size:
        the client area the window must have, or the run fails."""
        d = self.desktop
        proc, window = self.start(which, floor_mode=floor_mode)
        time.sleep(SETTLE_SECONDS)
        if which == "pad":
            self.pad_plugged(proc.pid)
        g = d.geometry(window)
        if (g["client_w"], g["client_h"]) != client_size:
            fail(f"{which}: a {g['client_w']} x {g['client_h']} client area, not {client_size}")
        xserver = d._xvfb.pid
        band_file = None
        sampler = None  # the band sampler, for the ticker's rate
        if which in LAUNCHERS and client_size == (640, 480):
            band_file = os.path.join(d.workdir, f"band-{which}-{time.monotonic_ns()}.samples")
            sampler = subprocess.Popen(
                [self.p.xwatch, "band", str(window), str(BAND_Y), str(BAND_ROWS),
                 str(IDLE_SECONDS + 1), "1000", band_file],
                env=d.env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        tick = os.sysconf("SC_CLK_TCK")
        start = time.monotonic()
        first_ticks, first_x = harness.cpu_ticks(proc.pid), harness.cpu_ticks(xserver)
        runtimes = [(time.monotonic_ns(), task_runtime_ns(proc.pid))]
        first_switches = voluntary_switches(proc.pid)
        for second in range(1, IDLE_SECONDS + 1):
            time.sleep(max(0.0, start + second - time.monotonic()))
            runtimes.append((time.monotonic_ns(), task_runtime_ns(proc.pid)))
        last_ticks, last_x = harness.cpu_ticks(proc.pid), harness.cpu_ticks(xserver)
        switches = voluntary_switches(proc.pid) - first_switches
        elapsed = time.monotonic() - start
        hwm = status_kib(proc.pid, "VmHWM")
        if sampler:
            out, err = sampler.communicate(timeout=30)
            if sampler.returncode != 0:
                fail(f"xwatch band: {err.strip()}")
        if not proc.running():
            fail(f"{which} ended during the idle run")
        proc.kill()
        per_second = [100 * (b[1] - a[1]) / (b[0] - a[0]) for a, b in zip(runtimes, runtimes[1:])]
        total = 100 * (last_ticks - first_ticks) / tick / elapsed
        xtotal = 100 * (last_x - first_x) / tick / elapsed
        return per_second, total, xtotal, hwm, band_file, switches / elapsed

    def key_listener(self, event, window):
        """xwatch watching the window for a key event ("keyup", "keydown"),
        once it says it is ready; with the lines it wrote before that."""
        listener = subprocess.Popen([self.p.xwatch, event, str(window), "5000"], env=self.desktop.env(),
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        lines = []
        while True:
            line = listener.stdout.readline()
            if not line:
                fail(f"xwatch {event}: {listener.stderr.read().strip()}")
            if line.strip() == "ready":
                return listener, lines
            lines.append(line)

    def key_to_emulator(self, which):
        """ms from the release of 2 to the emulator stand-in's start, with the
        release's time taken from the X event (and from just before xdotool
        keyup, as a check), and VmHWM on the title just before, KiB."""
        d = self.desktop
        if os.path.exists(self.stamp_path):
            os.remove(self.stamp_path)
        floor_mode = f"key {self.emulator}"
        proc, window = self.start(which, floor_mode=floor_mode)
        d.focus(window)
        time.sleep(0.5)
        hwm = status_kib(proc.pid, "VmHWM")
        listener, lines = self.key_listener("keyup", window)
        d.key_down("2")
        time.sleep(0.1)
        before_keyup = time.monotonic_ns()
        d.key_up("2")
        out, err = listener.communicate(timeout=10)
        if listener.returncode != 0:
            fail(f"xwatch keyup: {err.strip()}")
        v = key_values("".join(lines) + out)
        code = proc.wait(5)
        if code != 0:
            fail(f"{which} ended with {code} after 2: {proc.stderr().strip()}")
        deadline = time.monotonic() + 3
        while not os.path.exists(self.stamp_path):
            if time.monotonic() > deadline:
                fail(f"{which}: the emulator stand-in never started")
            time.sleep(0.01)
        with open(self.stamp_path) as f:
            started = int(f.read())
        # The server's clock must be CLOCK_MONOTONIC in ms for the event time
        # to count; the probe's change lies between the two readings.
        server = int(v["probe_server_ms"])
        clock_ok = int(v["probe_before_ns"]) // 1_000_000 <= server <= int(v["probe_after_ns"]) // 1_000_000
        if not clock_ok:
            fail("the X server's clock is not CLOCK_MONOTONIC; event times cannot be compared")
        from_event = (started - int(v["key_time_ms"]) * 1_000_000) / 1e6
        from_keyup = (started - before_keyup) / 1e6
        if from_keyup <= 0:
            fail(f"{which}: the emulator stand-in started before the key was released")
        return from_event, from_keyup, hwm


    def escape_to_end(self, which):
        """ms from the press of Escape (the X event's time) to the program's
        end (its pidfd becoming readable), for the launcher, the launcher
        before, or the step floor ("step", which ends on Escape too)."""
        d = self.desktop
        proc, window = self.start("floor" if which == "step" else which, floor_mode="step")
        d.focus(window)
        time.sleep(0.5)
        pidfd = os.pidfd_open(proc.pid)
        try:
            listener, lines = self.key_listener("keydown", window)
            d.key_down("Escape")
            watch = select.poll()
            watch.register(pidfd, select.POLLIN)
            ready = watch.poll(5000)
            ended = time.monotonic_ns()
            d.key_up("Escape")
            if not ready:
                fail(f"{which} did not end on Escape")
        finally:
            os.close(pidfd)
        out, err = listener.communicate(timeout=10)
        if listener.returncode != 0:
            fail(f"xwatch keydown: {err.strip()}")
        v = key_values("".join(lines) + out)
        server = int(v["probe_server_ms"])
        if not int(v["probe_before_ns"]) // 1_000_000 <= server <= int(v["probe_after_ns"]) // 1_000_000:
            fail("the X server's clock is not CLOCK_MONOTONIC; event times cannot be compared")
        proc.wait(5)
        return (ended - int(v["key_time_ms"]) * 1_000_000) / 1e6


def locate(samples_path, strip_path, width):
    """scrollX-like positions of the text in each band sample: (ns, x) for
    the samples whose even rows (which the overlay never darkens) show a
    part of the text that is found exactly once in the reference line."""
    line = read_ppm(strip_path)
    if line.width != width:
        fail("the reference line's width disagrees with quorbel_ticker_strip's")

    def columns(picture_rows, w, rows):
        # Each column as the green channel of its even rows: R = G = coverage.
        out = bytearray()
        for x in range(w):
            for y in range(0, rows, 2):
                out.append(picture_rows[(y * w + x) * 3 + 1])
        return bytes(out)

    per = (BAND_ROWS + 1) // 2
    black = bytes(per * 640)
    reference = black + columns(line.rgb, line.width, BAND_ROWS) + black
    found = []
    with open(samples_path, "rb") as f:
        data = f.read()
    at, size = 0, 640 * BAND_ROWS * 3
    while at < len(data):
        end = data.index(b"\n", at)
        ns = int(data[at:end].split()[1])
        rgb = data[end + 1:end + 1 + size]
        at = end + 1 + size
        band = columns(rgb, 640, BAND_ROWS)
        if band == bytes(len(band)):
            continue  # all black: between two passes of the text
        hits = []
        start = 0
        while len(hits) < 2:
            i = reference.find(band, start)
            if i < 0:
                break
            if i % per == 0:
                hits.append(i // per)
            start = i + 1
        if len(hits) == 1:
            found.append((ns, 640 - hits[0]))  # where the text's cell begins
    return found


def ticker_rates(positions, cycle):
    """steps/s between consecutive located samples, and over all of them."""
    rates = []
    steps_total, ns_total = 0, 0
    for (t0, x0), (t1, x1) in zip(positions, positions[1:]):
        steps = (x0 - x1) % cycle
        rates.append(steps / ((t1 - t0) / 1e9))
        steps_total += steps
        ns_total += t1 - t0
    return rates, (steps_total / (ns_total / 1e9) if ns_total else 0.0)


# ---- the run ------------------------------------------------------------------

def fmt(value, unit):
    if unit == "/s":
        return f"{value:.0f}"
    return f"{value:.1f} {unit}" if unit != "steps/s" else f"{value:.1f}"


# What each figure's distance from its floor is made of: said under a row
# whose target was missed, beside the run's numbers and load.
CAUSES = {
    "title": "Before its first picture the launcher decodes the backdrop (JPEG) and the overlay (PNG), "
             "opens two fonts, composes the title and starts the tune player (see BM_Decode*, "
             "BM_ComposeTitle, BM_OpenTickerFont below); the floor computes one picture. The floor with "
             "the launcher's ways shows how much of the floor's own time SDL's start takes.",
    "key": "The launcher acts on a release at the start of the pass after the drain that took it, "
           "that is after the drain's next empty 1 ms wait, then stops the tune player and looks for the "
           "cartridge before it starts the emulator; the floor starts the program at the release event "
           "itself, the floor with the launcher's ways after the next empty wait as the launcher does.",
    "escape": "The launcher judges Escape on the key snapshot a pass takes at its start: the press is "
              "taken in one drain, and the next pass ends after its first wait (1 ms, as after every "
              "event), stops the tune player and releases its window, fonts and images; the step floor "
              "ends at the key event itself.",
    "idle": "Per ticker step the launcher draws the text into the strip, pastes it and blends the "
            "overlay over the band (BM_TickerStepStepping below), and SDL pushes the rows that changed; "
            "the step floor writes a pattern into its band and pushes it. Between steps both sleep "
            "on the X connection.",
    "together": "The X server's share is the copy of each pushed band into the screen, about the same "
                "for both; the rest is the launcher's drawing per step (see the idle rows).",
    "memory": "The launcher holds the decoded backdrop, overlay, title, fonts and strip.",
}
# With a pad plugged in, the same work and the pad's own.
PAD_CAUSE = ("With the pad, the launcher also opens it when SDL announces it (its first drain) and SDL "
             "updates the opened pad within each event pump; the padded launcher's thread, which plugs "
             "the pad in, checks every 1 ms whether the controllers have started until it does so.")
for _cause in ("title", "idle", "together"):
    CAUSES[f"pad {_cause}"] = f"{CAUSES[_cause]} {PAD_CAUSE}"


def check(text, limit):
    """One condition of a target: the value must be ≤ limit."""
    return {"text": text, "limit": limit}


def add_row(rows, figure, unit, values, floor, checks=(), cause=None, load=None, **extra):
    """A table row from its values (median, min, max over them) and the
    checks of its target; met is None when it has none."""
    med, lo, hi = stats(values)
    rows.append({"figure": figure, "unit": unit, "median": med, "min": lo, "max": hi, "floor": floor,
                 "checks": list(checks), "target": " and ".join(c["text"] for c in checks) or "—",
                 "met": all(med <= c["limit"] for c in checks) if checks else None,
                 "cause": cause, "load": load, **extra})


def why(r):
    """Why a row missed its target, from the run's own numbers."""
    unit = r["unit"]
    parts = []
    for c in r["checks"]:
        if r["median"] > c["limit"]:
            bound = c["text"].removeprefix("≤ ")
            relative = f" = {fmt(c['limit'], unit)}" if "×" in bound else ""
            parts.append(f"the median, {fmt(r['median'], unit)}, is above {bound}{relative}")
    if all(r["min"] <= c["limit"] for c in r["checks"]):
        parts.append(f"its best run, {fmt(r['min'], unit)}, meets it, so part of the miss is the spread "
                     f"of this run ({fmt(r['min'], unit)} to {fmt(r['max'], unit)})")
    else:
        parts.append(f"even its best run, {fmt(r['min'], unit)}, misses it")
    # Above the ways floor only by what the table's one decimal shows.
    if r.get("ways") is not None and r["median"] - r["ways"] >= 0.05:
        parts.append(f"the floor with the launcher's ways takes {fmt(r['ways'], unit)}, so "
                     f"{fmt(r['median'] - r['ways'], unit)} is the launcher's own above it")
    elif r.get("ways") is not None:
        parts.append(f"the floor with the launcher's ways takes {fmt(r['ways'], unit)}, as long or longer: "
                     "what lies above the floor is those ways, not the launcher's own work")
    if r.get("before") is not None:
        parts.append(f"the launcher before this change: {fmt(r['before'], unit)} in the same run")
    if r.get("no_pad") is not None:
        parts.append(f"the launcher with no pad: {fmt(r['no_pad'], unit)} in the same run")
    text = "; ".join(parts) + "."
    if r.get("cause"):
        text += " " + CAUSES[r["cause"]]
    if r.get("load"):
        text += f" Load while measured: {describe_load(r['load'])}."
    return text


def idle_rounds(play, whiches, client_size=(640, 480)):
    """IDLE_ROUNDS idle runs of each (which, floor_mode), alternating:
    which -> list of play.idle results."""
    runs = {key: [] for key in whiches}
    for _ in range(IDLE_ROUNDS):
        for which, floor_mode in whiches:
            runs[(which, floor_mode)].append(play.idle(which, floor_mode=floor_mode, client_size=client_size))
    return runs


def pooled(results):
    """per-second values of all runs, totals, X totals, program + X totals."""
    return ([v for r in results for v in r[0]], [r[1] for r in results], [r[2] for r in results],
            [r[1] + r[2] for r in results])


def idle_rows(rows, where, launcher, step, before, ways, load, ratio_rows, no_pad=None):
    """The idle rows of one screen: the launcher against the step floor (and
    the launcher before, the step floor with the launcher's ways, when given).
    no_pad: given when `launcher` ran with a pad plugged in, the launcher's
    runs without one, which each missed target's reason quotes."""
    lp, lt, lx, lb = pooled(launcher)
    sp, st, sx, sb = pooled(step)
    b = pooled(before) if before else None
    w = pooled(ways) if ways else None
    n = pooled(no_pad) if no_pad else None
    pad = "pad " if no_pad else ""

    def extra(i):
        e = {}
        if b:
            e["before"] = statistics.median(b[i])
        if w:
            e["ways"] = statistics.median(w[i])
        if n:
            e["no_pad"] = statistics.median(n[i])
        return e

    f = statistics.median(sp)
    add_row(rows, f"idle CPU on the title{where}, per second (schedstat)", "%", lp, f,
            [check("≤ 1.3 × step floor", 1.3 * f)] if ratio_rows else [], pad + "idle", load, **extra(0))
    f = statistics.median(st)
    add_row(rows, f"idle CPU on the title{where}, utime + stime over {IDLE_SECONDS} s", "%", lt, f,
            [check("≤ 1.3 × step floor", 1.3 * f)] if ratio_rows else [], pad + "idle", load, **extra(1))
    wakes = {"floor": statistics.median(r[5] for r in step)}
    if before:
        wakes["before"] = statistics.median(r[5] for r in before)
    if ways:
        wakes["ways"] = statistics.median(r[5] for r in ways)
    add_row(rows, f"wake-ups per second on the title{where} (voluntary context switches)", "/s",
            [r[5] for r in launcher], **wakes)
    add_row(rows, f"X server CPU meanwhile{where}, utime + stime over {IDLE_SECONDS} s", "%", lx,
            statistics.median(sx), [], None, load, **extra(2))
    f = statistics.median(sb)
    add_row(rows, f"launcher and X server together{where}, utime + stime over {IDLE_SECONDS} s", "%", lb, f,
            [check(f"≤ {STEP_RATIO} × step floor", STEP_RATIO * f)], pad + "together", load, **extra(3))


def run(build, before=None):
    programs = Programs(build, before)
    out = {"machine": machine(), "rows": [], "micro": [], "notes": [], "before": bool(before)}
    rows, notes = out["rows"], out["notes"]
    befores = ("before",) if before else ()

    print("micro-benchmarks ...", flush=True)
    out["micro"] = micro(build)

    strip_path = os.path.join(build, "bench", "ticker-line.ppm")
    done = subprocess.run([programs.strip, strip_path], capture_output=True, text=True, check=True)
    text_width = int(key_values(done.stdout)["width"])
    cycle = text_width + 641  # positions 640 .. -W

    def rates_of(results):
        rates, steps = [], 0
        for r in results:
            positions = locate(r[4], strip_path, text_width)
            rs, _ = ticker_rates(positions, cycle)
            rates += rs
            steps += len(positions)
        if len(rates) < IDLE_SECONDS // 2:
            fail(f"only {steps} band samples showed the text where expected")
        return rates

    for wm in (False, True):
        where = "openbox" if wm else "no window manager"
        print(f"whole program, {where} ...", flush=True)
        play = Play(programs, wm)
        try:
            whiches = ("launcher", "floor", "ways", *befores)
            titles = {w: [] for w in ("pad", *whiches)}
            windows = {w: [] for w in titles}
            load = Load()
            for _ in range(TITLE_STARTS):
                for w in titles:
                    t, win = play.time_to_picture(w)
                    titles[w].append(t)
                    windows[w].append(win)
            load = load.done()
            ratio = 1.5 if wm else 1.25
            floor = statistics.median(titles["floor"])
            b = {"before": statistics.median(titles["before"])} if before else {}
            checks = [check(f"≤ {ratio} × floor", ratio * floor), check("≤ 60 ms", 60)]
            no_pad = statistics.median(titles["launcher"])
            add_row(rows, f"time to title, exec to complete title, no pad ({where})", "ms", titles["launcher"],
                    floor, checks, "title", load, ways=statistics.median(titles["ways"]), **b)
            add_row(rows, f"time to title, exec to complete title, one pad plugged in ({where})", "ms",
                    titles["pad"], floor, checks, "pad title", load, ways=statistics.median(titles["ways"]),
                    no_pad=no_pad)
            b = {"before": statistics.median(windows["before"])} if before else {}
            add_row(rows, f"time to window, exec to titled window ({where})", "ms", windows["launcher"],
                    statistics.median(windows["floor"]), ways=statistics.median(windows["ways"]), **b)

            keys = {w: [] for w in whiches}
            keys_xdotool = {w: [] for w in keys}
            hwms = {w: [] for w in keys}
            load = Load()
            for _ in range(KEY_STARTS):
                for w in whiches:
                    e, k, h = play.key_to_emulator(w)
                    keys[w].append(e)
                    keys_xdotool[w].append(k)
                    hwms[w].append(h)
            load = load.done()
            floor = statistics.median(keys["floor"])
            b = {"before": statistics.median(keys["before"])} if before else {}
            add_row(rows, f"key to emulator, X release event to stand-in start ({where})", "ms",
                    keys["launcher"], floor, [check("≤ 1.3 × floor", 1.3 * floor), check("≤ 5 ms", 5)],
                    "key", load, ways=statistics.median(keys["ways"]), **b)
            b = {"before": statistics.median(keys_xdotool["before"])} if before else {}
            add_row(rows, f"key to emulator, before `xdotool keyup` to stand-in start ({where})", "ms",
                    keys_xdotool["launcher"], statistics.median(keys_xdotool["floor"]),
                    ways=statistics.median(keys_xdotool["ways"]), **b)
            mb = {w: [h * 1024 / 1e6 for h in hwms[w]] for w in hwms}
            b = {"before": statistics.median(mb["before"])} if before else {}
            add_row(rows, f"peak memory on the title, VmHWM ({where})", "MB", mb["launcher"],
                    statistics.median(mb["floor"]), [check("≤ 30 MB", 30)], "memory", load, **b)

            escapes = {w: [] for w in ("launcher", "step", *befores)}
            load = Load()
            for _ in range(ESCAPE_STARTS):
                for w in escapes:
                    escapes[w].append(play.escape_to_end(w))
            load = load.done()
            b = {}
            checks = []
            if before:
                b = {"before": statistics.median(escapes["before"])}
                checks = [check(f"≤ {BEFORE_ALLOWANCE} × before", BEFORE_ALLOWANCE * b["before"])]
            add_row(rows, f"Escape to end, X press event to the process's end ({where})", "ms",
                    escapes["launcher"], statistics.median(escapes["step"]), checks, "escape", load, **b)

            if not wm:
                load = Load()
                runs = idle_rounds(play, [("launcher", "idle"), ("pad", "idle"), ("floor", "step")] +
                                   [("before", "idle") for _ in befores])
                ways = [play.idle("ways", floor_mode="step")]
                old = play.idle("floor", floor_mode="idle")
                band = play.idle("floor", floor_mode="band")
                load = load.done()
                launcher = runs[("launcher", "idle")]
                idle_rows(rows, ", no pad", launcher, runs[("floor", "step")],
                          runs[("before", "idle")] if before else None, ways, load, True)
                idle_rows(rows, ", one pad plugged in", runs[("pad", "idle")], runs[("floor", "step")],
                          None, ways, load, True, no_pad=launcher)
                add_row(rows, "idle CPU of an SDL window on 1 ms waits (the old pacing's floor), per second",
                        "%", old[0], statistics.median(pooled(runs[("floor", "step")])[0]))
                add_row(rows, "idle CPU of that window also showing the band after every empty wait, per second",
                        "%", band[0], statistics.median(pooled(runs[("floor", "step")])[0]))
                notes.append(f"X server CPU while the 1 ms floor ran: {old[2]:.1f} % of a core; "
                             f"while the band floor ran: {band[2]:.1f} %.")
                rates = rates_of(launcher)
                b = {}
                if before:
                    b = {"before": statistics.median(rates_of(runs[("before", "idle")]))}
                add_row(rows, "ticker rate, steps per second (band read from the X server)", "steps/s",
                        rates, STEP_BOUND, [], None, load, floor_text="166.7 (bound)", **b)
                rows[-1].update(checks=[], target="≥ 150 steps/s", met=rows[-1]["median"] >= 150)
                notes.append(f"Ticker: {len(rates)} rates between located band samples over "
                             f"{IDLE_ROUNDS} idle runs; the text is {text_width} px wide, a cycle {cycle} steps.")
                notes.append(f"VmHWM after the idle runs: launcher "
                             f"{statistics.median(r[3] for r in launcher) * 1024 / 1e6:.1f} MB, with a pad "
                             f"{statistics.median(r[3] for r in runs[('pad', 'idle')]) * 1024 / 1e6:.1f} MB, "
                             "step floor "
                             f"{statistics.median(r[3] for r in runs[('floor', 'step')]) * 1024 / 1e6:.1f} MB.")
        finally:
            play.stop()

    print(f"whole program, scale {SCALE} ...", flush=True)
    play = Play(programs, False, screen=SCALED_SCREEN, resources=SCALED_RESOURCES)
    try:
        where = f" at {SCALE}× ({SCALED_SCREEN.rsplit('x', 1)[0].replace('x', ' × ')}, Xft.dpi 192)"
        load = Load()
        runs = idle_rounds(play, [("launcher", "idle"), ("floor", f"step {SCALE}")] +
                           [("before", "idle") for _ in befores], client_size=(640 * SCALE, 480 * SCALE))
        load = load.done()
        idle_rows(rows, where, runs[("launcher", "idle")], runs[("floor", f"step {SCALE}")],
                  runs[("before", "idle")] if before else None, None, load, False)
    finally:
        play.stop()
    with open("/proc/loadavg") as f:
        out["machine"]["load_end"] = " ".join(f.read().split()[:3])
    return out


def table(out):
    m = out["machine"]
    lines = [
        "# Benchmarks",
        "",
        "Written by `make bench` (bench/run_bench.py): a Release build in `build-bench/`,",
        "the real `quorbel` binary on private Xvfb servers, and the in-process",
        "micro-benchmarks. Each whole-program figure has its floor, measured in the",
        "same run: a minimal SDL program (bench/floor.cpp) with the launcher's settings.",
        "The targets are set against that floor. The column \"floor, launcher's ways\" is the",
        "same program doing also what the launcher does beyond SDL's defaults (no compose",
        "table while SDL's video starts, the launcher's wait on the X connection, and",
        "for the key the start only after the next wait that brings nothing, as the",
        "launcher's pass acts on a release): what is left above it is the launcher's own work.",
    ]
    if out["before"]:
        lines += [
            "The column \"before\" is the launcher built from the tree before the change",
            "under test (`make bench BEFORE=...`), measured alternately with it in this run.",
        ]
    lines += [
        "",
        f"Machine: {m['cpu']}, {m['cores']} cores, {m['memory']} memory, Linux {m['kernel']},",
        f"Xvfb {m['xvfb']}, SDL {m['sdl']}; {m['date']}; load average {m['load']} at the start,",
        f"{m['load_end']} at the end (the machine is shared: above {m['cores']} means programs",
        "waited for a core; each missed target below says the load while its figure was measured).",
        "",
        "| figure | median | min | max | target | floor | met | floor, launcher's ways | before |",
        "|---|---|---|---|---|---|---|---|---|",
    ]
    for r in out["rows"]:
        unit = r["unit"]
        floor = r.get("floor_text") or fmt(r["floor"], unit)
        ways = fmt(r["ways"], unit) if r.get("ways") is not None else "—"
        before = fmt(r["before"], unit) if r.get("before") is not None else "—"
        met = "—" if r["met"] is None else ("yes" if r["met"] else "**no**")
        lines.append(f"| {r['figure']} | {fmt(r['median'], unit)} | {fmt(r['min'], unit)} | "
                     f"{fmt(r['max'], unit)} | {r['target']} | {floor} | {met} | {ways} | {before} |")
    lines += ["", "Units: ms, MB (10⁶ bytes), % of one core, steps and wake-ups per second.", ""]
    missed = [r for r in out["rows"] if r["met"] is False]
    lines += ["## Why each **no**", ""]
    if not missed:
        lines += ["Every target was met in this run.", ""]
    for r in missed:
        lines += [f"- **{r['figure']}**: {why(r)}"]
    lines += ["", "## How each figure is measured", ""]
    lines += [f"- {n}" for n in out["notes"]]
    lines += [
        "- Time to title: exec (read in the child just before execvp) to the DAMAGE event after",
        f"  which the window's rows 0 to 459 equal the settled title exactly; {TITLE_STARTS} starts each,",
        "  the programs alternating. Floor: a window showing one computed picture.",
        "- Key to emulator: the X server's time of the key release event (ms, the server's",
        "  clock checked to be CLOCK_MONOTONIC) to the stand-in emulator's first clock reading",
        f"  (a static program), {KEY_STARTS} starts each; the event time is whole ms, so this reads",
        "  up to 1 ms high. Peak memory: VmHWM on the title just before each of these keys.",
        "  Floor: an SDL program that starts the stand-in on the release of 2.",
        "- Escape to end: the X server's time of the Escape press event to the moment the",
        f"  process's pidfd reports its end, {ESCAPE_STARTS} starts each; whole-ms event times again.",
        "  Floor: the step floor, which ends at the press event.",
        "- Idle CPU: the title shown, ticker running, per-second CPU of all the process's",
        "  threads from /proc/<pid>/task/*/schedstat, and utime + stime over the whole run;",
        f"  {IDLE_ROUNDS} runs of {IDLE_SECONDS} s each, the programs alternating. Step floor: an SDL",
        "  window paced as the launcher's title (the first wait of a pass until the next 6 ms",
        "  step, 1 ms waits after an event), which at each step moves a pattern in its bottom",
        "  20 rows and shows them with SDL_UpdateWindowSurfaceRects: the same picture changes",
        "  at the same times, for the least work SDL allows. The 1 ms floor loops on",
        "  SDL_WaitEventTimeout(&e, 1); its band variant also shows the bottom 640 x 20 rows",
        "  after every empty wait, as the loop did before it slept until the next step.",
        "- Wake-ups: the voluntary context switches of all the program's threads over an idle",
        "  run, per second; each is a sleep that ended. A program that shows a picture per",
        "  6 ms step wakes about twice per step: when its wait for the step ends, and when",
        "  the X server answers the push of the picture (SDL waits for that answer).",
        "- No pad, one pad plugged in: \"no pad\" is the quorbel binary, which starts its game",
        "  controllers and finds none. With a pad, quorbel_padded (tests/e2e/padded_launcher.cpp:",
        "  the launcher's own objects, with SDL's virtual game controller in the same process)",
        "  runs in the same rounds, alternating with the launcher and the floor, against the same",
        "  floor medians. A thread of it plugs one pad in as soon as the launcher has started its",
        "  controllers (in its start-up) and then ends: every start is checked to have plugged",
        "  the pad in before xwatch ended it at its complete title, every idle run to have no",
        "  such thread left once the title shows. The virtual pad has no device to read: what",
        "  SDL's joystick driver spends reading a real pad is not in these figures.",
        f"- At {SCALE}×: the same on a {SCALED_SCREEN.rsplit('x', 1)[0]} screen whose root resources",
        f"  say `Xft.dpi: 192`, the window {640 * SCALE} x {480 * SCALE}; the step floor there is",
        f"  {640 * SCALE} x {480 * SCALE} too, its band {20 * SCALE} rows high, so both show the same",
        "  number of pixels at the same times.",
        "",
        "## Micro-benchmarks (in-process, memory window system)",
        "",
        "CPU time per call over 5 repetitions; real time can be higher when the machine is busy.",
        "",
        "| benchmark | median | min | max | real (median) |",
        "|---|---|---|---|---|",
    ]

    def us(ns):
        return f"{ns / 1e3:.2f} µs" if ns >= 100 else f"{ns:.1f} ns"

    for name, med, lo, hi, real in out["micro"]:
        lines.append(f"| {name} | {us(med)} | {us(lo)} | {us(hi)} | {us(real)} |")
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", required=True, help="the CMake build folder")
    parser.add_argument("--out", help="where to write the Markdown results")
    parser.add_argument("--before", help="a launcher binary from an earlier tree, measured alongside")
    parser.add_argument("--quick", action="store_true",
                        help="3 starts per figure and 4 s idle runs, to try the driver out")
    args = parser.parse_args()
    if args.quick:
        global TITLE_STARTS, KEY_STARTS, ESCAPE_STARTS, IDLE_SECONDS, IDLE_ROUNDS
        TITLE_STARTS, KEY_STARTS, ESCAPE_STARTS, IDLE_SECONDS, IDLE_ROUNDS = 3, 3, 3, 4, 1
    out = run(os.path.abspath(args.build), os.path.abspath(args.before) if args.before else None)
    text = table(out)
    print(text)
    if args.out:
        with open(args.out, "w", encoding="utf-8") as f:
            f.write(text)


if __name__ == "__main__":
    main()
