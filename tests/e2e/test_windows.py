"""The Windows build end to end: quorbel.exe under 64-bit Wine on private Xvfb
servers, with the Win32 stand-in (tests/standins/standin_windows.cpp) as
vsid.exe and x64.exe in the play folder.

Paths from the environment (tests/e2e/CMakeLists.txt sets them in the cross
build): QUORBEL_WINDOWS_EXE (quorbel.exe), QUORBEL_WINDOWS_STANDIN (the Win32
stand-in), and from a Linux build of the same tree QUORBEL_XPROBE and
QUORBEL_TITLE_REFERENCE (the title as the launcher's own code composes it in
memory: the Windows pixels must equal the Linux ones).

Each test class makes one Wine prefix (about 10 s) and shares it among its
tests; after every test `wineserver -k` ends whatever still runs in it (the
emulator stand-in outlives the launcher by design), and the class removes the
prefix at its end. Wine runs a Windows program in the process that was
started as `wine`, so the launcher's pid is the one Popen returned; the
stand-ins record their Windows process ids, which the watcher mode of the
stand-in opens to read exit codes, and the show state they were given; its
--texts mode reads the texts of a box from inside Wine. `xprobe map-log`
(wine.WindowLog) tells which windows were viewable and for how long.

Desktops at another scale: the prefix's LogPixels sets the desktop's dpi
(wine.Prefix.set_dpi), Xvfb's screen its size; the stand-in's --place mode
reads the window's frame, client area and display from inside Wine.

Measurements (time to the title, idle CPU of the launcher's own process) are
printed, not asserted: speed targets belong in bench/.
"""

import os
import shutil
import struct
import subprocess
import sys
import time
import unittest
import xml.etree.ElementTree as ElementTree

import harness
import processes
import wine
from harness import HarnessError
from test_pad import PadScript
from test_play import wait_for
from wine import windows_path
from test_displays import CHANNEL_BITS, Quantised
from test_scale import ScaledChecks, shrink
from test_title import HEIGHT, TITLE_BYTES, WIDTH, References, strip_positions

TUNE_PLAYER = '"vsid.exe" -soundvolume 60 117.sid'
EMULATOR = {
    "1": '"x64.exe" -cartcrt joltrak16k.crt -fullscreen -cartreset',
    "2": '"x64.exe" -cartcrt joltrak16k.crt -cartreset',
}
TERMINATED = "exit=4294967295"  # TerminateProcess(handle, (UINT)-1)
ERROR_CAPTION = "Error"
# The box's text when x64.exe is missing, Wine's system message for the error
# of CreateProcessA (ERROR_FILE_NOT_FOUND) inside.
GAME_NOT_STARTED = "The game could not be started: x64.exe: File not found."


