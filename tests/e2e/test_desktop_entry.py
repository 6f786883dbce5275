"""The menu entry of the Linux archive: install-desktop-entry.sh (from
scripts/) run from / in a game folder laid out as the archive unpacks it
(quorbel, the script, icons/ made by tools/make_icon_pngs.py), with the
stand-ins, the tune and the cartridge beside them. The folder's name holds a
space, letters beyond ASCII and every character that the quoting of a
desktop entry's Exec key has to escape.

What the script writes is checked file by file (and that it writes nothing
else), the entry by desktop-file-validate, the icons against the launcher's
own icon read by PIL, and the entry is launched the way a desktop launches
it, by `gio launch`, from /: the launcher must come up in the game folder,
where 2 starts the emulator. The test process is a child subreaper, so the
launcher that gio starts and leaves becomes its child, and its exit status
is read.

Tools: desktop-file-validate (desktop-file-utils), gio (libglib2.0-bin),
PIL (python3-pil), all installed by scripts/install-deps.sh; a missing one
fails the test.
"""

import os
import shutil
import subprocess
import time
import unittest

import harness
import processes
from harness import CARTRIDGE, TUNE, DesktopTest, HarnessError, read_record
from test_play import PLAYER_ARGS, WINDOWED_ARGS

SOURCE = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
SCRIPT = os.path.join(SOURCE, "scripts", "install-desktop-entry.sh")
ICON_TOOL = os.path.join(SOURCE, "tools", "make_icon_pngs.py")
ICON = os.path.join(SOURCE, "assets", "icon.ico")
SIZES = (32, 48, 64, 128, 256)
# The programs the script needs besides /bin/sh, which every desktop has.
TOOLS = ("dirname", "sed", "cat", "mkdir", "cp", "mv", "rm", "rmdir")
# A space, letters beyond ASCII, and " ` $ \ % ' for the quoting.
FOLDER_NAME = "Spiele für \"Jöltrak\" $HOME `id` 100% a\\b it's"


def files_under(folder):
    """Every file and link under the folder, as paths relative to it."""
    found = set()
    for top, dirs, names in os.walk(folder):
        for name in names + [d for d in dirs if os.path.islink(os.path.join(top, d))]:
            found.add(os.path.relpath(os.path.join(top, name), folder))
    return found


def folders_under(folder):
    return {os.path.relpath(top, folder) for top, _, _ in os.walk(folder)}


def entry_keys(path):
    """The keys of the [Desktop Entry] group, values as written."""
    keys, group = {}, None
    with open(path, encoding="utf-8") as f:
        for line in f.read().split("\n"):
            if line.startswith("["):
                group = line
            elif group == "[Desktop Entry]" and "=" in line:
                key, value = line.split("=", 1)
                keys[key] = value
    return keys


