"""Wine for the end-to-end tests that run Windows programs on Linux: one
private prefix, made once and shared by a test class, and the accounting of
every process that Wine runs in it.

Wine runs a Windows program in the process that was started as `wine` (the
Debian script execs the loader, which becomes the program: same pid, its
command name the program's file name). Beside it Wine keeps processes of its
own: wineserver and the prefix's Windows services (services.exe, explorer.exe,
winedevice.exe, plugplay.exe, svchost.exe, rpcss.exe, winemenubuilder.exe),
each in a session of its own with init as its parent. The wineserver ends
them and itself a few seconds after the last program of the prefix has gone;
kill() ends them at once. They are told apart from everything else on the
machine by WINEPREFIX in their environment.

A Windows program under Wine draws its windows as X windows that carry its
Linux process id in _NET_WM_PID. WindowLog records, through `xprobe map-log`,
when each top-level window becomes viewable and when it stops being so, which
tells how long a window of a given process was on the screen.

Standard library only; runs under /usr/bin/python3.
"""

import os
import shutil
import signal
import subprocess
import tempfile
import time

# Quiet, prompt-free Wine: no debug output, no offer to install Mono or Gecko.
QUIET = {"WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml="}


def windows_path(path):
    """The Windows path under which Wine shows a Linux path (drive Z: is /)."""
    return "Z:" + path.replace("/", "\\")


