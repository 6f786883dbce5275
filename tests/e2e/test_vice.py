"""The launcher with the real tune player and emulator: Debian's vsid and
x64sc (package vice, which scripts/install-deps.sh installs), on PATH as a
Linux user has them, under openbox.

Each test runs on a HOME of its own holding a ROM set, a cartridge and a tune
of our own making (c64.py) and a settings file, ~/.config/vice/vicerc, that
sends the tune player's sound into a WAV file and opens the emulator's remote
monitor on a loopback port. PATH is the test's bin folder alone, holding
copies of /usr/bin/vsid and /usr/bin/x64sc: their program files then lie in
the work folder, so the test finds them among the processes and the harness
kills whatever is left of them. Through one round of the title and a key,
the test checks:

- the tune player records the tune's tone (its pitch too) while the title
  runs, and stops when the key is released: the WAV file stops growing and
  no tune player is left;
- no window of the tune player becomes visible at any time (xprobe map-log
  watches every top-level window from before the launcher starts);
- the emulator comes up full screen on 1 (_NET_WM_STATE_FULLSCREEN, the
  window covering the screen) and in a window on 2;
- the emulator runs the cartridge (its monitor reads the cartridge's marker
  and a count that goes on, with the program counter inside the cartridge)
  and outlives the launcher, until the test ends it."""

import array
import glob
import math
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import time

import c64
import harness
import processes
from harness import DesktopTest, HarnessError

TONE_WINDOW_S = 1.0   # how much of the recorded tone is analysed
SETTLE_TIMEOUT_S = 10.0


def report(text):
    """A measurement, printed with the test's output."""
    sys.stderr.write(f"[vice] {text}\n")


def wait_for(condition, timeout, what):
    if not processes.wait_until(condition, timeout, step=0.02):
        raise AssertionError(f"timed out after {timeout} s waiting for {what}")


def vice_version(program, home):
    """The VICE version that a program reports, e.g. "3.7.1" (run on the
    test's HOME, so that no settings of the user's are read)."""
    env = dict(os.environ, HOME=home)
    env.pop("DISPLAY", None)
    done = subprocess.run([program, "-version"], capture_output=True, text=True, timeout=20,
                          stdin=subprocess.DEVNULL, env=env)
    found = re.search(r"\(VICE (\S+)\)", done.stdout + done.stderr)
    if not found:
        raise HarnessError(f"{program} -version said no version: {done.stdout!r} {done.stderr!r}")
    return found.group(1)


def free_loopback_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def vicerc(version, wav, monitor_port, emulator_settings=""):
    """VICE's settings file. The version tag matters: without it, or with an
    older release's, VICE opens a warning dialog, which vsid -console, having
    no GUI, cannot show (it aborts). The emulator's sound goes nowhere: the
    tune player's file is the only sound the test listens to.
    emulator_settings: more lines of the emulator's section."""
    return (f"[Version]\nConfigVersion={version}\n\n"
            f"[VSID]\nSaveResourcesOnExit=0\nSoundDeviceName=\"wav\"\nSoundDeviceArg=\"{wav}\"\n\n"
            f"[C64SC]\nSaveResourcesOnExit=0\nSoundDeviceName=\"dummy\"\n"
            f"MonitorServer=1\nMonitorServerAddress=\"ip4://127.0.0.1:{monitor_port}\"\n"
            f"{emulator_settings}")


# ---- the recorded sound ------------------------------------------------------

def wav_format(path):
    """(sample rate, channels, bits per sample, offset of the samples) of a
    WAV file whose sizes the writer may not have filled in yet."""
    with open(path, "rb") as f:
        data = f.read(4096)
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise AssertionError(f"{path} is not a WAV file: {data[:12]!r}")
    at, fmt = 12, None
    while at + 8 <= len(data):
        chunk, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        if chunk == b"fmt ":
            _, channels, rate = struct.unpack("<HHI", data[at + 8:at + 16])
            bits = struct.unpack("<H", data[at + 22:at + 24])[0]
            fmt = (rate, channels, bits)
        elif chunk == b"data":
            if fmt is None:
                break
            return fmt + (at + 8,)
        at += 8 + size
    raise AssertionError(f"{path}: no fmt chunk before the data")