class WineTest(harness.DesktopTest):
    """A Desktop per test, a Wine prefix per class."""

    @classmethod
    def setUpClass(cls):
        for tool in ("wine", "wineserver"):
            if not shutil.which(tool):
                raise HarnessError(f"{tool} is not installed")
        cls.exe = harness.required_path("QUORBEL_WINDOWS_EXE")
        cls.standin = harness.required_path("QUORBEL_WINDOWS_STANDIN")
        cls.wine = wine.Prefix()
        try:
            cls.wine.create()
        except BaseException:
            cls.wine.kill()
            cls.wine.remove()
            raise

    @classmethod
    def tearDownClass(cls):
        left = cls.wine.kill()
        cls.wine.remove()
        if not left:
            raise HarnessError("Wine processes of the test prefix survived wineserver -k")

    def setUp(self):
        super().setUp()
        self.watchers = []
        # Cleanups run last-in first-out: Wine's processes end while the
        # X server they draw on is still there, then the Desktop goes.
        self.addCleanup(self.end_wine)

    def end_wine(self):
        self.assertTrue(self.wine.kill(), "Wine processes survived wineserver -k")
        for watcher in self.watchers:
            watcher.wait(5)

    # ---- starting things ----------------------------------------------------

    def play_folder(self, name):
        """A new play folder with quorbel.exe, the stand-ins and a stand-in
        cartridge."""
        folder = self.desktop.folder(name)
        shutil.copy(self.exe, os.path.join(folder, "quorbel.exe"))
        for child in ("vsid.exe", "x64.exe", "watcher.exe"):
            shutil.copy(self.standin, os.path.join(folder, child))
        self.desktop.install_cartridge(folder)
        return folder

    def start(self, folder, display=True, cwd=None, env=None):
        """`wine quorbel.exe` in the folder (or `wine <folder>/quorbel.exe`
        in cwd), with the environment's overrides `env`; a harness Launcher."""
        env = self.wine.env(self.desktop.env(env))
        if not display:
            env.pop("DISPLAY", None)
        index = len(self.desktop._launchers)
        out = os.path.join(self.desktop.logs, f"wine{index}.stdout")
        err = os.path.join(self.desktop.logs, f"wine{index}.stderr")
        with open(out, "wb") as o, open(err, "wb") as e:
            program = os.path.join(folder, "quorbel.exe") if cwd else "quorbel.exe"
            proc = subprocess.Popen(["wine", program], cwd=cwd or folder, env=env,
                                    stdin=subprocess.DEVNULL, stdout=o, stderr=e,
                                    start_new_session=True)
        launcher = harness.Launcher(proc, out, err)
        self.desktop._launchers.append(launcher)
        return launcher

    def wait_record(self, folder, name, timeout=20.0):
        path = os.path.join(folder, name + ".record")
        deadline = time.monotonic() + timeout
        while not os.path.exists(path):
            if time.monotonic() > deadline:
                raise HarnessError(f"{name} left no record within {timeout} s")
            time.sleep(0.02)
        return harness.read_record(path)

    def watch(self, folder, record, milliseconds):
        """Starts the watcher on the stand-in of the record and waits until it
        holds the process; the path its result will be written to."""
        out = os.path.join(folder, f"watch-{record['pid']}-{time.monotonic_ns()}.txt")
        watcher = subprocess.Popen(["wine", "watcher.exe", "--watch", record["pid"], str(milliseconds),
                                    windows_path(out)], cwd=folder, env=self.wine.env(self.desktop.env()),
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, start_new_session=True)
        self.watchers.append(watcher)
        deadline = time.monotonic() + 20
        while not (os.path.exists(out + ".ready") or os.path.exists(out)):
            if time.monotonic() > deadline:
                raise HarnessError("the watcher did not open the process")
            time.sleep(0.02)
        return out

    def box_texts(self, folder, title):
        """The texts of the child windows (message, button) of the top-level
        window titled `title`, as the stand-in's --texts mode reads them
        from inside Wine; None when there is no such window."""
        lines = self.watcher_reading(folder, "--texts", title)
        if lines is None:
            return None
        return [line[len("text="):] for line in lines]

    def watcher_reading(self, folder, mode, title):
        """The lines that the stand-in's `mode` (--texts, --place) writes about
        the top-level window titled `title`, read from inside Wine; None when
        there is no such window."""
        out = os.path.join(folder, f"{mode[2:]}-{time.monotonic_ns()}.txt")
        done = subprocess.run(["wine", "watcher.exe", mode, title, windows_path(out)], cwd=folder,
                              env=self.wine.env(self.desktop.env()), stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        if done.returncode != 0 or not os.path.exists(out):
            raise HarnessError(f"the stand-in's {mode} could not read the window ({done.returncode})")
        with open(out) as f:
            lines = f.read().splitlines()
        return None if lines == ["none"] else lines

    def window_log(self):
        """Every top-level window's viewable stretches from now on."""
        log = wine.WindowLog(self.desktop).start()
        self.addCleanup(log.stop)
        return log

    def watched(self, out, timeout=30.0):
        deadline = time.monotonic() + timeout
        while not os.path.exists(out):
            if time.monotonic() > deadline:
                raise HarnessError("the watcher wrote no result")
            time.sleep(0.02)
        with open(out) as f:
            return f.read().strip()

    def place(self, folder, title=harness.TITLE):
        """The stand-in's --place reading of the top-level window titled
        `title`: window, client, monitor and work as (left, top, right,
        bottom), dpi as an int; None when there is no such window."""
        lines = self.watcher_reading(folder, "--place", title)
        if lines is None:
            return None
        place = {}
        for line in lines:
            key, value = line.split("=", 1)
            numbers = tuple(map(int, value.split()))
            place[key] = numbers[0] if key == "dpi" else numbers
        return place

    def window(self, launcher):
        """The launcher's window, with the keyboard focus (without a window
        manager Wine takes keys only after an explicit focus)."""
        window = self.desktop.find_window(timeout=20.0, launcher=launcher)
        self.desktop._xdotool("windowfocus", "--sync", str(window))
        return window

    def started(self, name):
        """The play folder, the launcher, its window and the tune player's record."""
        folder = self.play_folder(name)
        launcher = self.start(folder)
        window = self.window(launcher)
        player = self.wait_record(folder, "vsid")
        self.assertEqual(player["cmdline"], TUNE_PLAYER)
        self.assertEqual(player["cwd"], windows_path(folder))
        return folder, launcher, window, player


class Play(WineTest):
    """1 and 2: the tune player stopped, the emulator started with exactly its
    command line in the launcher's folder, running on after the launcher."""

    def test_keys_start_the_emulator(self):
        for key, command_line in EMULATOR.items():
            with self.subTest(key=key):
                folder, launcher, window, player = self.started(f"key{key}")
                stopped = self.watch(folder, player, 30000)
                self.desktop.hold_key(key)
                self.assertEqual(launcher.wait(20), 0)
                self.assertEqual(self.watched(stopped), TERMINATED)
                emulator = self.wait_record(folder, "x64")
                self.assertEqual(emulator["cmdline"], command_line)
                self.assertEqual(emulator["cwd"], windows_path(folder))
                self.assertNotEqual(emulator["pid"], player["pid"])
                # The launcher has ended; the emulator has not.
                self.assertEqual(self.watched(self.watch(folder, emulator, 1500)), "running")
                self.assertTrue(self.wine.kill())


class Hidden(WineTest):
    """The tune player is started with the hidden show state and no window of
    it is ever viewable; the emulator is started as Windows starts a program
    by default, and its window is; no "Error" box when the game starts."""

    def test_the_tune_player_starts_hidden_and_the_emulator_shows(self):
        log = self.window_log()
        folder, launcher, window, player = self.started("hidden")
        self.assertEqual(player["show"], "0", "SW_HIDE")
        self.assertNotEqual(player["window"], "none", "the stand-in made no window")
        [player_process] = self.wine.running("vsid.exe")
        time.sleep(1.5)  # time enough for a window of the tune player to come up
        self.assertTrue(launcher.running(), launcher.stderr())

        self.desktop.hold_key("2")
        self.assertEqual(launcher.wait(20), 0)
        emulator = self.wait_record(folder, "x64")
        self.assertNotEqual(emulator["show"], "0")
        self.assertNotEqual(emulator["window"], "none", "the stand-in made no window")
        [emulator_process] = self.wine.running("x64.exe")
        self.assertIsNotNone(log.wait_shown(emulator_process, 15.0), "the emulator's window never came up")
        log.stop()

        stretches = log.stretches()
        self.assertEqual(log.of(player_process), [], stretches)
        self.assertEqual([s for s in stretches if s.title == "vsid.exe"], [], stretches)
        self.assertEqual([s for s in stretches if s.title == ERROR_CAPTION], [], "an error box on the way")
        [shown] = log.of(emulator_process)
        self.assertEqual((shown.title, shown.until), ("x64.exe", None))


class GameMissing(WineTest):
    """No x64.exe: 1 and 2 stop the tune player, then an "Error" box says
    why the game did not start; dismissed, it ends the launcher with 0."""

    def test_an_error_box_says_why_and_return_ends_with_0(self):
        for key in ("1", "2"):
            with self.subTest(key=key):
                folder, launcher, window, player = self.started(f"missing{key}")
                os.unlink(os.path.join(folder, "x64.exe"))
                stopped = self.watch(folder, player, 30000)
                self.desktop.hold_key(key)
                box = self.desktop.find_window(ERROR_CAPTION, timeout=20.0, launcher=launcher)
                # Wine ends a terminated program with SIGKILL before
                # TerminateProcess returns: the tune player is gone already.
                self.assertEqual(self.wine.running("vsid.exe"), [], "the box came before the tune stopped")
                self.assertEqual(self.watched(stopped), TERMINATED)
                self.assertTrue(launcher.running(), "the launcher ended with the box up")
                self.assertEqual(self.box_texts(folder, ERROR_CAPTION), [GAME_NOT_STARTED, "OK"])

                self.desktop._xdotool("windowfocus", "--sync", str(box))
                self.desktop.hold_key("Return")
                self.assertEqual(launcher.wait(20), 0)
                self.assertTrue(processes.wait_until(lambda: self.desktop.windows_titled(ERROR_CAPTION) == [], 3.0),
                                self.desktop.windows_titled(ERROR_CAPTION))
                self.assertFalse(os.path.exists(os.path.join(folder, "x64.record")))
                self.assertTrue(self.wine.kill())


class CartridgeMissing(WineTest):
    """No joltrak16k.crt in the current directory: 1 and 2 stop the tune
    player and say so in an "Error" box instead of starting the emulator."""

    def test_the_box_names_the_cartridge_and_no_emulator_starts(self):
        for key in ("1", "2"):
            with self.subTest(key=key):
                folder, launcher, window, player = self.started(f"nocart{key}")
                os.unlink(os.path.join(folder, harness.CARTRIDGE))
                stopped = self.watch(folder, player, 30000)
                self.desktop.hold_key(key)
                box = self.desktop.find_window(ERROR_CAPTION, timeout=20.0, launcher=launcher)
                self.assertEqual(self.watched(stopped), TERMINATED)
                self.assertTrue(launcher.running(), "the launcher ended with the box up")
                self.assertEqual(self.box_texts(folder, ERROR_CAPTION),
                                 [f"The game could not be started: joltrak16k.crt not found in "
                                  f"{windows_path(folder)}.", "OK"])
                self.desktop._xdotool("windowfocus", "--sync", str(box))
                self.desktop.hold_key("Return")
                self.assertEqual(launcher.wait(20), 0)
                self.assertFalse(os.path.exists(os.path.join(folder, "x64.record")))
                self.assertEqual(self.wine.running("x64.exe"), [])
                self.assertTrue(self.wine.kill())


class StartedElsewhere(WineTest):
    """`wine <game folder>/quorbel.exe` started in another, empty folder: the
    launcher moves into its own folder, which holds the cartridge, so both
    children run there, as after a double click."""

    def test_the_children_run_in_the_game_folder(self):
        folder = self.play_folder("game folder")
        elsewhere = self.desktop.folder("elsewhere")
        launcher = self.start(folder, cwd=elsewhere)
        self.window(launcher)
        player = self.wait_record(folder, "vsid")
        self.assertEqual(player["cmdline"], TUNE_PLAYER)
        self.assertEqual(player["cwd"], windows_path(folder))
        self.desktop.hold_key("2")
        self.assertEqual(launcher.wait(20), 0)
        emulator = self.wait_record(folder, "x64")
        self.assertEqual(emulator["cmdline"], EMULATOR["2"])
        self.assertEqual(emulator["cwd"], windows_path(folder))
        self.assertEqual(os.listdir(elsewhere), [])


class PadTest(WineTest):
    """Game controllers: the padded launcher (quorbel_padded.exe, the real
    launcher with SDL's virtual pad beside it, see padded_launcher.cpp) in
    place of quorbel.exe."""

    def started_with_pad(self, name, *plugged):
        """The play folder with the padded launcher, started with the pad
        script's lines `plugged` carried out first; (folder, launcher, pad)."""
        folder = self.play_folder(name)
        shutil.copy(harness.required_path("QUORBEL_WINDOWS_PADDED"), os.path.join(folder, "quorbel.exe"))
        pad = PadScript(os.path.join(folder, "pad.script"))
        pad.write(*plugged)
        launcher = self.start(folder, env={"QUORBEL_PAD_SCRIPT": windows_path(pad.path)})
        self.window(launcher)
        wait_for(lambda: len(pad.done()) >= pad.sent, 20.0, "the plugged pad")
        self.wait_record(folder, "vsid")
        return folder, launcher, pad

    def assert_game(self, folder, launcher, command_line):
        self.assertEqual(launcher.wait(20), 0)
        self.assertEqual(self.wait_record(folder, "x64")["cmdline"], command_line)


class Pads(PadTest):
    """A or Start released starts the game full screen, X released in a
    window, B held ends the launcher; a pad held at the start acts once
    released, and one plugged in during the run works."""

    def test_each_button(self):
        for button, command_line in (("a", EMULATOR["1"]), ("start", EMULATOR["1"]), ("x", EMULATOR["2"]),
                                     ("b", None)):
            with self.subTest(button=button):
                folder, launcher, pad = self.started_with_pad(f"button-{button}", "attach")
                if command_line:
                    pad.hold(button)
                    self.assert_game(folder, launcher, command_line)
                else:
                    pad.send("press b")
                    self.assertEqual(launcher.wait(20), 0)
                    self.assertFalse(os.path.exists(os.path.join(folder, "x64.record")))
                self.assertTrue(self.wine.kill())

    def test_held_at_the_start_and_plugged_in_during_the_run(self):
        folder, launcher, pad = self.started_with_pad("held", "attach", "press a")
        time.sleep(1.0)
        self.assertTrue(launcher.running(), "A held since the start does nothing yet")
        pad.send("release a")
        self.assert_game(folder, launcher, EMULATOR["1"])
        self.assertTrue(self.wine.kill())

        folder, launcher, pad = self.started_with_pad("plugged")
        pad.send("attach")
        time.sleep(0.5)
        pad.hold("x")
        self.assert_game(folder, launcher, EMULATOR["2"])


class PadFocus(PadTest):
    """Under openbox: Wine hands its window the focus back only through the
    window manager's activation."""

    WINDOW_MANAGER = True

    def test_nothing_without_the_focus(self):
        folder, launcher, pad = self.started_with_pad("focus", "attach")
        window = self.desktop.find_window(launcher=launcher)
        self.desktop.start_client("xmessage", "-title", "other", "-geometry", "+0+0", "elsewhere")
        other = self.desktop.find_window("other")
        self.desktop.focus(other)
        time.sleep(0.5)
        pad.hold("a")
        pad.hold("b", 0.5)
        time.sleep(1.0)
        self.assertTrue(launcher.running(), "nothing acts without the focus")
        self.assertFalse(os.path.exists(os.path.join(folder, "x64.record")))
        self.desktop.focus(window)
        time.sleep(0.5)
        pad.hold("x")
        self.assert_game(folder, launcher, EMULATOR["2"])


class Ends(WineTest):
    """Every other way out: the tune player stopped with the code of a forced
    end, no emulator, exit code 0; and the start-up error without a screen."""

    def test_every_way_out_stops_the_tune_player(self):
        ways = {
            "escape": lambda window: self.desktop.hold_key("Escape"),
            "close request": lambda window: self.desktop.close_request(window),
            "alt+F4": lambda window: self.desktop.hold_key("alt+F4"),
        }
        for index, (way, act) in enumerate(ways.items()):
            with self.subTest(way=way):
                folder, launcher, window, player = self.started(f"way{index}")
                stopped = self.watch(folder, player, 30000)
                act(window)
                self.assertEqual(launcher.wait(20), 0)
                self.assertEqual(self.watched(stopped), TERMINATED)
                time.sleep(0.5)
                self.assertFalse(os.path.exists(os.path.join(folder, "x64.record")))
                self.assertTrue(self.wine.kill())

    def test_no_screen_ends_before_anything_starts(self):
        folder = self.play_folder("noscreen")
        launcher = self.start(folder, display=False)
        self.assertEqual(launcher.wait(30), 0)
        self.assertFalse(os.path.exists(os.path.join(folder, "vsid.record")),
                         "the tune player started although no screen could be made")
        self.assertEqual(self.desktop.windows_titled(), [])


class Title(WineTest):
    """The title rows equal to the Linux build's in-memory composition, the
    ticker moving over the same strips; time to the title and idle CPU."""

    def test_title_and_ticker(self):
        refs = References.load()
        folder = self.play_folder("title")
        began = time.monotonic()
        launcher = self.start(folder)
        window = self.desktop.find_window(timeout=20.0, launcher=launcher)
        deadline = time.monotonic() + 20
        while True:
            picture = self.desktop.capture(window)
            if refs.title_rows_match(picture):
                shown = time.monotonic() - began
                break
            if time.monotonic() > deadline:
                differing = sum(1 for a, b in zip(picture.rgb[:TITLE_BYTES], refs.title.rgb[:TITLE_BYTES])
                                if a != b)
                self.fail(f"rows 0-459 never equal the reference: {differing} channel values differ")
            time.sleep(0.02)
        self.assertEqual((picture.width, picture.height), (WIDTH, HEIGHT))

        # The ticker: two looks at the band, each one strip of the scroll text,
        # the later one further on.
        first = strip_positions(refs, self.desktop.capture(window))
        time.sleep(0.5)
        second = strip_positions(refs, self.desktop.capture(window))
        self.assertTrue(first and second, "the band is not a strip of the scroll text")
        self.assertNotEqual(first, second, "the ticker does not move")

        # Idle: the launcher's own process (Wine's services poll on their own).
        ticks = launcher.cpu_ticks()
        time.sleep(3.0)
        used = (launcher.cpu_ticks() - ticks) / os.sysconf("SC_CLK_TCK") / 3.0
        sys.stderr.write(f"[windows] title shown {shown:.2f} s after the start; "
                         f"quorbel.exe CPU {used * 100:.1f} % of a core over 3 s\n")

        self.desktop.close_request(window)
        self.assertEqual(launcher.wait(20), 0)


SCREEN_4K = "3840x2160x24"


def size(rect):
    left, top, right, bottom = rect
    return right - left, bottom - top


class Scaled(ScaledChecks, WineTest):
    """quorbel.exe on desktops of 96 to 288 dpi: the client area at the
    whole-number part of dpi / 96, lowered until the window with its frame
    fits the display's work area, pixel for pixel on the screen (Windows'
    client area is the X window); the frame centred on the display; every
    pixel of the picture a block of one colour, the blocks exactly the Linux
    build's title and a ticker strip; the ticker moving; 2 starting the game."""

    # name, screen, dpi, scale
    CASES = [
        ("96 dpi on 3840 x 2160", SCREEN_4K, 96, 1),
        ("144 dpi on 3840 x 2160", SCREEN_4K, 144, 1),
        ("192 dpi on 3840 x 2160", SCREEN_4K, 192, 2),
        ("288 dpi on 3840 x 2160", SCREEN_4K, 288, 3),
        ("192 dpi on 1024 x 768", "1024x768x24", 192, 1),
    ]

    def test_desktop_scales(self):
        refs = References.load()
        view = Quantised(refs, CHANNEL_BITS[24])
        for index, (name, screen, dpi, scale) in enumerate(self.CASES):
            with self.subTest(name):
                self.check(refs, view, f"scale{index}", name, screen, dpi, scale)

    def check(self, refs, view, folder_name, name, screen, dpi, scale):
        self.wine.set_dpi(dpi)
        # A desktop of the case's screen size; Wine's processes end before it.
        self.desktop = harness.Desktop(screen=screen)
        self.addCleanup(self.desktop.stop)
        self.desktop.start()
        self.addCleanup(self.wine.kill)
        folder = self.play_folder(folder_name)
        launcher = self.start(folder)
        window = self.window(launcher)

        # The first pictures: the window shows before the title is drawn.
        deadline = time.monotonic() + 20
        while True:
            try:
                self.assertShowsTitle(self.desktop, window, view, scale, f"{name}, the first title")
                break
            except AssertionError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.1)

        g = self.desktop.settled_geometry(window)
        self.assertEqual((g["client_w"], g["client_h"]), (WIDTH * scale, HEIGHT * scale), g)
        place = self.place(folder)
        self.assertIsNotNone(place, f"{name}: the stand-in found no window titled {harness.TITLE!r}")
        self.assertEqual(place["dpi"], dpi, f"{name}: the window's dpi is not the desktop's: {place}")
        client = (g["client_x"], g["client_y"], g["client_x"] + g["client_w"], g["client_y"] + g["client_h"])
        self.assertEqual(place["client"], client, f"{name}: Windows' client area is not the X window's")
        outer, monitor = place["window"], place["monitor"]
        frame = (client[0] - outer[0], client[1] - outer[1], outer[2] - client[2], outer[3] - client[3])
        self.assertTrue(all(side > 0 for side in frame), f"{name}: no frame around the client area: {place}")
        (outer_w, outer_h), (screen_w, screen_h) = size(outer), size(monitor)
        centred = (monitor[0] + (screen_w - min(outer_w, screen_w)) // 2,
                   monitor[1] + (screen_h - min(outer_h, screen_h)) // 2)
        self.assertEqual(outer[:2], centred, f"{name}: the frame is not centred: {place}")
        sys.stderr.write(f"\n[windows] {name}: client area {g['client_w']} x {g['client_h']} at "
                         f"({g['client_x']}, {g['client_y']}), frame {outer} (left, top, right, bottom)\n")
        if scale > 1:
            work_w, work_h = size(place["work"])
            self.assertLessEqual(outer_w, work_w, place)
            self.assertLessEqual(outer_h, work_h, place)

        # The ticker moves over the strips, in blocks.
        seen = []
        for n in range(2):
            positions = self.assertShowsTitle(self.desktop, window, view, scale, f"{name}, picture {n}")
            self.assertTrue(positions, f"{name}, picture {n}: the band shows the title's own rows")
            seen.append(positions)
            time.sleep(0.5)
        moved = (min(seen[0]) - min(seen[1])) % refs.cycle
        self.assertGreater(moved, 20, f"{name}: the text moved {moved} px in 0.5 s ({seen})")

        self.wait_record(folder, "vsid")
        self.desktop.hold_key("2")
        self.assertEqual(launcher.wait(20), 0)
        self.assertEqual(self.wait_record(folder, "x64")["cmdline"], EMULATOR["2"])
        self.assertTrue(self.wine.kill())
        self.desktop.stop()


def pe_resources(path, kind):
    """{name id: bytes} of the resources of type `kind` in a PE file (the
    first language of each), read through the resource directory of its
    .rsrc data."""
    with open(path, "rb") as f:
        data = f.read()
    (pe,) = struct.unpack_from("<I", data, 0x3C)
    if data[pe:pe + 4] != b"PE\0\0":
        raise AssertionError(f"{path} is no PE file")
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    resource_rva, _ = struct.unpack_from("<II", data, directories + 2 * 8)
    table = []
    for i in range(sections):
        header = optional + optional_size + 40 * i
        virtual_size, virtual_address, raw_size, raw_pointer = struct.unpack_from("<IIII", data, header + 8)
        table.append((virtual_address, max(virtual_size, raw_size), raw_pointer))

    def offset(rva):
        for address, length, pointer in table:
            if address <= rva < address + length:
                return pointer + rva - address
        raise AssertionError(f"RVA {rva:#x} is in no section of {path}")

    base = offset(resource_rva)

    def entries(directory):
        named, numbered = struct.unpack_from("<HH", data, base + directory + 12)
        for i in range(named + numbered):
            name, target = struct.unpack_from("<II", data, base + directory + 16 + 8 * i)
            yield name, target

    found = {}
    for type_id, types in entries(0):
        if type_id != kind or not types & 0x80000000:
            continue
        for name_id, names in entries(types & 0x7FFFFFFF):
            languages = names
            while languages & 0x80000000:
                languages = next(entries(languages & 0x7FFFFFFF))[1]
            rva, length = struct.unpack_from("<II", data, base + languages)
            found[name_id] = data[offset(rva):offset(rva) + length]
    return found


RT_MANIFEST = 24
CREATEPROCESS_MANIFEST = 1  # the manifest Windows reads when it starts an .exe
SETTINGS_2005 = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
SETTINGS_2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"


class Manifest(unittest.TestCase):
    """The manifest inside quorbel.exe: aware of the scale of each display
    (per-monitor v2, else per-monitor), and on Windows before 10 "true/pm",
    so that Windows never stretches the window; still run as the invoker."""

    def test_declares_dpi_awareness(self):
        manifests = pe_resources(harness.required_path("QUORBEL_WINDOWS_EXE"), RT_MANIFEST)
        self.assertIn(CREATEPROCESS_MANIFEST, manifests, f"no manifest resource 1: {sorted(manifests)}")
        root = ElementTree.fromstring(manifests[CREATEPROCESS_MANIFEST])
        awareness = [e.text.strip() for e in root.iter(SETTINGS_2016 + "dpiAwareness")]
        self.assertEqual(len(awareness), 1, awareness)
        self.assertEqual([v.strip().lower() for v in awareness[0].split(",")], ["permonitorv2", "permonitor"])
        aware = [e.text.strip() for e in root.iter(SETTINGS_2005 + "dpiAware")]
        self.assertEqual([v.lower() for v in aware], ["true/pm"])
        levels = [e.get("level") for e in root.iter("{urn:schemas-microsoft-com:asm.v3}requestedExecutionLevel")]
        self.assertEqual(levels, ["asInvoker"])


if __name__ == "__main__":
    unittest.main()