class DesktopEntry(DesktopTest):

    def setUp(self):
        super().setUp()
        for tool in ("desktop-file-validate", "gio"):
            if not shutil.which(tool):
                raise HarnessError(f"{tool} is not installed")
        self.gio = shutil.which("gio")
        processes.become_subreaper()
        d = self.desktop
        self.env_folder = d.folder("env")
        os.symlink(shutil.which("env"), os.path.join(self.env_folder, "env"))
        self.game_folder(FOLDER_NAME)
        self.home = d.folder("home")
        # What the script may use beyond the shell's own commands: these, and
        # nothing else on PATH.
        self.tools = d.folder("tools")
        for tool in TOOLS:
            os.symlink(shutil.which(tool), os.path.join(self.tools, tool))

    def game_folder(self, name):
        """The folder as the archive unpacks, with the stand-ins, the tune
        and the cartridge: self.game, self.launcher."""
        d = self.desktop
        self.game = os.path.join(os.path.realpath(d.workdir), name)
        os.mkdir(self.game)
        self.launcher = d.install_launcher(self.game)
        shutil.copy(SCRIPT, os.path.join(self.game, "install-desktop-entry.sh"))
        os.chmod(os.path.join(self.game, "install-desktop-entry.sh"), 0o755)
        subprocess.run(["/usr/bin/python3", ICON_TOOL, ICON, os.path.join(self.game, "icons")], check=True)
        for child in ("vsid.exe", "x64.exe"):
            d.install_standin(child, self.game)
        d.install_cartridge(self.game)
        with open(os.path.join(self.game, TUNE), "wb"):
            pass

    def run_script(self, *args, data_home=None, cwd="/", cdpath=None):
        """The script from cwd (by its full path from /, by its path relative
        to cwd otherwise), with HOME the test's own and CDPATH exported as
        given; (exit code, stdout, stderr)."""
        env = self.desktop.env({"HOME": self.home, "XDG_DATA_HOME": data_home, "PATH": self.tools,
                                "CDPATH": cdpath})
        script = os.path.join(self.game, "install-desktop-entry.sh")
        if cwd != "/":
            script = os.path.relpath(script, cwd)
        done = subprocess.run(["/bin/sh", script, *args] if cwd != "/" else [script, *args], cwd=cwd,
                              env=env, capture_output=True, text=True, timeout=30)
        return done.returncode, done.stdout, done.stderr

    def expected_files(self, data):
        relative = os.path.relpath(data, self.home)
        return {os.path.join(relative, "applications", "quorbel.desktop")} | {
            os.path.join(relative, "icons", "hicolor", f"{n}x{n}", "apps", "quorbel.png") for n in SIZES}

    def test_writes_the_entry_and_the_icons_and_nothing_else(self):
        game_before = files_under(self.game)
        for data_home in (None, os.path.join(self.home, "data")):
            with self.subTest(data_home=data_home):
                data = data_home or os.path.join(self.home, ".local", "share")
                code, out, err = self.run_script(data_home=data_home)
                self.assertEqual((code, err), (0, ""))
                self.assertEqual(len(out.splitlines()), 1, out)
                entry = os.path.join(data, "applications", "quorbel.desktop")
                self.assertIn(entry, out)
                self.assertEqual(files_under(self.home), self.expected_files(data))
                self.assertEqual(files_under(self.game), game_before, "the game folder changed")

                validated = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
                self.assertEqual((validated.returncode, validated.stdout + validated.stderr), (0, ""))
                keys = entry_keys(entry)
                self.assertEqual(keys["Type"], "Application")
                self.assertEqual(keys["Categories"], "Game;")
                self.assertEqual(keys["Icon"], "quorbel")
                self.assertTrue(keys["Name"] and keys["Comment"])
                self.assertEqual(keys["Path"], self.game.replace("\\", "\\\\"))
                # " ` $ \ escaped inside the quotes, then every backslash
                # doubled for the string value, and % doubled.
                # GLib would look for a program named with the %% itself: env
                # goes first when the path holds a %.
                quoted = "".join("\\" + c if c in '"`$\\' else c for c in self.launcher)
                self.assertEqual(keys["Exec"],
                                 'env "' + quoted.replace("\\", "\\\\").replace("%", "%%") + '"')
                self.check_icons(data)
                # Again: the same files, written anew.
                self.assertEqual(self.run_script(data_home=data_home)[0], 0)
                self.assertEqual(files_under(self.home), self.expected_files(data))
                shutil.rmtree(os.path.join(self.home, os.path.relpath(data, self.home).split(os.sep)[0]))

    def check_icons(self, data):
        """Each PNG the icon enlarged by pixel replication: every pixel equal
        to the icon's pixel it covers, transparent where the icon is."""
        from PIL import Image  # Debian's python3-pil, under /usr/bin/python3
        with Image.open(ICON) as ico:
            small = ico.convert("RGBA")
        self.assertEqual(small.size, (16, 16))
        for n in SIZES:
            path = os.path.join(data, "icons", "hicolor", f"{n}x{n}", "apps", "quorbel.png")
            with Image.open(path) as png:
                self.assertEqual(png.format, "PNG")
                big = png.convert("RGBA")
            self.assertEqual(big.size, (n, n))
            scale = n // 16
            wrong = [(x, y) for y in range(n) for x in range(n)
                     if big.getpixel((x, y))[3] != small.getpixel((x // scale, y // scale))[3]
                     or (big.getpixel((x, y))[3] and big.getpixel((x, y)) != small.getpixel((x // scale, y // scale)))]
            self.assertEqual(wrong[:5], [], f"{n}x{n}: pixels that are not the icon's")
        self.assertIn(0, [small.getpixel((x, y))[3] for y in range(16) for x in range(16)],
                      "the icon has transparent corners")

    def test_an_exported_cdpath_changes_nothing(self):
        """Run by a relative path with CDPATH exported (which makes cd print
        the folder it found): the entry names the game's folder all the same."""
        parent = os.path.dirname(self.game)
        for cdpath in (".", parent, "/nowhere:."):
            with self.subTest(cdpath=cdpath):
                code, out, err = self.run_script(cwd=parent, cdpath=cdpath)
                self.assertEqual((code, err), (0, ""))
                entry = os.path.join(self.home, ".local", "share", "applications", "quorbel.desktop")
                self.assertEqual(entry_keys(entry)["Path"], self.game.replace("\\", "\\\\"))
                shutil.rmtree(os.path.join(self.home, ".local"))

    def test_remove_takes_both_away_and_leaves_the_rest(self):
        data = os.path.join(self.home, ".local", "share")
        other = os.path.join(data, "icons", "hicolor", "48x48", "apps", "other.png")
        os.makedirs(os.path.dirname(other))
        with open(other, "wb"):
            pass
        folders_before = folders_under(self.home)
        self.assertEqual(self.run_script()[0], 0)
        code, out, err = self.run_script("--remove")
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(len(out.splitlines()), 1, out)
        self.assertIn(os.path.join(data, "applications", "quorbel.desktop"), out)
        self.assertEqual(files_under(self.home), {os.path.relpath(other, self.home)})
        # The folders it made for its icons are gone; applications/ may stay.
        self.assertEqual(folders_under(self.home) - {os.path.relpath(os.path.join(data, "applications"),
                                                                     self.home)}, folders_before)
        code, out, err = self.run_script("--remove")
        self.assertEqual((code, err, len(out.splitlines())), (0, "", 1), "a second --remove")

    def test_refuses_what_it_cannot_write_and_then_writes_nothing(self):
        # A folder whose name ends in a line break, beside a good game folder
        # of the same name without it: refused, never taken for that one.
        self.game_folder("twin")
        cases = (("a line break in the folder's name", "line\nbreak", None),
                 ("a line break at the end of the folder's name", "twin\n", None),
                 ("no launcher beside it", "no launcher", "quorbel"),
                 ("an icon missing", "no icon", os.path.join("icons", "quorbel-128.png")))
        for what, name, missing in cases:
            with self.subTest(what):
                self.game_folder(name)
                if missing:
                    os.remove(os.path.join(self.game, missing))
                code, out, err = self.run_script()
                self.assertEqual((code, out), (1, ""))
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertEqual(files_under(self.home), set())
                self.assertEqual(self.run_script("--bogus")[0], 2)

    def test_gio_launch_from_the_root_starts_the_launcher_in_the_game_folder_where_2_starts_the_game(self):
        for name in (FOLDER_NAME, "Jöltrak ohne Prozent "):
            with self.subTest(name):
                if name != FOLDER_NAME:
                    self.game_folder(name)
                self.launch_and_play()

    def launch_and_play(self):
        d = self.desktop
        self.assertEqual(self.run_script()[0], 0)
        entry = os.path.join(self.home, ".local", "share", "applications", "quorbel.desktop")
        env = d.launcher_env({"HOME": self.home, "XDG_DATA_HOME": None,
                              # No session bus: gio starts the program itself.
                              "DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent"})
        # The launcher's PATH leaves out the folders of the machine's own
        # tune player and emulator (/usr/bin, where VICE is installed): env,
        # which an entry may start the launcher through, comes from a folder
        # of its own.
        env["PATH"] = self.env_folder + ":" + env["PATH"]
        # The launcher inherits gio's streams: files, not pipes that would
        # stay open as long as it runs.
        log = os.path.join(d.logs, f"gio-{time.monotonic_ns()}.log")
        with open(log, "wb") as out:
            done = subprocess.run([self.gio, "launch", entry], cwd="/", env=env, stdin=subprocess.DEVNULL,
                                  stdout=out, stderr=out, timeout=30)
        with open(log, encoding="utf-8", errors="replace") as f:
            self.assertEqual(done.returncode, 0, f.read())
        window = d.find_window()
        path = os.path.join(self.game, "vsid.exe.record")
        if not processes.wait_until(lambda: os.path.exists(path), 5):
            raise AssertionError(f"no tune player record in the game folder; in /: "
                                 f"{os.path.exists('/vsid.exe.record')}")
        player = read_record(path)
        self.assertEqual(player["arg"], PLAYER_ARGS)
        self.assertEqual(player["cwd"], self.game)
        launcher = int(player["ppid"])
        self.assertEqual(os.path.realpath(f"/proc/{launcher}/exe"), self.launcher)
        self.assertEqual(os.path.realpath(f"/proc/{launcher}/cwd"), self.game)

        d.focus(window)
        time.sleep(0.3)
        d.hold_key("2")
        path = os.path.join(self.game, "x64.exe.record")
        self.assertTrue(processes.wait_until(lambda: os.path.exists(path), 5), "the emulator did not start")
        emulator = read_record(path)
        self.assertEqual(emulator["arg"], WINDOWED_ARGS)
        self.assertEqual(emulator["cwd"], self.game)
        # gio has left the launcher to this process: its exit status is ours to read.
        self.assertTrue(processes.wait_until(lambda: processes.stat(launcher) is None
                                             or processes.stat(launcher)[0] == "Z", 5))
        _, status = os.waitpid(launcher, 0)
        self.assertTrue(os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0, status)
        processes.kill_and_reap(int(emulator["pid"]))
        os.remove(os.path.join(self.game, "x64.exe.record"))


if __name__ == "__main__":
    unittest.main()