def tone_powers(samples, rate, frequencies):
    """Goertzel: the power of each frequency in the (mono) samples."""
    powers = {}
    for hz in frequencies:
        coefficient = 2 * math.cos(2 * math.pi * hz / rate)
        s1 = s2 = 0.0
        for x in samples:
            s1, s2 = x + coefficient * s1 - s2, s1
        powers[hz] = (s1 * s1 + s2 * s2 - coefficient * s1 * s2) / len(samples)
    return powers


def file_size(path):
    try:
        return os.path.getsize(path)
    except OSError:
        return -1


# ---- the emulator's remote monitor -------------------------------------------

PROMPT = re.compile(rb"\(C:\$[0-9a-f]{4}\) ")


class Monitor:
    """VICE's text monitor over TCP. The first command stops the emulation
    and is answered by the prompt "(C:$xxxx) " of the stop, its output, and
    a prompt; later commands by their output and a prompt, until `x`
    resumes the emulation."""

    def __init__(self, port, timeout):
        deadline = time.monotonic() + timeout
        while True:
            try:
                self.sock = socket.create_connection(("127.0.0.1", port), timeout=2)
                break
            except OSError as error:
                if time.monotonic() > deadline:
                    raise AssertionError(f"the emulator's monitor on port {port} "
                                         f"did not answer within {timeout} s: {error}") from None
                time.sleep(0.1)
        self.stopped = False

    def command(self, text, timeout=10.0):
        self.sock.sendall(text.encode("ascii") + b"\n")
        prompts = 1 if self.stopped else 2
        self.stopped = True
        answer = b""
        deadline = time.monotonic() + timeout
        while len(PROMPT.findall(answer)) < prompts or not answer.endswith(b") "):
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"no prompt after {text!r}: {answer!r}")
            self.sock.settimeout(left)
            chunk = self.sock.recv(4096)
            if not chunk:
                raise AssertionError(f"the monitor closed after {text!r}: {answer!r}")
            answer += chunk
        return answer.decode("latin-1")

    def memory(self, start, length):
        """The bytes at start..start+length-1, from the `m` command's lines
        ">C:c000  51 55 4f ...   text"."""
        text = self.command(f"m {start:04x} {start + length - 1:04x}")
        found = {}
        for line in text.split("\n"):
            m = re.search(r">C:([0-9a-f]{4})\s(.*)$", line)
            if m:
                address = int(m.group(1), 16)
                # The bytes, then three spaces or more and the same as text.
                for i, byte in enumerate(re.split(r"\s{3,}", m.group(2).strip())[0].split()):
                    found[address + i] = int(byte, 16)
        return bytes(found[a] for a in range(start, start + length))

    def program_counter(self):
        """The processor's PC from the `r` command (".;8024 ...")."""
        text = self.command("r")
        m = re.search(r"\.;([0-9a-f]{4})\s", text)
        if not m:
            raise AssertionError(f"no registers in {text!r}")
        return int(m.group(1), 16)

    def resource(self, name):
        """A setting's value as the running emulator has it, from the
        `resourceget` command's answer ("JoyDevice2=1")."""
        text = self.command(f'resourceget "{name}"')
        values = re.findall(rf"\b{re.escape(name)}=(\"[^\"]*\"|\S+)", text)
        if len(values) != 1:
            raise AssertionError(f"no single value of {name} in {text!r}")
        return values[0]

    def resume(self):
        self.sock.sendall(b"x\n")
        self.stopped = False

    def close(self):
        self.sock.close()


# ---- the tests -----------------------------------------------------------------

