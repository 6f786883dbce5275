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

Measurements (time to the title, idle CPU of the launcher's own process) are
printed, not asserted: speed targets belong in bench/.
"""

import os
import shutil
import subprocess
import sys
import time
import unittest

import harness
import processes
import wine
from harness import HarnessError
from wine import windows_path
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

    def start(self, folder, display=True, cwd=None):
        """`wine quorbel.exe` in the folder (or `wine <folder>/quorbel.exe`
        in cwd); a harness Launcher."""
        env = self.wine.env(self.desktop.env())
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
        out = os.path.join(folder, f"texts-{time.monotonic_ns()}.txt")
        done = subprocess.run(["wine", "watcher.exe", "--texts", title, windows_path(out)], cwd=folder,
                              env=self.wine.env(self.desktop.env()), stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        if done.returncode != 0 or not os.path.exists(out):
            raise HarnessError(f"the stand-in could not read the window ({done.returncode})")
        with open(out) as f:
            lines = f.read().splitlines()
        if lines == ["none"]:
            return None
        return [line[len("text="):] for line in lines]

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


if __name__ == "__main__":
    unittest.main()
