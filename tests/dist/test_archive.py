"""The Linux archive as users get it: the tar.gz that `make dist` writes,
unpacked into a minimal Debian system that has the X11 client libraries its
README names and nothing else (no SDL2, FreeType, libpng, libjpeg or
xkbcommon), and run there against a private Xvfb of this machine, with the
stand-in children beside it. The same checks run in Debian 11 (Debian11:
glibc 2.31, the oldest glibc the binary is built for) and in Debian 12
(Debian12); the binary may ask glibc for no symbol version newer than 2.31.

Each minimal system is made once per release and package list by
debian-root.sh (beside this file) and kept in the user's cache. A run enters it the way a user's
machine would look to the program: a mount namespace of its own, /proc
mounted and the host's X socket folder bound in, then chroot; the mounts go
with the namespace's last process.

Paths from the environment (tests/dist/CMakeLists.txt sets them):
QUORBEL_ARCHIVE (the tar.gz), QUORBEL_STANDIN (a static stand-in, since it
runs inside the minimal system), and from a Linux build of the same tree
QUORBEL_XPROBE and QUORBEL_TITLE_REFERENCE. Needs root (mmdebstrap, mount,
chroot); a missing path or tool fails the test, it is never skipped.
"""

import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tarfile
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

import harness  # noqa: E402
import notices  # noqa: E402
from harness import Desktop, DesktopTest, HarnessError, read_record  # noqa: E402
from test_play import PLAYER_ARGS, WINDOWED_ARGS, alive, wait_for  # noqa: E402
from test_title import BAND_Y, References, analyse_band, first_differing_row  # noqa: E402
from test_window import NO_SCREEN_LINE  # noqa: E402

# glibc's own libraries, which every Linux system has with the C library.
GLIBC = {"libc.so.6", "libm.so.6", "libdl.so.2", "libpthread.so.0", "librt.so.1",
         "libmvec.so.1", "ld-linux-x86-64.so.2"}
# The X11 client libraries that the binary may be linked against.
X11_CLIENT = {"libX11.so.6", "libX11-xcb.so.1", "libxcb.so.1", "libxcb-xkb.so.1", "libXext.so.6"}
# What the archive's binary carries inside itself, so the minimal system must
# not have it: file names of the shared libraries and Debian package names.
BUNDLED = re.compile(r"^lib(SDL2|freetype|png|jpeg|turbojpeg|xkbcommon)")
CHILDREN = ("vsid.exe", "x64.exe")
# The menu entry's script and the icons it installs (tests/e2e/test_desktop_entry.py runs them).
MENU_FILES = {"install-desktop-entry.sh", "icons"} | {f"icons/quorbel-{n}.png" for n in (32, 48, 64, 128, 256)}

# The oldest glibc the binary is built for (Debian 11's, Ubuntu 20.04's): it
# may ask for no symbol version newer than this.
GLIBC_FLOOR = "2.31"
# What glibc prints as its own version when run as a program.
GLIBC_RELEASE = re.compile(r"release version (\d+(?:\.\d+)+)")

# QUORBEL.txt: "needs glibc 2.31 or later" and one line per library,
# "  libX11.so.6      (libx11-6)", with a remark after it for a library
# that is opened at run time rather than linked.
README_GLIBC = re.compile(r"needs glibc (\d+(?:\.\d+)+)\s+or\s+later")
README_LIBRARY = re.compile(r"^  (lib\S+\.so\.\d+)\s+\(([a-z0-9.+-]+)\)(.*)$")


def required(variable):
    value = os.environ.get(variable)
    if not value or not os.path.exists(value):
        raise HarnessError(f"{variable} is not set to an existing file")
    return value


def version_key(text):
    return tuple(int(part) for part in text.split("."))


def elf_needed(path):
    out = subprocess.run(["readelf", "-d", path], capture_output=True, text=True, check=True).stdout
    return set(re.findall(r"\(NEEDED\)\s+Shared library: \[([^]]+)\]", out))


def newest_glibc(path):
    """The newest GLIBC_x.y symbol version the binary asks for."""
    out = subprocess.run(["readelf", "-V", path], capture_output=True, text=True, check=True).stdout
    versions = re.findall(r"Name: GLIBC_(\d+(?:\.\d+)+)", out)
    if not versions:
        raise HarnessError(f"readelf -V found no GLIBC versions in {path}")
    return max(versions, key=version_key)


def installed_packages(root):
    """Names of the packages dpkg counts as installed in the root."""
    with open(os.path.join(root, "var/lib/dpkg/status"), encoding="utf-8") as f:
        entries = f.read().split("\n\n")
    names = set()
    for entry in entries:
        fields = dict(re.findall(r"^(Package|Status): (.*)$", entry, re.M))
        if fields.get("Status", "").endswith(" installed"):
            names.add(fields["Package"].split(":")[0])
    return names