class ViceDesktop(DesktopTest):
    """A game folder with the real vsid and x64sc on PATH, under openbox."""

    WINDOW_MANAGER = True
    SETTINGS_VERSION = None  # the settings file's ConfigVersion; None: the installed VICE's
    EMULATOR_SETTINGS = ""   # more lines of the emulator's section of the settings file

    def setUp(self):
        # What the launcher leaves behind (the emulator, which outlives it, and
        # the tune player killed as it ends) is handed to this process, which
        # reaps it: the emulator when the test ends it, the rest at the end.
        processes.become_subreaper()
        self.addCleanup(self.reap_orphans)  # after every other clean-up
        super().setUp()
        d = self.desktop
        self.play = os.path.realpath(d.play)
        self.bin = os.path.realpath(d.folder("bin"))
        self.home = os.path.realpath(d.folder("home"))
        for program in ("vsid", "x64sc"):
            installed = shutil.which(program, path="/usr/bin")
            if not installed:
                raise HarnessError(f"/usr/bin/{program} is missing: scripts/install-deps.sh "
                                   f"installs Debian's vice")
            shutil.copy(installed, os.path.join(self.bin, program))
        # The programs' data folder where an installed VICE has it, beside
        # their folder: ../share/vice (the launcher looks there for the
        # emulator's hotkey files).
        os.symlink("/usr/share/vice", os.path.join(d.folder("share"), "vice"))
        self.binary = d.install_launcher(self.play)
        with open(os.path.join(self.play, "117.sid"), "wb") as f:
            f.write(c64.psid())
        with open(os.path.join(self.play, "joltrak16k.crt"), "wb") as f:
            f.write(c64.cartridge())
        c64.write_rom_set(self.home)
        self.wav = os.path.join(d.logs, "tune.wav")
        self.monitor_port = free_loopback_port()
        config = os.path.join(self.home, ".config", "vice")
        os.makedirs(config)
        with open(os.path.join(config, "vicerc"), "w") as f:
            version = self.SETTINGS_VERSION or vice_version(os.path.join(self.bin, "x64sc"), self.home)
            f.write(vicerc(version, self.wav, self.monitor_port, self.EMULATOR_SETTINGS))
        self.env = {
            "PATH": self.bin,
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            # No session bus to talk to: GTK's accessibility bridge stays off,
            # and its settings stay in memory (dconf would try to start a bus).
            "NO_AT_BRIDGE": "1",
            "GSETTINGS_BACKEND": "memory",
        }
        self.map_log = None

    def reap_orphans(self):
        for pid, state, name in processes.children_of(os.getpid()):
            if state == "Z" and name in ("vsid", "x64sc"):
                try:
                    os.waitpid(pid, os.WNOHANG)
                except ChildProcessError:
                    pass

    # ---- watching ---------------------------------------------------------

    def start_map_log(self, seconds=60):
        """xprobe map-log in the background, its lines in logs/map.log; returns
        once its watch is in place."""
        path = os.path.join(self.desktop.logs, "map.log")
        out = open(path, "w")
        self.addCleanup(out.close)
        proc = subprocess.Popen([self.desktop.xprobe_path, "map-log", str(seconds)],
                                env=self.desktop.env(), stdin=subprocess.DEVNULL, stdout=out,
                                stderr=subprocess.STDOUT,
                                preexec_fn=harness._bind_to_parent(os.getpid()))
        self.addCleanup(lambda: (proc.kill(), proc.wait()))
        self.map_log = path
        wait_for(lambda: "ready" in self.read_map_log(), 10, "map-log to start watching")

    def read_map_log(self):
        with open(self.map_log) as f:
            return f.read()

    def shown_windows(self):
        """(window id, pid, title) of every window map-log saw become viewable."""
        shown = []
        for line in self.read_map_log().split("\n"):
            m = re.match(r"shown t=\S+ win=(\d+) pid=(-?\d+) title=(.*)$", line)
            if m:
                shown.append((int(m.group(1)), int(m.group(2)), m.group(3)))
        return shown

    def running(self, name):
        """pids of the living copies of `name` in the bin folder."""
        return sorted(pid for pid, program in processes.living_programs(self.bin).items()
                      if program == name)

    def one_running(self, name, timeout):
        wait_for(lambda: self.running(name), timeout, f"{name} to run")
        pids = self.running(name)
        self.assertEqual(len(pids), 1, f"{name}: {pids}")
        return pids[0]

    def net_wm_state(self, window):
        done = subprocess.run(["xprop", "-id", str(window), "_NET_WM_STATE"],
                              env=self.desktop.env(), capture_output=True, text=True, timeout=10)
        if done.returncode != 0:
            raise HarnessError(f"xprop failed: {done.stderr.strip()}")
        return re.findall(r"_NET_WM_STATE_\w+", done.stdout.split("=", 1)[-1])

    # ---- the round ----------------------------------------------------------

    def check_tone_is_recorded(self, player):
        """Waits for TONE_WINDOW_S of sound; checks the file grows at the rate
        its header says, and that the tune's tone is what it holds."""
        wait_for(lambda: file_size(self.wav) > 4096, 10, "the tune player's WAV file")
        rate, channels, bits, start = wav_format(self.wav)
        self.assertEqual((channels, bits), (1, 16), "mono, 16-bit samples")
        per_second = rate * channels * bits // 8
        before, t0 = file_size(self.wav), time.monotonic()
        time.sleep(1.0)
        grown, elapsed = file_size(self.wav) - before, time.monotonic() - t0
        self.assertGreater(grown, 0.3 * per_second * elapsed, "the sound is written as it plays")
        self.assertLess(grown, 2.0 * per_second * elapsed, "the sound is written as it plays")
        self.assertTrue(processes.alive(player))
        report(f"the WAV file grew {grown} bytes in {elapsed:.2f} s "
               f"({rate} Hz, {per_second} bytes a second)")

        with open(self.wav, "rb") as f:
            f.seek(start)
            data = f.read()
        count, recorded = int(rate * TONE_WINDOW_S), len(data) // 2
        self.assertGreaterEqual(recorded, count)
        samples = array.array("h", data[(recorded - count) * 2:recorded * 2])  # the latest
        loudest = max(abs(s) for s in samples)
        self.assertGreater(loudest, 500, "the tone is heard, not silence")
        # The tone's own pitch far above the pitches around it.
        tone = c64.TONE_HZ
        powers = tone_powers(samples, rate, (tone, tone * 3 / 4, tone * 5 / 4, tone * 3 / 2))
        for hz, power in powers.items():
            if hz != tone:
                self.assertGreater(powers[tone], 50 * power, f"{tone} Hz against {hz} Hz: {powers}")

    def check_launcher_lines(self, lines):
        """The launcher's own lines on stderr in a round: none while the
        tune player plays on the console."""
        self.assertEqual(lines, [])

    def play_round(self, key, full_screen):
        d = self.desktop
        self.start_map_log()
        launcher = d.start_launcher(binary=self.binary, cwd=self.play, env=self.env)
        window = d.find_window(launcher=launcher)
        d.focus(window)
        player = self.tune_player()
        self.assertEqual(self.running("x64sc"), [], "no emulator before the key")
        self.check_tone_is_recorded(player)
        self.assert_no_window_of(player)

        pressed_size = file_size(self.wav)
        d.hold_key(key)
        released, released_size = time.monotonic(), file_size(self.wav)
        # The sound stops with the key: nothing, or only what was on its way,
        # is written after the release, and then nothing for a while.
        size, last_growth = released_size, None
        while time.monotonic() - (last_growth or released) < 0.5:
            time.sleep(0.02)
            now = file_size(self.wav)
            if now != size:
                size, last_growth = now, time.monotonic()
            self.assertLess(time.monotonic() - released, 5.0, "the WAV file kept growing")
        report(f"the WAV file grew {released_size - pressed_size} bytes while the key {key} "
               f"was down, {size - released_size} bytes after its release")
        if last_growth is not None:
            self.assertLess(last_growth - released, 1.0, "the tune went on after the key")
        self.assertEqual(launcher.wait(5.0), 0, launcher.stderr())
        # The emulator writes its own log to the streams it shares with the
        # launcher; the launcher itself says only what the tune player did.
        self.check_launcher_lines([l for l in launcher.stderr().split("\n") if l.startswith("quorbel")])
        wait_for(lambda: not self.running("vsid"), 3, "the tune player to end")

        emulator = self.one_running("x64sc", 5)
        emulator_window = self.emulator_window(emulator)
        self.check_window_mode(emulator_window, full_screen)
        self.check_cartridge_runs()
        # Everything took a while: the window is still as it was, the
        # emulator still runs though the launcher is long gone.
        self.check_window_mode(emulator_window, full_screen)
        self.assertTrue(processes.alive(emulator), "the emulator outlives the launcher")
        self.assertEqual(self.running("vsid"), [])

        shown = self.shown_windows()
        self.assertIn((window, launcher.pid), [(w, p) for w, p, _ in shown],
                      f"map-log saw the title's window and whose it is: {shown}")
        self.assert_no_window_of(player)

        self.assertTrue(processes.kill_and_reap(emulator), "the emulator would not end")
        self.assertEqual(self.running("x64sc"), [])

    def tune_player(self):
        """The pid of the vsid that plays."""
        return self.one_running("vsid", 10)

    def assert_no_window_of(self, player):
        """No window that map-log saw become viewable is the tune player's, by
        its _NET_WM_PID or by the title VICE gives it ("VICE (VSID)")."""
        shown = self.shown_windows()
        self.assertEqual([s for s in shown if s[1] == player or "VSID" in s[2].upper()], [],
                         f"a window of the tune player was visible: {shown}")

    def emulator_window(self, emulator):
        """The emulator's visible top-level window, as map-log saw it."""
        def found():
            return [w for w, pid, _ in self.shown_windows() if pid == emulator]
        wait_for(found, SETTLE_TIMEOUT_S, "the emulator's window")
        windows = found()
        self.assertEqual(len(windows), 1, f"one window of the emulator: {self.shown_windows()}")
        return windows[0]

    def check_window_mode(self, window, full_screen):
        """Full screen: _NET_WM_STATE_FULLSCREEN and the client area is the
        whole screen. Otherwise neither, once the window has settled."""
        d = self.desktop
        seen = {}

        def look():
            seen["geometry"] = d.geometry(window)
            seen["state"] = self.net_wm_state(window)
            g = seen["geometry"]
            return ("_NET_WM_STATE_FULLSCREEN" in seen["state"]
                    and (g["client_x"], g["client_y"], g["client_w"], g["client_h"])
                    == (0, 0, g["screen_w"], g["screen_h"]))
        if full_screen:
            if not processes.wait_until(look, SETTLE_TIMEOUT_S, step=0.05):
                self.fail(f"the emulator's window is not full screen: {seen}")
        else:
            d.settled_geometry(window, timeout=SETTLE_TIMEOUT_S)
            self.assertFalse(look(), f"the emulator's window is full screen: {seen}")
            g = seen["geometry"]
            self.assertNotIn("_NET_WM_STATE_FULLSCREEN", seen["state"])
            self.assertLess(g["outer_w"] * g["outer_h"], g["screen_w"] * g["screen_h"],
                            f"a window smaller than the screen: {g}")
            self.assertEqual(g["map_state"], "viewable")
        g = seen["geometry"]
        report(f"the emulator's window: {g['client_w']}x{g['client_h']} at "
               f"{g['client_x']},{g['client_y']} on {g['screen_w']}x{g['screen_h']}, "
               f"_NET_WM_STATE {' '.join(seen['state']) or 'empty'}")

    def check_cartridge_runs(self):
        monitor = Monitor(self.monitor_port, timeout=SETTLE_TIMEOUT_S)
        self.addCleanup(monitor.close)
        marker = monitor.memory(c64.CART_MARKER_ADDRESS, len(c64.CART_MARKER))
        self.assertEqual(marker, c64.CART_MARKER, "both chips' markers copied to RAM")
        pc = monitor.program_counter()
        self.assertTrue(0x8000 <= pc < 0xA000, f"PC ${pc:04x} lies in the cartridge's ROML")
        counts = []
        for _ in range(3):
            counts.append(struct.unpack("<H", monitor.memory(c64.CART_COUNTER_ADDRESS, 2))[0])
            monitor.resume()
            time.sleep(0.2)
        self.assertEqual(len(set(counts)), 3, f"the cartridge's count goes on: {counts}")
        monitor.close()



