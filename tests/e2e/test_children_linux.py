"""The children as Linux users have them: the tune player and the emulator
installed the Linux way (vsid and x64sc or x64 on PATH, no .exe anywhere),
Windows programs beside the launcher that run through Wine, the order of the
candidate names, and the one line on stderr when a program cannot be started.
After each test nothing of it runs on: no tune player, no Wine process of the
test's prefix, and no emulator but the one the test started (then killed).

Each launch runs from its play folder, which holds the launcher itself (a
copy: it finds its folder through /proc/self/exe), 117.sid and
joltrak16k.crt, as a user's game folder does. PATH is the test's own bin
folder alone (plus Wine's folder for the Wine tests), so that a real vsid or
x64sc installed on the machine never runs."""

import os
import re
import shutil
import signal
import sys
import time
import unittest

import harness
import processes
import wine
from harness import DesktopTest, read_record

PLAYER_ARGS = ["-soundvolume", "60", "117.sid"]
FULL_SCREEN_ARGS = ["-cartcrt", "joltrak16k.crt", "-fullscreen", "-cartreset"]
WINDOWED_ARGS = ["-cartcrt", "joltrak16k.crt", "-cartreset"]
# The Linux builds' own words: the tune player on the console (no window),
# full screen as the emulator's Linux build knows it.
LINUX_PLAYER_ARGS = ["-console"] + PLAYER_ARGS
LINUX_FULL_SCREEN_ARGS = ["-cartcrt", "joltrak16k.crt", "-VICIIfull", "-cartreset"]
# The title of a window of another program, beside the Wine children.
BYSTANDER = "quorbel-bystander"
# The longest a window of a Windows tune player run through wine may be
# viewable, in milliseconds. The launcher withdraws it when it sees it mapped:
# over 13 runs each on a busy two-core machine, map-log saw it viewable for
# 0.1 to 7.5 ms (median 0.2) without a window manager and 0.1 to 9.1 ms
# (median 0.7) under openbox. A withdrawal that waited for a poll or a timer
# instead of the map event would pass this bound only by luck.
FLASH_MS = 50


def wait_for(condition, timeout, what):
    if not processes.wait_until(condition, timeout):
        raise AssertionError(f"timed out after {timeout} s waiting for {what}")


class GameFolder(DesktopTest):
    """A play folder laid out as a user's game folder, a bin folder for PATH."""

    def setUp(self):
        # Whatever a launcher leaves behind (the emulator, a killed tune
        # player, Wine's own processes) is handed to this process, which
        # reaps it: nothing waits for an init that may not reap.
        processes.become_subreaper()
        self.addCleanup(self.reap_orphans)  # after every other clean-up: the desktop's stop too
        super().setUp()
        d = self.desktop
        self.play = os.path.realpath(d.play)
        self.bin = os.path.realpath(d.folder("bin"))
        self.binary = d.install_launcher(self.play)
        for name in ("117.sid", "joltrak16k.crt"):
            with open(os.path.join(self.play, name), "wb"):
                pass

    def start(self, env=None):
        """Starts the copy in the play folder with PATH the bin folder; waits
        for its window, which then has the focus."""
        overrides = {"PATH": self.bin}
        overrides.update(env or {})
        launcher = self.desktop.start_launcher(binary=self.binary, cwd=self.play, env=overrides)
        window = self.desktop.find_window(launcher=launcher)
        self.desktop.focus(window)
        time.sleep(0.3)  # well inside the main loop
        return launcher, window

    def record(self, name, timeout=5.0):
        path = os.path.join(self.play, name + ".record")
        wait_for(lambda: os.path.exists(path), timeout, path)
        return read_record(path)

    def records(self):
        return sorted(self.desktop.records(self.play))

    def press_and_end(self, launcher, key):
        """Presses the key; the launcher ends with 0 at once (a box would
        hold it until dismissed)."""
        self.desktop.hold_key(key)
        self.assertEqual(launcher.wait(3.0), 0, launcher.stderr())

    def line(self, description, names):
        return (f"quorbel: cannot start {description}: {', '.join(names)} not found beside "
                f"{self.play}/quorbel, in {self.play} or on PATH\n")

    def reap_orphans(self):
        """Reaps the zombies handed to this process, except the programs whose
        Popen objects wait for them (launchers, X server, window manager)."""
        held = {launcher.pid for launcher in self.desktop._launchers}
        held |= {p.pid for p in (self.desktop._xvfb, self.desktop._openbox) if p}
        for pid, state, _ in processes.children_of(os.getpid()):
            if state == "Z" and pid not in held:
                try:
                    os.waitpid(pid, os.WNOHANG)
                except ChildProcessError:
                    pass

    def root_watched(self):
        """Whether any client follows the making of top-level windows (with
        no window manager: only the launcher's watch on the tune player's
        windows)."""
        return "substructure=1" in self.desktop.xprobe("root-watched")

    def assert_only_running(self, emulator_pids):
        """Of the programs in the work folder only these emulators run; they
        are then killed and reaped."""
        time.sleep(0.2)
        living = processes.living_programs(self.desktop.workdir)
        self.assertEqual(sorted(living), sorted(emulator_pids), living)
        for pid in emulator_pids:
            self.assertTrue(processes.kill_and_reap(pid), f"emulator {pid} would not go")