class ArchiveChecks:
    """The checks, for a DesktopTest below that names the suite of its
    minimal system (SUITE) and the Debian release that suite is (RELEASE)."""

    WINDOW_MANAGER = False
    SUITE = RELEASE = None

    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0:
            raise HarnessError("the archive test needs root (mmdebstrap, mount, chroot)")
        cls.tools = {}
        for tool in ("mmdebstrap", "unshare", "mount", "chroot", "readelf", "tar"):
            cls.tools[tool] = shutil.which(tool)
            if not cls.tools[tool]:
                raise HarnessError(f"{tool} is not installed")
        cls.archive = required("QUORBEL_ARCHIVE")
        cls.unpacked = tempfile.mkdtemp(prefix="quorbel-archive-")
        try:
            with tarfile.open(cls.archive) as tar:
                cls.members = {m.name: m for m in tar.getmembers()}
            subprocess.run(["tar", "-xzf", cls.archive, "-C", cls.unpacked], check=True)
            cls.binary = os.path.join(cls.unpacked, "quorbel")
            cls.read_readme(os.path.join(cls.unpacked, "QUORBEL.txt"))
            started = time.monotonic()
            done = subprocess.run([os.path.join(HERE, "debian-root.sh"), "--suite", cls.SUITE,
                                   *sorted(cls.packages)],
                                  capture_output=True, text=True, timeout=540)
            if done.returncode != 0:
                raise HarnessError(f"debian-root.sh failed: {done.stderr.strip()}")
            cls.root = os.path.realpath(done.stdout.strip())
            sys.stderr.write(f"\n[dist] minimal system {cls.root} ready in "
                             f"{time.monotonic() - started:.1f} s{done.stderr.strip() and ': '}"
                             f"{done.stderr.strip()}\n")
        except BaseException:
            shutil.rmtree(cls.unpacked, ignore_errors=True)
            raise

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.unpacked, ignore_errors=True)

    @classmethod
    def read_readme(cls, path):
        """cls.glibc, cls.linked (sonames the README says the binary is
        linked against), cls.opened (sonames it opens at run time) and
        cls.packages (the Debian packages of both)."""
        with open(path, encoding="utf-8") as f:
            text = f.read()
        glibc = README_GLIBC.search(text)
        if not glibc:
            raise HarnessError("QUORBEL.txt does not say which glibc the binary needs")
        cls.glibc = glibc.group(1)
        cls.linked, cls.opened, cls.packages = set(), set(), set()
        for line in text.split("\n"):
            match = README_LIBRARY.match(line)
            if match:
                soname, package, remark = match.groups()
                (cls.opened if remark.strip() else cls.linked).add(soname)
                cls.packages.add(package)
        if not cls.linked:
            raise HarnessError("QUORBEL.txt lists no libraries")

    # ---- the archive and its binary ---------------------------------------

    def test_binary_needs_only_glibc_and_what_the_readme_lists(self):
        self.assertEqual(set(self.members), {"quorbel"} | notices.TEXTS | MENU_FILES)
        self.assertEqual(self.members["install-desktop-entry.sh"].mode & 0o111, 0o111)
        program = self.members["quorbel"]
        self.assertTrue(program.isfile() and program.mode & 0o111 == 0o111, oct(program.mode))
        self.assertEqual((program.uid, program.gid), (0, 0))

        needed = elf_needed(self.binary)
        self.assertIn("libc.so.6", needed)
        others = needed - GLIBC
        self.assertLessEqual(others, X11_CLIENT, f"NEEDED beyond glibc and X11: {sorted(needed)}")
        self.assertEqual(others, self.linked, "the README lists exactly the linked X11 libraries")
        self.assertLessEqual(self.opened, X11_CLIENT)
        newest = newest_glibc(self.binary)
        self.assertEqual(self.glibc, newest,
                         "the README names the newest glibc symbol version the binary asks for")
        self.assertLessEqual(version_key(newest), version_key(GLIBC_FLOOR),
                             f"the binary asks for GLIBC_{newest}, newer than Debian 11's {GLIBC_FLOOR}")

    # ---- the minimal system -----------------------------------------------

    def test_minimal_system_is_the_release_with_its_glibc(self):
        with open(os.path.join(self.root, "etc/debian_version"), encoding="utf-8") as f:
            self.assertEqual(f.read().strip().split(".")[0], self.RELEASE)
        # glibc run as a program prints its version; inside the system, its own.
        out = subprocess.run([self.tools["chroot"], self.root, "/lib/x86_64-linux-gnu/libc.so.6"],
                             capture_output=True, text=True, check=True).stdout
        version = GLIBC_RELEASE.search(out)
        self.assertIsNotNone(version, out)
        self.assertLessEqual(version_key(newest_glibc(self.binary)), version_key(version.group(1)))
        if self.RELEASE == "11":
            self.assertEqual(version.group(1), GLIBC_FLOOR, "Debian 11 is the floor's system")

    def test_minimal_system_has_the_x11_libraries_and_none_of_the_bundled_ones(self):
        packages = installed_packages(self.root)
        self.assertLessEqual(self.packages, packages)
        self.assertEqual(sorted(p for p in packages if BUNDLED.match(p)), [])
        libraries = set()
        for top in ("usr", "lib", "lib64", "opt"):
            for folder, _, files in os.walk(os.path.join(self.root, top)):
                libraries.update(name for name in files if ".so" in name)
        self.assertEqual(sorted(n for n in libraries if BUNDLED.match(n)), [])
        for soname in self.linked | self.opened | {"libc.so.6"}:
            self.assertIn(soname, libraries)

    # ---- the binary inside it ---------------------------------------------

    def test_title_and_key_2_inside_the_minimal_system(self):
        refs = References.load()
        play = tempfile.mkdtemp(prefix="quorbel-play-", dir=os.path.join(self.root, "tmp"))
        self.addCleanup(shutil.rmtree, play, ignore_errors=True)
        inside = "/" + os.path.relpath(play, self.root)  # the same folder as the program sees it
        subprocess.run(["tar", "-xzf", self.archive, "-C", play], check=True)
        for name in CHILDREN:
            self.desktop.install_standin(name, folder=play)
        self.desktop.install_cartridge(play)
        self.addCleanup(self.end_standins, play)

        launcher = self.desktop.start_launcher(binary=self.enter_script(inside), cwd=play)
        window = self.desktop.find_window(launcher=launcher)

        # The process is the unpacked binary, with the minimal system as its
        # root, and no library of the bundled kind mapped.
        self.assertEqual(os.readlink(f"/proc/{launcher.pid}/exe"), os.path.join(play, "quorbel"))
        self.assertEqual(os.readlink(f"/proc/{launcher.pid}/root"), self.root)
        with open(f"/proc/{launcher.pid}/maps") as f:
            mapped = {line.split()[5] for line in f if len(line.split()) > 5 and "/" in line.split()[5]}
        names = {os.path.basename(path) for path in mapped}
        self.assertEqual(sorted(n for n in names if BUNDLED.match(n)), [])
        self.assertIn("libX11.so.6.4.0", names)

        self.desktop.settled_geometry(window)
        time.sleep(1.0)
        picture = self.desktop.capture(window)
        y = first_differing_row(picture, refs.title, range(BAND_Y))
        self.assertIsNone(y, f"row {y} differs from the composed title")
        band = analyse_band(refs, picture)
        self.assertIsNotNone(band, "the band is neither the title's rows nor a ticker step")
        self.assertEqual(band[0], "strip", "the ticker runs")
        self.assertIsNotNone(band[2], "the band's odd rows carry the scan-line blend")

        player = self.record(play, "vsid.exe")
        self.assertEqual(player["arg"], PLAYER_ARGS)
        self.assertEqual(player["cwd"], inside)
        self.desktop.focus(window)
        time.sleep(0.3)
        self.desktop.hold_key("2")
        self.assertEqual(launcher.wait(5.0), 0, launcher.stderr())
        self.assertEqual(launcher.stderr(), "")
        emulator = self.record(play, "x64.exe")
        self.assertEqual(emulator["arg"], WINDOWED_ARGS)
        self.assertEqual(emulator["cwd"], inside)
        wait_for(lambda: not alive(int(player["pid"])), 2.0, "the tune player to end")
        self.assertTrue(alive(int(emulator["pid"])), "the emulator outlives the launcher")

    def enter_script(self, inside):
        """A program that runs the unpacked launcher inside the minimal
        system, in its folder there, and becomes it (one process id). The
        tools by their full paths: the launcher's PATH leaves out folders
        that hold an emulator or tune player of the machine's own."""
        path = os.path.join(self.desktop.workdir, "enter-root")
        mount, chroot = shlex.quote(self.tools["mount"]), shlex.quote(self.tools["chroot"])
        inner = (f'{mount} -t proc proc "$1/proc"; {mount} --bind /tmp/.X11-unix "$1/tmp/.X11-unix"; '
                 f'exec {chroot} "$1" /bin/sh -c \'cd "$1" && exec ./quorbel\' sh "$2"')
        with open(path, "w") as f:
            f.write("#!/bin/sh\n"
                    f"exec {shlex.quote(self.tools['unshare'])} --mount --propagation private -- "
                    f"/bin/sh -ec {shlex.quote(inner)} sh {shlex.quote(self.root)} {shlex.quote(inside)}\n")
        os.chmod(path, 0o755)
        return path

    def record(self, folder, name, timeout=3.0):
        path = os.path.join(folder, name + ".record")
        wait_for(lambda: os.path.exists(path), timeout, path)
        return read_record(path)

    def end_standins(self, folder):
        """The stand-ins run in the minimal system, outside the Desktop's
        work folder, so the Desktop does not see them: each one is asked to
        end through its stop file, and killed if it has not after 2 s."""
        pids = []
        for name in CHILDREN:
            path = os.path.join(folder, name + ".record")
            if os.path.exists(path):
                open(path + ".stop", "w").close()
                pids.append(int(read_record(path)["pid"]))
        deadline = time.monotonic() + 2
        while any(alive(p) for p in pids) and time.monotonic() < deadline:
            time.sleep(0.02)
        for pid in pids:
            try:
                if alive(pid) and os.readlink(f"/proc/{pid}/exe").startswith(folder + os.sep):
                    os.kill(pid, signal.SIGKILL)
            except OSError:
                pass