class RealVice(ViceDesktop):
    """One round of the title and a key, with the tune and the cartridge."""

    def test_1_plays_the_tune_hidden_and_starts_the_cartridge_full_screen(self):
        self.play_round("1", full_screen=True)

    def test_2_plays_the_tune_hidden_and_starts_the_cartridge_in_a_window(self):
        self.play_round("2", full_screen=False)


# The longest a window of the tune player may be viewable, in milliseconds:
# the launcher withdraws each the moment it sees it mapped (as for a Windows
# tune player under Wine, test_children_linux.FLASH_MS).
FLASH_MS = 50


class OldSettings(RealVice):
    """The user's settings file is an older release's (ConfigVersion 3.6.1):
    vsid -console aborts at once, wanting to show a warning dialog, so the
    launcher starts vsid once more without -console and withdraws its windows
    (its own and the dialog) as they map. The tune is recorded all the same
    and no window of vsid is viewable for more than FLASH_MS."""

    SETTINGS_VERSION = "3.6.1"

    def tune_player(self):
        """The second vsid: started without -console, by the launcher."""
        def second():
            found = []
            for pid in self.running("vsid"):
                try:
                    with open(f"/proc/{pid}/cmdline", "rb") as f:
                        args = f.read().split(b"\0")
                except OSError:
                    continue
                if b"-console" not in args:
                    found.append((pid, args))
            return found
        wait_for(second, 10, "vsid started again without -console")
        [(pid, args)] = second()
        self.assertEqual(args[:-1], [b"vsid", b"-soundvolume", b"60", b"117.sid"])
        return pid

    def check_launcher_lines(self, lines):
        """The first start ends at once: the launcher says so, and that it
        started vsid once more without -console, in one line."""
        self.assertEqual(len(lines), 1, lines)
        self.assertRegex(lines[0], r"^quorbel: the tune player ended by itself: \S*/vsid after 0\.\d\d s "
                                   r"\((signal|exit code) \d+\); started again without -console$")

    def emulator_window(self, emulator):
        """The emulator's own window. VICE warns about the old settings file
        in a dialog beside it too: that one is the user's to read, so it must
        come up as well (the launcher leaves the emulator's windows alone)."""
        def windows(dialog):
            return [w for w, pid, title in self.shown_windows()
                    if pid == emulator and (title == "VICE Error") == dialog]
        wait_for(lambda: windows(False) and windows(True), SETTLE_TIMEOUT_S,
                 "the emulator's window and its dialog")
        own = windows(False)
        self.assertEqual(len(own), 1, f"one window of the emulator besides its dialog: {self.shown_windows()}")
        return own[0]

    def assert_no_window_of(self, player):
        """Every window of a vsid (by its _NET_WM_PID or VICE's titles) was
        viewable for at most FLASH_MS; there was at least one (the second
        start shows its windows, and the watch takes them down)."""
        opened, lengths = {}, []
        for line in self.read_map_log().split("\n"):
            m = re.match(r"(shown|hidden) t=(\S+) win=(\d+) pid=(-?\d+)(?: title=(.*))?$", line)
            if not m:
                continue
            kind, at, window, pid, title = m.group(1), float(m.group(2)), int(m.group(3)), int(m.group(4)), m.group(5)
            if kind == "shown" and (pid == player or "VSID" in title.upper()):
                opened[window] = (at, title)
            elif kind == "hidden" and window in opened:
                shown_at, shown_title = opened.pop(window)
                lengths.append((at - shown_at, shown_title))
        now = time.monotonic() * 1000
        lengths += [(now - at, title) for at, title in opened.values()]  # still viewable
        report(f"the tune player's windows were viewable for "
               f"{[(round(x, 1), title) for x, title in lengths]} ms")
        self.assertTrue(lengths, "the second start's windows came up (and were withdrawn)")
        for length, _ in lengths:
            self.assertLessEqual(length, FLASH_MS, lengths)