class NativeNames(GameFolder):
    """No .exe anywhere: the Linux names on PATH, with the native stand-in."""

    def on_path(self, *names):
        for name in names:
            self.desktop.install_standin(name, self.bin)

    def test_vsid_and_x64sc_on_path_play_the_tune_and_2_starts_the_windowed_game(self):
        self.on_path("vsid", "x64sc")
        launcher, _ = self.start()
        player = self.record("vsid")
        self.assertEqual(player["arg"], ["vsid"] + LINUX_PLAYER_ARGS)
        self.assertEqual(player["cwd"], self.play)
        for stream in ("stdin", "stdout", "stderr"):
            self.assertEqual(player[stream], "/dev/null", stream)
        self.assertEqual(player["sid"], player["pid"], "a session of its own")
        self.assertEqual(player["ppid"], str(launcher.pid))
        # On the console it shows no window: the launcher watches none.
        self.assertFalse(self.root_watched(), "a window watch for a player on the console")

        self.press_and_end(launcher, "2")
        self.assertEqual(launcher.stderr(), "")
        emulator = self.record("x64sc")
        self.assertEqual(emulator["arg"], ["x64sc"] + WINDOWED_ARGS)
        self.assertEqual(emulator["cwd"], self.play)
        wait_for(lambda: not processes.alive(int(player["pid"])), 2.0, "the tune player to end")
        self.assertEqual(self.records(), ["vsid", "x64sc"])
        self.assert_only_running([int(emulator["pid"])])

    def test_the_emulator_gets_the_titles_keys_from_its_data_folder_unless_its_user_chose_others(self):
        """x64 installed in a folder of its own and linked onto PATH: its
        data folder lies beside the folder of its real file and has the
        hotkeys of VICE's older Windows releases, so 2 starts it with them,
        unless the section of the user's settings file that x64 reads names
        a hotkey file of its own. A settings file that cannot be read says
        nothing. No game controller is at hand: port 2 is left alone."""
        vice = self.desktop.folder("vice")
        os.makedirs(os.path.join(vice, "bin"))
        self.desktop.install_standin("x64", os.path.join(vice, "bin"))
        os.symlink(os.path.join(vice, "bin", "x64"), os.path.join(self.bin, "x64"))
        data = os.path.join(vice, "share", "vice", "C64")
        os.makedirs(data)
        open(os.path.join(data, "gtk3-winvice-legacy.vhk"), "w").close()
        config = self.desktop.folder("config")
        settings = os.path.join(config, "vice", "vicerc")
        os.makedirs(os.path.dirname(settings))
        hotkeys = ["-hotkeyfile", "gtk3-winvice-legacy.vhk"]
        cases = [
            ("no settings file", None, hotkeys),
            ("another emulator's section", '[C64SC]\nHotkeyFile="mine.vhk"\nJoyDevice2=4\n', hotkeys),
            ("its own section", '[Version]\nConfigVersion=3.7.1\n[C64]\nHotkeyFile="mine.vhk"\n', []),
            ("a settings file that cannot be read", "a folder", hotkeys),
        ]
        for what, text, added in cases:
            with self.subTest(what):
                if os.path.isdir(settings):
                    os.rmdir(settings)
                elif os.path.exists(settings):
                    os.unlink(settings)
                if text == "a folder":
                    os.makedirs(settings)
                elif text is not None:
                    with open(settings, "w") as f:
                        f.write(text)
                launcher, _ = self.start(env={"XDG_CONFIG_HOME": config})
                self.press_and_end(launcher, "2")
                emulator = self.record("x64")
                os.unlink(os.path.join(self.play, "x64.record"))
                self.assertEqual(emulator["arg"], ["x64"] + added + WINDOWED_ARGS)
                self.assert_only_running([int(emulator["pid"])])

    def test_a_tune_player_that_ends_at_once_every_time_is_started_twice_and_the_launcher_runs_on(self):
        """vsid ends at once on every start: the launcher starts it once
        more without -console, then leaves it, says so in one line, and
        ends with 0 on each of its ways out."""
        starts = os.path.join(self.desktop.logs, "starts")
        with open(os.path.join(self.bin, "vsid"), "w") as f:
            f.write(f"#!/bin/sh\necho \"$*\" >> '{starts}'\nexit 5\n")
        os.chmod(os.path.join(self.bin, "vsid"), 0o755)
        self.on_path("x64sc")
        player = re.escape(self.bin) + "/vsid"
        line = (rf"quorbel: the tune player ended by itself: {player} after \d+\.\d\d s \(exit code 5\); "
                rf"started again without -console\n"
                rf"quorbel: the tune player ended by itself again: {player} after \d+\.\d\d s \(exit code 5\) "
                rf"when started without -console\n")
        for way in ("Escape", "close", "1", "2"):
            with self.subTest(way=way):
                if os.path.exists(starts):
                    os.unlink(starts)
                launcher, window = self.start()
                wait_for(lambda: re.fullmatch(line, launcher.stderr()), 5.0, "the line on stderr")
                time.sleep(1.5)  # no third start comes
                with open(starts) as f:
                    self.assertEqual(f.read().split("\n"), [" ".join(LINUX_PLAYER_ARGS), " ".join(PLAYER_ARGS), ""])
                self.assertTrue(launcher.running())
                self.assertFalse(self.root_watched(), "the window watch outlived the tune player")
                self.desktop.focus(window)
                if way == "close":
                    self.desktop.close_request(window)
                    self.assertEqual(launcher.wait(3.0), 0, launcher.stderr())
                else:
                    self.press_and_end(launcher, way)
                self.assertRegex(launcher.stderr(), "^" + line + "$")
                if way in ("1", "2"):
                    emulator = self.record("x64sc")
                    os.unlink(os.path.join(self.play, "x64sc.record"))
                    self.assert_only_running([int(emulator["pid"])])
                else:
                    self.assert_only_running([])

    def test_a_quick_end_is_quick_even_when_the_x_server_stalls_right_after_the_start(self):
        """vsid -console aborts 0.3 s after its start, and the X server
        stalls for 1.5 s right after that start (the player stops it, as a
        stalled server would stop answering): the launcher notices the end
        only when the server is back, long after a second, and still starts
        vsid once more without -console; stderr says the first start ended.
        The second start may show windows: the launcher watches for them."""
        starts = os.path.join(self.desktop.logs, "starts")
        standin = self.desktop.install_standin("standin", self.desktop.folder("standin"))
        server = self.desktop._xvfb.pid
        with open(os.path.join(self.bin, "vsid"), "w") as f:
            f.write("#!/bin/bash\n"
                    f"echo \"$*\" >> '{starts}'\n"
                    "if [ \"$1\" = -console ]; then\n"
                    f"  kill -STOP {server}; (/bin/sleep 1.5; kill -CONT {server}) &\n"
                    "  /bin/sleep 0.3; exit 5\n"
                    "fi\n"
                    f"QUORBEL_STANDIN_RECORD='{self.play}/vsid.record' exec -a vsid '{standin}' \"$@\"\n")
        os.chmod(os.path.join(self.bin, "vsid"), 0o755)
        launcher, window = self.start()
        player = self.record("vsid", timeout=10.0)
        self.assertEqual(player["arg"], ["vsid"] + PLAYER_ARGS)
        with open(starts) as f:
            self.assertEqual(f.read().split("\n"), [" ".join(LINUX_PLAYER_ARGS), " ".join(PLAYER_ARGS), ""])
        line = (rf"quorbel: the tune player ended by itself: {re.escape(self.bin)}/vsid after 0\.[3-9]\d s "
                r"\(exit code 5\); started again without -console\n")
        self.assertRegex(launcher.stderr(), "^" + line + "$")
        self.assertTrue(self.root_watched(), "no window watch for the second start")
        self.press_and_end(launcher, "Escape")
        self.assertEqual(launcher.stderr().count("\n"), 1, launcher.stderr())
        wait_for(lambda: not processes.alive(int(player["pid"])), 2.0, "the tune player to end")

    def test_1_starts_the_full_screen_game_as_x64sc(self):
        self.on_path("vsid", "x64sc")
        launcher, _ = self.start()
        player = self.record("vsid")
        self.press_and_end(launcher, "1")
        self.assertEqual(launcher.stderr(), "")
        emulator = self.record("x64sc")
        self.assertEqual(emulator["arg"], ["x64sc"] + LINUX_FULL_SCREEN_ARGS)
        wait_for(lambda: not processes.alive(int(player["pid"])), 2.0, "the tune player to end")
        self.assert_only_running([int(emulator["pid"])])

    def test_the_exe_beside_the_launcher_comes_first_then_x64sc_then_x64(self):
        self.desktop.install_standin("vsid.exe", self.play)
        self.on_path("vsid", "x64sc", "x64")
        launcher, _ = self.start()
        player = self.record("vsid.exe")
        self.assertEqual(player["arg"], ["vsid.exe"] + PLAYER_ARGS)
        self.press_and_end(launcher, "2")
        emulator = self.record("x64sc")
        self.assertEqual(emulator["arg"], ["x64sc"] + WINDOWED_ARGS)
        self.assertEqual(launcher.stderr(), "")
        self.assertEqual(self.records(), ["vsid.exe", "x64sc"], "only the first candidates ran")
        self.assert_only_running([int(emulator["pid"])])

        # Without x64sc, the older x64.
        os.unlink(os.path.join(self.bin, "x64sc"))
        launcher, _ = self.start()
        self.press_and_end(launcher, "2")
        emulator = self.record("x64")
        self.assertEqual(emulator["arg"], ["x64"] + WINDOWED_ARGS)
        self.assertEqual(launcher.stderr(), "")
        self.assert_only_running([int(emulator["pid"])])

    def test_without_any_emulator_2_says_so_in_a_box_after_the_tune_stopped(self):
        self.on_path("vsid")
        launcher, window = self.start()
        player = self.record("vsid")
        self.assertEqual(launcher.stderr(), "")
        self.desktop.hold_key("2")
        box = self.desktop.find_window("Error", timeout=5.0, launcher=launcher)
        # The box is up, the launcher waits for it, and the tune has stopped.
        self.assertTrue(launcher.running())
        self.assertFalse(processes.alive(int(player["pid"])), "the tune plays on under the box")
        self.assertEqual(launcher.stderr(), self.line("the emulator", ["x64.exe", "x64sc", "x64"]))
        self.assertEqual(self.records(), ["vsid"])
        time.sleep(0.3)
        self.assertTrue(launcher.running(), "the box went away by itself")

        self.desktop.focus(box)
        self.desktop.hold_key("Return")
        self.assertEqual(launcher.wait(3.0), 0, launcher.stderr())
        self.assertEqual(launcher.stdout(), "")
        wait_for(lambda: not self.desktop.windows_titled("Error"), 2.0, "the box to go")
        self.assertFalse(self.desktop.window_exists(window))
        self.assertEqual(self.records(), ["vsid"])
        self.assert_only_running([])

    def test_without_any_child_the_title_runs_and_each_program_is_named_once(self):
        launcher, window = self.start()
        player_line = self.line("the tune player", ["vsid.exe", "vsid"])
        wait_for(lambda: launcher.stderr() == player_line, 2.0, "the tune player's line")
        self.assertTrue(launcher.running())
        self.assertEqual(self.desktop.windows_titled(), [(window, "viewable")])
        self.assertEqual(self.desktop.windows_titled("Error"), [], "no box for a missing tune player")
        self.desktop.hold_key("1")
        box = self.desktop.find_window("Error", timeout=5.0, launcher=launcher)
        self.desktop.focus(box)
        self.desktop.hold_key("Return")
        self.assertEqual(launcher.wait(3.0), 0, launcher.stderr())
        self.assertEqual(launcher.stderr(),
                         player_line + self.line("the emulator", ["x64.exe", "x64sc", "x64"]))
        self.assertEqual(self.records(), [])
        self.assert_only_running([])

    def test_started_without_stderr_it_writes_the_line_nowhere(self):
        # Descriptor 2 closed at start: the launcher's X connection takes it,
        # and a line written there would break the connection.
        launcher = processes.start_launcher(self.desktop, self.binary, cwd=self.play,
                                            env={"PATH": self.bin}, close_streams=(2,),
                                            name="no-stderr")
        self.addCleanup(launcher.kill)
        window = self.desktop.find_window(launcher=launcher)
        self.desktop.focus(window)
        time.sleep(0.5)
        self.assertTrue(launcher.running(), "the launcher ended during the title")
        self.assertTrue(self.desktop.window_exists(window))
        self.desktop.hold_key("2")
        box = self.desktop.find_window("Error", timeout=5.0, launcher=launcher)
        self.desktop.focus(box)
        self.desktop.hold_key("Return")
        self.assertEqual(launcher.wait(3.0), 0)
        self.assertEqual(launcher.stderr(), "")
        self.assertEqual(self.records(), [])

    def test_kill_9_of_the_launcher_leaves_no_vsid_playing(self):
        self.on_path("vsid", "x64sc")
        launcher, _ = self.start()
        player = self.record("vsid")
        os.kill(launcher.pid, signal.SIGKILL)
        launcher.wait(2.0)
        wait_for(lambda: not processes.alive(int(player["pid"])), 2.0, "the tune player to end")
        self.assert_only_running([])