class WithoutDisplay(unittest.TestCase):
    """The archive's binary on this machine with no X server to talk to and
    zenity on PATH, as on many desktops reached over ssh or from a text
    console: the start-up error reaches stderr as one line and the launcher
    ends with 0, as the developer build does (test_window.WithoutDisplay)."""

    @classmethod
    def setUpClass(cls):
        cls.archive = required("QUORBEL_ARCHIVE")
        cls.unpacked = tempfile.mkdtemp(prefix="quorbel-archive-")
        cls.addClassCleanup(shutil.rmtree, cls.unpacked, ignore_errors=True)
        subprocess.run(["tar", "-xzf", cls.archive, "-C", cls.unpacked], check=True)

    def setUp(self):
        self.desktop = Desktop(x_server=False)
        self.addCleanup(self.desktop.stop)
        self.desktop.start()

    def check_start_up_error(self, env):
        zenity = shutil.which("zenity", path="/usr/bin")
        if zenity is None:
            raise HarnessError("/usr/bin/zenity is missing: scripts/install-deps.sh installs it")
        helpers = self.desktop.folder("helpers")
        os.symlink(zenity, os.path.join(helpers, "zenity"))
        path = self.desktop.launcher_env()["PATH"]
        launcher = self.desktop.start_launcher(binary=os.path.join(self.unpacked, "quorbel"),
                                               env=dict(env, PATH=f"{helpers}:{path}"))
        self.assertEqual(launcher.wait(10.0), 0, launcher.stderr())
        self.assertEqual(harness.launcher_lines(launcher.stderr()), NO_SCREEN_LINE)
        self.assertEqual(launcher.stdout(), "")

    def test_display_unset(self):
        self.check_start_up_error(env={"DISPLAY": None})

    def test_display_that_does_not_exist(self):
        self.check_start_up_error(env={"DISPLAY": harness.unused_display()})