def command_line(pid):
    with open(f"/proc/{pid}/cmdline", "rb") as f:
        return [a.decode() for a in f.read().split(b"\0")[:-1]]


class EmulatorKeys(ViceDesktop):
    """The game started in a window by 2, as the emulator got it."""

    EXPECTED_ARGUMENTS = []  # the emulator's whole command line
    EXPECTED_PORT_2 = ""     # port 2's device, as its monitor reads it

    def start_launcher(self):
        return self.desktop.start_launcher(binary=self.binary, cwd=self.play, env=self.env)

    def start_game(self):
        d = self.desktop
        launcher = self.start_launcher()
        d.focus(d.find_window(launcher=launcher))
        self.tune_player()
        d.hold_key("2")
        self.assertEqual(launcher.wait(5.0), 0, launcher.stderr())
        emulator = self.one_running("x64sc", 5)
        self.assertEqual(command_line(emulator), self.EXPECTED_ARGUMENTS)
        window = self.emulator_window(emulator)
        self.check_window_mode(window, full_screen=False)
        monitor = Monitor(self.monitor_port, timeout=SETTLE_TIMEOUT_S)
        self.addCleanup(monitor.close)
        port = monitor.resource("JoyDevice2")
        report(f"JoyDevice2 of the running emulator: {port}")
        self.assertEqual(port, self.EXPECTED_PORT_2)
        monitor.resume()
        monitor.close()
        self.focus_inside(window)
        return emulator, window

    def focus_inside(self, window):
        """The keyboard focus on the emulator's window: GTK puts it on a
        window of its own inside the top-level one (which xprobe activate
        would not count), and openbox gives it to the newest window anyway;
        asked for only when it is elsewhere."""
        d = self.desktop

        def inside():
            done = subprocess.run(["xwininfo", "-tree", "-id", str(window)], env=d.env(),
                                  capture_output=True, text=True, timeout=10)
            ids = {int(i, 16) for i in re.findall(r"^\s+(0x[0-9a-f]+)", done.stdout, re.M)}
            return d.focused_window() in ids | {window}
        if not inside():
            d.xprobe("activate", window, 3000, check=False)
        wait_for(inside, 5, "the focus on the emulator's window")