class Prefix:
    """A private WINEPREFIX in a temporary folder of its own."""

    def __init__(self):
        self.folder = None
        self.path = None

    def create(self):
        """Makes the prefix (wineboot --init, some seconds) with no X server,
        and ends everything that made it. Fails when Wine is missing."""
        for tool in ("wine", "wineboot", "wineserver"):
            if not shutil.which(tool):
                raise AssertionError(f"{tool} is not installed (scripts/install-deps.sh installs it)")
        self.folder = tempfile.mkdtemp(prefix="quorbel-wine-")
        self.path = os.path.join(self.folder, "prefix")
        env = self.env()
        env.pop("DISPLAY", None)
        done = subprocess.run(["wineboot", "--init"], env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=120)
        if done.returncode != 0:
            self.remove()
            raise AssertionError(f"wineboot --init failed ({done.returncode}): {done.stderr.strip()}")
        self.kill()
        return self

    def set_dpi(self, dpi):
        """Sets the desktop's dpi for the programs started from now on: the
        LogPixels value (REG_DWORD) under HKCU\\Control Panel\\Desktop,
        which Wine reads when a program starts, as Windows does at log-in.
        Everything running in the prefix is ended first and after."""
        self.kill()
        env = self.env()
        env.pop("DISPLAY", None)
        key = "HKCU\\Control Panel\\Desktop"
        done = subprocess.run(["wine", "reg", "add", key, "/v", "LogPixels", "/t", "REG_DWORD",
                               "/d", str(dpi), "/f"], env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=60)
        if done.returncode != 0:
            raise AssertionError(f"reg add LogPixels {dpi} failed ({done.returncode}): {done.stderr.strip()}")
        query = subprocess.run(["wine", "reg", "query", key, "/v", "LogPixels"], env=env,
                               stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
        if f"0x{dpi:x}" not in query.stdout.lower():
            raise AssertionError(f"LogPixels reads {query.stdout.strip()!r} after setting {dpi}")
        self.kill()

    def env(self, base=None):
        """base (default: this process's environment) with the prefix and
        the quiet settings."""
        env = dict(os.environ if base is None else base)
        env.update(QUIET)
        env["WINEPREFIX"] = self.path
        return env

    def pids(self):
        """Every living (not zombie) Wine process of this prefix: its program
        file is one of Wine's (wine64, wine64-preloader, wineserver64...) and
        its environment names the prefix. (A launcher started with the
        prefix in its environment is not one.)"""
        wanted = b"\0WINEPREFIX=" + os.fsencode(self.path) + b"\0"
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                if not os.path.basename(os.readlink(f"/proc/{entry}/exe")).startswith("wine"):
                    continue
                with open(f"/proc/{entry}/environ", "rb") as f:
                    environ = b"\0" + f.read()
                with open(f"/proc/{entry}/stat") as f:
                    state = f.read().rsplit(")", 1)[1].split()[0]
            except OSError:
                continue
            if wanted in environ and state != "Z":
                found.append(int(entry))
        return found

    def processes(self):
        """pid -> command name of every process of this prefix."""
        names = {}
        for pid in self.pids():
            try:
                with open(f"/proc/{pid}/comm") as f:
                    names[pid] = f.read().strip()
            except OSError:
                pass
        return names

    def running(self, name):
        """pids of this prefix's processes running the Windows program `name`."""
        return [pid for pid, comm in self.processes().items() if comm == name]

    def kill(self, timeout=10.0):
        """wineserver -k for this prefix, then waits until none of its
        processes is left; True when none is."""
        if not self.path:
            return True
        subprocess.run(["wineserver", "-k"], env=self.env(), stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        deadline = time.monotonic() + timeout
        while self.pids():
            if time.monotonic() > deadline:
                return False
            time.sleep(0.05)
        return True

    def remove(self):
        if self.folder:
            shutil.rmtree(self.folder, ignore_errors=True)
        self.folder = self.path = None


class Shown:
    """One stretch of time in which a window was viewable: from and to in
    milliseconds of the monotonic clock (to is None while it still is)."""

    def __init__(self, window, pid, title, since):
        self.window, self.pid, self.title = window, pid, title
        self.since, self.until = since, None

    def length(self, now):
        """Milliseconds it was viewable, counting an open stretch up to now."""
        return (now if self.until is None else self.until) - self.since

    def __repr__(self):
        end = "now" if self.until is None else f"{self.until:.3f}"
        return f"<{self.title!r} win={self.window} pid={self.pid} {self.since:.3f}..{end}>"


class WindowLog:
    """`xprobe map-log` on a desktop, from start() until stop(): every
    top-level window that became viewable, with its _NET_WM_PID (-1 when it
    has none), its title and for how long."""

    def __init__(self, desktop, seconds=120):
        self.desktop = desktop
        self.seconds = seconds
        self.path = os.path.join(desktop.logs, f"maplog-{time.monotonic_ns()}.txt")
        self.proc = None
        self.stopped_at = None

    def start(self, timeout=10.0):
        """Starts the log and waits until its watch is in place."""
        with open(self.path, "wb") as out:
            self.proc = subprocess.Popen([self.desktop.xprobe_path, "map-log", str(self.seconds)],
                                         env=self.desktop.env(), stdin=subprocess.DEVNULL,
                                         stdout=out, stderr=subprocess.STDOUT,
                                         start_new_session=True)
        deadline = time.monotonic() + timeout
        while not self.lines() or not self.lines()[0].startswith("ready "):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                self.stop()
                raise AssertionError(f"xprobe map-log did not start: {self.lines()}")
            time.sleep(0.01)
        return self

    def stop(self):
        """Ends the log; stretches still open end now."""
        if self.proc and self.proc.poll() is None:
            self.stopped_at = time.monotonic() * 1000
            self.proc.send_signal(signal.SIGTERM)
        if self.proc:
            self.proc.wait(5)
        if self.stopped_at is None:
            self.stopped_at = time.monotonic() * 1000

    def lines(self):
        with open(self.path, encoding="utf-8", errors="replace") as f:
            return [line.rstrip("\n") for line in f if line.endswith("\n")]

    def now(self):
        return self.stopped_at if self.stopped_at is not None else time.monotonic() * 1000

    def stretches(self):
        """Every Shown, in the order the windows appeared."""
        found, open_ = [], {}
        for line in self.lines()[1:]:
            kind, rest = line.split(" ", 1)
            fields = {}
            for part in rest.split(" "):
                key, _, value = part.partition("=")
                if key == "title":  # the title is last and may hold spaces
                    fields[key] = rest.split(" title=", 1)[1]
                    break
                fields[key] = value
            window, at = int(fields["win"]), float(fields["t"])
            if kind == "shown":
                stretch = Shown(window, int(fields["pid"]), fields.get("title", ""), at)
                open_[window] = stretch
                found.append(stretch)
            elif kind == "hidden" and window in open_:
                open_.pop(window).until = at
        return found

    def of(self, pid):
        """The stretches of the windows whose _NET_WM_PID is pid."""
        return [s for s in self.stretches() if s.pid == pid]

    def wait_shown(self, pid, timeout):
        """The first stretch of a window of pid, once there is one; None if
        none came within timeout seconds."""
        deadline = time.monotonic() + timeout
        while True:
            found = self.of(pid)
            if found:
                return found[0]
            if time.monotonic() > deadline:
                return None
            time.sleep(0.02)