class ThroughWine(GameFolder):
    """Windows vsid.exe and x64.exe beside the launcher, run by Debian's Wine
    in one private prefix for the class."""

    @classmethod
    def setUpClass(cls):
        cls.windows_standin = harness.required_path("QUORBEL_STANDIN_WINDOWS")
        cls.prefix = wine.Prefix().create()

    @classmethod
    def tearDownClass(cls):
        cls.prefix.kill()
        cls.prefix.remove()

    def setUp(self):
        super().setUp()
        self.addCleanup(self.prefix.kill)  # runs before the desktop stops
        self.wine_folder = os.path.dirname(os.path.realpath(shutil.which("wine")))
        for name in ("vsid.exe", "x64.exe"):
            target = os.path.join(self.play, name)
            shutil.copy(self.windows_standin, target)
            os.chmod(target, 0o755)

    def start(self, env=None):
        overrides = {k: self.prefix.env({})[k] for k in ("WINEPREFIX", *wine.QUIET)}
        # The bin folder first, then Wine's folder: wine is found there, and
        # nothing else of the machine's PATH is searched.
        overrides["PATH"] = f"{self.bin}:{self.wine_folder}"
        overrides.update(env or {})
        launcher = self.desktop.start_launcher(binary=self.binary, cwd=self.play, env=overrides)
        window = self.desktop.find_window(launcher=launcher)
        return launcher, window

    def windows_record(self, name, arguments):
        """The Windows stand-in's record (name.record, without .exe), checked:
        started as `wine <full path> <arguments>` in the play folder."""
        record = self.record(name, timeout=30.0)  # a fresh wineserver starts the prefix first
        program = wine.windows_path(os.path.join(self.play, name + ".exe"))
        self.assertEqual(record["arg"], [program] + arguments)
        self.assertEqual(record["cmdline"], f'"{program}" ' + " ".join(arguments))
        self.assertEqual(record["cwd"], wine.windows_path(self.play))
        return record

    def tune_player_process(self, launcher):
        """The pid of the launcher's child that runs vsid.exe."""
        players = [pid for pid in self.prefix.running("vsid.exe")
                   if processes.stat(pid) and processes.stat(pid)[1] == launcher.pid]
        self.assertEqual(len(players), 1, self.prefix.processes())
        return players[0]

    def test_windows_programs_run_through_wine_with_the_parts_arguments_in_the_launchers_folder(self):
        launcher, window = self.start()
        self.windows_record("vsid", PLAYER_ARGS)
        player = self.tune_player_process(launcher)

        self.desktop.focus(window)
        time.sleep(0.2)
        self.press_and_end(launcher, "2")
        self.assertEqual(launcher.stderr(), "")
        self.windows_record("x64", WINDOWED_ARGS)
        # The tune player was stopped: the process that ran it is gone and no
        # vsid.exe plays on in the prefix.
        wait_for(lambda: not processes.alive(player), 2.0, "the tune player to end")
        self.assertEqual(self.prefix.running("vsid.exe"), [])
        self.assertEqual(len(self.prefix.running("x64.exe")), 1, "the emulator runs on")
        self.assertEqual(self.records(), ["vsid", "x64"])
        # Nothing of the test is left once the prefix is ended.
        self.assertTrue(self.prefix.kill(), self.prefix.processes())
        self.assert_only_running([])

    def windows_of_the_children(self):
        """Runs the tune player and, on 2, the emulator through wine beside a
        window of another program, with every top-level window logged; checks
        that the tune player's windows were never viewable for longer than
        FLASH_MS, that the emulator's window is viewable and stays so, and
        that no window of anyone else was hidden. Prints what it measured."""
        d = self.desktop
        log = wine.WindowLog(d).start()
        self.addCleanup(log.stop)
        d.start_client("xmessage", "-title", BYSTANDER, "a window of someone else")
        wait_for(lambda: [s for s in log.stretches() if s.title == BYSTANDER], 10.0,
                 "the bystander's window")

        launcher, window = self.start()
        player_record = self.windows_record("vsid", PLAYER_ARGS)
        self.assertNotEqual(player_record["window"], "none", "the tune player made no window")
        self.assertEqual(player_record["show"], "10", "wine passes no show state: the default")
        player = self.tune_player_process(launcher)
        time.sleep(1.5)  # time enough for the tune player's window to come up and go
        self.assertTrue(launcher.running(), launcher.stderr())

        d.focus(window)
        time.sleep(0.2)
        self.press_and_end(launcher, "2")
        emulator_record = self.windows_record("x64", WINDOWED_ARGS)
        self.assertNotEqual(emulator_record["window"], "none", "the emulator made no window")
        [emulator] = self.prefix.running("x64.exe")
        self.assertIsNotNone(log.wait_shown(emulator, 15.0), "the emulator's window never came up")
        time.sleep(1.0)  # the emulator's window is left alone after the launcher ended
        self.assertTrue(processes.alive(emulator))
        log.stop()

        now = log.now()
        flashes = log.of(player)
        sys.stderr.write(f"[wine] window manager: {'openbox' if d.window_manager else 'none'}; "
                         f"tune player's windows viewable: "
                         f"{[round(s.length(now), 1) for s in flashes]} ms\n")
        for stretch in flashes:
            self.assertLessEqual(stretch.length(now), FLASH_MS, flashes)
        [shown] = log.of(emulator)
        self.assertEqual((shown.title, shown.until), ("x64.exe", None), "the emulator's window went")
        bystander = [s for s in log.stretches() if s.title == BYSTANDER]
        self.assertEqual([s.until for s in bystander], [None], "the bystander's window went")
        # No other window was hidden: only the tune player's and the
        # launcher's own (the launcher has ended).
        hidden = [s for s in log.stretches() if s.until is not None and s.pid not in (player, launcher.pid)]
        self.assertEqual(hidden, [])
        self.assertEqual(self.prefix.running("vsid.exe"), [])

    def test_no_window_of_the_tune_player_is_seen_and_the_emulators_is(self):
        self.windows_of_the_children()

    def test_no_window_of_the_tune_player_is_seen_and_the_emulators_is_under_openbox(self):
        self.desktop.start_window_manager()
        self.windows_of_the_children()

    def test_kill_9_of_the_launcher_stops_the_windows_tune_player(self):
        launcher, _ = self.start()
        self.windows_record("vsid", PLAYER_ARGS)
        player = self.tune_player_process(launcher)
        os.kill(launcher.pid, signal.SIGKILL)
        launcher.wait(2.0)
        wait_for(lambda: not processes.alive(player), 2.0, "the tune player to end")
        self.assertEqual(self.prefix.running("vsid.exe"), [])
        self.assertTrue(self.prefix.kill(), self.prefix.processes())
        self.assert_only_running([])


if __name__ == "__main__":
    unittest.main()