class TitleKeys(EmulatorKeys):
    """The title's promises in the real emulator, started in a window by 2:
    its data folder has the hotkeys of VICE's older Windows releases, so the
    launcher asks for them; Alt+D turns the game full screen and back, and
    Alt+X ends it (ConfirmOnExit=0: without asking first). With no game
    controller, port 2 keeps the device the settings give it (the keypad,
    VICE's default)."""

    EMULATOR_SETTINGS = "ConfirmOnExit=0\n"
    EXPECTED_ARGUMENTS = ["x64sc", "-hotkeyfile", "gtk3-winvice-legacy.vhk",
                          "-cartcrt", "joltrak16k.crt", "-cartreset"]
    EXPECTED_PORT_2 = "1"

    def test_alt_d_switches_full_screen_and_alt_x_ends_the_game(self):
        self.start_map_log()
        emulator, window = self.start_game()
        self.desktop.hold_key("alt+d")
        self.check_window_mode(window, full_screen=True)
        self.desktop.hold_key("alt+d")
        self.check_window_mode(window, full_screen=False)
        self.desktop.hold_key("alt+x")
        wait_for(lambda: not processes.alive(emulator), 10, "the emulator to end on Alt+X")


class UsersOwnKeys(EmulatorKeys):
    """The user's settings name a hotkey file (VICE's own default, where Alt+X
    is nothing) and port 2's device (none): the launcher adds neither option,
    the emulator runs with the user's choices, and Alt+X leaves it running."""

    EMULATOR_SETTINGS = "ConfirmOnExit=0\nHotkeyFile=\"gtk3-hotkeys.vhk\"\nJoyDevice2=0\n"
    EXPECTED_ARGUMENTS = ["x64sc", "-cartcrt", "joltrak16k.crt", "-cartreset"]
    EXPECTED_PORT_2 = "0"

    def test_the_users_settings_stand(self):
        self.start_map_log()
        emulator, window = self.start_game()
        self.desktop.hold_key("alt+d")  # VICE's default binds Alt+D as well
        self.check_window_mode(window, full_screen=True)
        self.desktop.hold_key("alt+x")
        time.sleep(1.5)
        self.assertTrue(processes.alive(emulator), "Alt+X is nothing in VICE's default hotkeys")
        self.assertTrue(processes.kill_and_reap(emulator), "the emulator would not end")