class Contents(unittest.TestCase):
    """The archive's texts: the player's README and the licence as the tree
    has them, and third-party notices with an entry and a licence text for
    every library that the link map of the release binary names
    (QUORBEL_LINK_MAP; the build tree QUORBEL_BUILD_DIR holds the program's
    own pieces). Needs no root."""

    def test_texts_and_notices(self):
        with tarfile.open(required("QUORBEL_ARCHIVE")) as tar:
            members = {m.name: tar.extractfile(m).read() for m in tar.getmembers() if m.isfile()}
        self.assertEqual(notices.text_problems(members, crlf=False), [])
        with open(required("QUORBEL_LINK_MAP"), encoding="utf-8", errors="replace") as f:
            link_map = f.read()
        text = members["QUORBEL-THIRD-PARTY.txt"].decode("utf-8")
        self.assertEqual(notices.problems(text, link_map, required("QUORBEL_BUILD_DIR")), [])
        # The Linux binary's own set, xkbcommon among it.
        for library in ("SDL2", "FreeType", "libpng", "libjpeg-turbo", "zlib", "xkbcommon"):
            self.assertTrue(any(title.startswith(library + " ") for title in notices.notice_entries(text)),
                            library)


class Debian11(ArchiveChecks, DesktopTest):
    SUITE, RELEASE = "bullseye", "11"


class Debian12(ArchiveChecks, DesktopTest):
    SUITE, RELEASE = "bookworm", "12"


if __name__ == "__main__":
    unittest.main()