# The host joysticks the emulator would read (VICE's Linux builds open
# /dev/input/js0 to js7): none on a machine without input devices, as CI's.
HOST_JOYSTICKS = [p for p in glob.glob("/dev/input/js[0-7]") if os.access(p, os.R_OK)]


class PadInPort2(EmulatorKeys):
    """A game controller seen by the launcher as the game starts (SDL's
    virtual pad inside the padded launcher, test_pad.py). Where the emulator
    finds a host joystick, it is told to play with the first one in port 2.
    Where it finds none (told -joydev2 4 all the same, it puts nothing in
    port 2: measured, JoyDevice2 0), it is not told, and port 2 keeps the
    keypad."""

    EXPECTED_ARGUMENTS = (["x64sc", "-hotkeyfile", "gtk3-winvice-legacy.vhk"]
                          + (["-joydev2", "4"] if HOST_JOYSTICKS else [])
                          + ["-cartcrt", "joltrak16k.crt", "-cartreset"])
    EXPECTED_PORT_2 = "4" if HOST_JOYSTICKS else "1"

    def start_launcher(self):
        from test_pad import PadScript
        pad = PadScript(os.path.join(self.desktop.workdir, "pad.script"))
        pad.write("attach")
        env = dict(self.env, QUORBEL_PAD_SCRIPT=pad.path)
        launcher = self.desktop.start_launcher(binary=harness.required_path("QUORBEL_PADDED"),
                                               cwd=self.play, env=env)
        wait_for(lambda: pad.done(), 5, "the pad to be plugged in")
        return launcher

    def test_port_2_as_the_emulator_can_serve_it(self):
        self.start_map_log()
        emulator, _ = self.start_game()
        self.assertTrue(processes.kill_and_reap(emulator), "the emulator would not end")
