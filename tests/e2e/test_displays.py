"""The launcher on the displays and with the settings users have: X servers
at depths 15, 16 and 24, the user's own SDL variables, the window's owner,
the start-up error box when the launcher is ended from outside, and a window
manager that is still starting when the launcher starts.

Pictures are matched exactly against title_reference's (see test_title.py),
quantised the way a window surface of 5 or 6 bits per channel holds them:
the launcher draws at 8 bits per channel and scales each channel of what it
shows to the surface's width, rounding to nearest; xprobe scales the
server's channels back to 0..255, rounding to nearest as well."""

import os
import signal
import subprocess
import sys
import time
import unittest

import harness
import processes
from harness import CLIENT_SIZE, Desktop
from test_title import BAND_ROWS, BAND_Y, TEXT_TOP, References

WIDTH, HEIGHT = CLIENT_SIZE
PLAYER_ARGS = ["vsid.exe", "-soundvolume", "60", "117.sid"]
WINDOWED_ARGS = ["x64.exe", "-cartcrt", "joltrak16k.crt", "-cartreset"]
ERROR_CAPTION = "Error"
NO_SCREEN_LINE = "Error: Can't open screen & sprite environment!\n"

# Bits per channel (red, green, blue) of each depth's window surface.
CHANNEL_BITS = {15: (5, 5, 5), 16: (5, 6, 5), 24: (8, 8, 8)}
IDLE_SECONDS = 3.0


def wait_for(condition, timeout, what):
    if not processes.wait_until(condition, timeout):
        raise AssertionError(f"timed out after {timeout} s waiting for {what}")


def channel_table(bits):
    """What an 8-bit channel value reads back as from a channel of `bits`."""
    top = (1 << bits) - 1
    return bytes(((v * top + 127) // 255 * 255 + top // 2) // top for v in range(256))


class Quantised:
    """title_reference's pictures as a window surface of the given channel
    widths shows them; analyses a captured band like test_title.analyse_band."""

    def __init__(self, refs, bits):
        self.refs = refs
        self.tables = [channel_table(b) for b in bits]
        self.title = self.quantise(refs.title.rgb)
        # The ribbon's rows, each quantised, for finding the strip's position.
        self.ribbon_rows = [self.quantise(refs.ribbon.row(y)) for y in range(BAND_ROWS)]

    def quantise(self, rgb, blend=None):
        """Packed RGB bytes as the surface shows them, after `blend` (a
        translate table) at 8 bits."""
        if blend is not None:
            rgb = rgb.translate(blend)
        out = bytearray(rgb)
        for c in range(3):
            out[c::3] = rgb[c::3].translate(self.tables[c])
        return bytes(out)

    def title_row(self, y):
        return self.title[y * WIDTH * 3:(y + 1) * WIDTH * 3]

    def first_wrong_title_row(self, picture):
        for y in range(BAND_Y):
            if picture.row(y) != self.title_row(y):
                return y
        return None

    def strip_row(self, s, y):
        start = (WIDTH - s) * 3
        return self.ribbon_rows[y][start:start + WIDTH * 3]

    def positions(self, picture):
        """Every scrollX whose quantised strip has the band's even rows."""
        probe = picture.row(BAND_Y + TEXT_TOP + 1)
        haystack = self.ribbon_rows[TEXT_TOP + 1]
        found, at = set(), haystack.find(probe)
        while at >= 0:
            if at % 3 == 0:
                s = WIDTH - at // 3
                if all(picture.row(BAND_Y + y) == self.strip_row(s, y) for y in range(0, BAND_ROWS, 2)):
                    found.add(s)
            at = haystack.find(probe, at + 1)
        return found

    def blends(self, picture, source_row):
        """k when every odd band row is the 8-bit source row blended k times
        with the scan lines, then quantised; None when no k fits."""
        for k, table in enumerate(self.refs.blends):
            if all(picture.row(BAND_Y + y) == self.quantise(source_row(y), table)
                   for y in range(1, BAND_ROWS, 2)):
                return k
        return None

    def band(self, picture):
        """('title', None, k), ('strip', positions, k) or None, as analyse_band."""
        if all(picture.row(BAND_Y + y) == self.title_row(BAND_Y + y) for y in range(0, BAND_ROWS, 2)):
            return "title", None, self.blends(picture, lambda y: self.refs.title.row(BAND_Y + y))
        positions = self.positions(picture)
        if not positions:
            return None
        s = min(positions)
        start = (WIDTH - s) * 3
        return "strip", positions, self.blends(
            picture, lambda y: self.refs.ribbon.row(y)[start:start + WIDTH * 3])


def own_desktop(test, **kwargs):
    desktop = Desktop(**kwargs)
    test.addCleanup(desktop.stop)
    desktop.start()
    return desktop


def with_children(desktop):
    for name in ("vsid.exe", "x64.exe"):
        desktop.install_standin(name)


def record(desktop, name, timeout=3.0):
    path = os.path.join(desktop.play, name + ".record")
    wait_for(lambda: os.path.exists(path), timeout, path)
    return harness.read_record(path)


def escape_ends_with_0(test, desktop, launcher, window):
    desktop.focus(window)
    time.sleep(0.2)
    desktop.key_down("Escape")
    try:
        code = launcher.wait(2.0)
    finally:
        desktop.key_up("Escape")
    test.assertEqual(code, 0, launcher.stderr())
    test.assertEqual(launcher.stderr(), "")


def idle_share_then_2_starts_the_game(test, desktop, launcher, window, seconds=IDLE_SECONDS):
    """The launcher's share of a core on the idle title over `seconds`, in
    percent; then key 2 ends it with 0 after starting the windowed game."""
    ticks, clock = launcher.cpu_ticks(), time.monotonic()
    time.sleep(seconds)
    busy = (launcher.cpu_ticks() - ticks) / os.sysconf("SC_CLK_TCK")
    share = 100.0 * busy / (time.monotonic() - clock)

    desktop.focus(window)
    time.sleep(0.2)
    desktop.hold_key("2")
    test.assertEqual(launcher.wait(3.0), 0, launcher.stderr())
    test.assertEqual(launcher.stderr(), "")
    test.assertEqual(record(desktop, "vsid.exe")["arg"], PLAYER_ARGS)
    test.assertEqual(record(desktop, "x64.exe")["arg"], WINDOWED_ARGS)
    return share


class Depths(unittest.TestCase):
    """One X server per depth: the title's pixels, the ticker's band and its
    movement, and 2 starting the emulator. The idle CPU of each is printed."""

    def test_depths(self):
        refs = References.load()
        idle = []
        for depth in (15, 16, 24):
            with self.subTest(depth=depth):
                idle.append((depth, self.check_depth(refs, depth)))
        sys.stderr.write("\n[e2e] idle launcher over %.0f s: %s\n" % (
            IDLE_SECONDS, ", ".join(f"depth {d} {share:.1f} %" for d, share in idle)))

    def check_depth(self, refs, depth):
        d = own_desktop(self, depth=depth)
        with_children(d)
        view = Quantised(refs, CHANNEL_BITS[depth])
        launcher = d.start_launcher()
        window = d.find_window(launcher=launcher)
        g = d.settled_geometry(window)
        self.assertEqual((g["client_x"], g["client_y"], g["client_w"], g["client_h"]),
                         (192, 144, WIDTH, HEIGHT), g)

        # The title, and the band as one strip with its scan lines blended
        # at 8 bits per channel; then the same a moment later, moved left.
        seen = []
        for n in range(2):
            picture = d.capture(window)
            what = f"depth {depth}, picture {n}"
            y = view.first_wrong_title_row(picture)
            self.assertIsNone(y, f"{what}: title row {y} differs from the quantised composition")
            band = view.band(picture)
            self.assertIsNotNone(band, f"{what}: the band is neither the title's rows nor a strip")
            source, positions, blends = band
            self.assertEqual(source, "strip", what)
            self.assertIsNotNone(blends, f"{what}: the odd rows are not the strip's blended "
                                         f"with the scan lines at 8 bits")
            seen.append(positions)
            time.sleep(0.5)
        moved = (min(seen[0]) - min(seen[1])) % refs.cycle
        self.assertGreater(moved, 20, f"depth {depth}: the text moved {moved} px in 0.5 s ({seen})")

        share = idle_share_then_2_starts_the_game(self, d, launcher, window)
        d.stop()
        return share


# name, environment the user has: every one of them names a driver or a
# framebuffer that the launcher does not use.
SDL_VARIABLES = [
    ("Wayland desktop", {"SDL_VIDEODRIVER": "wayland", "WAYLAND_DISPLAY": "wayland-quorbel-none"}),
    ("dummy driver", {"SDL_VIDEODRIVER": "dummy"}),
    ("offscreen driver", {"SDL_VIDEODRIVER": "offscreen"}),
    ("accelerated framebuffer", {"SDL_FRAMEBUFFER_ACCELERATION": "1"}),
    ("OpenGL framebuffer", {"SDL_FRAMEBUFFER_ACCELERATION": "opengl"}),
]


class SdlVariables(unittest.TestCase):
    """The user's SDL variables leave the launcher as it is: its window on
    the X display that DISPLAY names, centred, showing the title."""

    def test_variables(self):
        refs = References.load()
        title = Quantised(refs, CHANNEL_BITS[24])
        for name, env in SDL_VARIABLES:
            with self.subTest(name):
                d = own_desktop(self)
                with_children(d)
                launcher = d.start_launcher(env=env)
                window = d.find_window(launcher=launcher)
                g = d.settled_geometry(window)
                self.assertEqual((g["client_x"], g["client_y"], g["client_w"], g["client_h"]),
                                 (192, 144, WIDTH, HEIGHT), g)
                y = title.first_wrong_title_row(d.capture(window))
                self.assertIsNone(y, f"{name}: title row {y} differs from the composition")
                escape_ends_with_0(self, d, launcher, window)
                d.stop()

    def test_display_keeps_its_meaning(self):
        # No DISPLAY: the start-up error, whatever driver the variables name
        # (SDL's offscreen and dummy drivers would run without any display).
        for name, env in SDL_VARIABLES:
            with self.subTest(name):
                d = own_desktop(self, x_server=False)
                with_children(d)
                launcher = d.start_launcher(env=dict(env, DISPLAY=None))
                self.assertEqual(launcher.wait(10.0), 0, launcher.stderr())
                self.assertEqual(harness.launcher_lines(launcher.stderr()), NO_SCREEN_LINE)
                self.assertEqual(d.records(), {}, "a child program was started")
                d.stop()


class Owner(unittest.TestCase):
    """A top-level window without owner, on a bare server and under openbox."""

    def test_no_owner(self):
        for window_manager in (False, True):
            with self.subTest(window_manager=window_manager):
                d = own_desktop(self, window_manager=window_manager)
                with_children(d)
                launcher = d.start_launcher()
                window = d.find_window(launcher=launcher)
                done = subprocess.run(
                    ["xprop", "-id", str(window), "WM_TRANSIENT_FOR", "_NET_WM_WINDOW_TYPE"],
                    env=d.env(), capture_output=True, text=True, timeout=10)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertIn("WM_TRANSIENT_FOR:  not found.", done.stdout)
                self.assertIn("_NET_WM_WINDOW_TYPE_NORMAL", done.stdout)
                escape_ends_with_0(self, d, launcher, window)
                d.stop()


class ErrorBox(unittest.TestCase):
    """At depth 8 the start-up check fails and the launcher shows the "Error"
    box (SDL draws it in a forked process). Ended from outside, the launcher
    takes the box with it; dismissed, the box ends the launcher with 0."""

    @classmethod
    def setUpClass(cls):
        # The box's process, orphaned, comes to this process to be reaped.
        processes.become_subreaper()

    def test_box_goes_with_the_launcher(self):
        for how in (signal.SIGHUP, signal.SIGTERM, signal.SIGKILL, "Return"):
            name = how if isinstance(how, str) else how.name
            with self.subTest(name):
                self.check_end(how)

    def check_end(self, how):
        d = own_desktop(self, depth=8)
        with_children(d)
        launcher = d.start_launcher()
        box = d.find_window(ERROR_CAPTION, launcher=launcher)
        helpers = [pid for pid, state, _ in processes.children_of(launcher.pid) if state != "Z"]
        self.addCleanup(lambda: [processes.kill_and_reap(pid) for pid in helpers])
        if isinstance(how, str):
            d.focus(box)
            d.hold_key(how)
            self.assertEqual(launcher.wait(3.0), 0, launcher.stderr())
            # Asked for before SDL's video ran, the box's line goes to
            # stderr too: SDL's success means nothing then.
            self.assertEqual(harness.launcher_lines(launcher.stderr()), NO_SCREEN_LINE)
        else:
            time.sleep(0.2)
            os.kill(launcher.pid, how)
            self.assertEqual(launcher.wait(3.0), -how)
        self.assertTrue(processes.wait_until(lambda: not d.windows_titled(ERROR_CAPTION), 3.0),
                        f"the box is still there: {d.windows_titled(ERROR_CAPTION)}")
        for pid in helpers:
            self.assertTrue(processes.wait_until(lambda: not processes.alive(pid), 2.0),
                            f"the box's process {pid} outlived the launcher: {processes.stat(pid)}")
        self.assertEqual(d.records(), {}, "a child program was started")
        d.stop()


class LateWindowManager(unittest.TestCase):
    """openbox started a moment before the launcher, still busy starting: the
    frame ends up centred all the same (800 x 500: the frame is taller than
    the screen, so it sits at the top), and a map request that a starting
    window manager lost does not leave the launcher without its window."""

    def test_frame_is_centred(self):
        for delay in (0.0, 0.01, 0.03):
            with self.subTest(delay=delay):
                d = own_desktop(self, screen="800x500x24")
                with_children(d)
                d.start_window_manager(wait=False)
                time.sleep(delay)
                launcher = d.start_launcher()
                window = d.find_window(launcher=launcher)
                g = d.settled_geometry(window, quiet=1.0, timeout=8.0)
                self.assertIsNotNone(g["net_extents"], g)
                self.assertNotEqual(g["frame"], window, "openbox did not reparent the window")
                self.assertEqual((g["client_w"], g["client_h"]), CLIENT_SIZE, g)
                want = ((g["screen_w"] - min(g["outer_w"], g["screen_w"])) // 2,
                        (g["screen_h"] - min(g["outer_h"], g["screen_h"])) // 2)
                self.assertEqual((g["outer_x"], g["outer_y"]), want, g)
                self.assertTrue(launcher.running(), launcher.stderr())
                d.stop()

    def test_a_lost_map_request_is_made_again(self):
        # A window manager still starting can lose the map request the server
        # passed on to it; SDL alone would then wait for the window for ever.
        d = own_desktop(self)
        with_children(d)
        manager = subprocess.Popen([d.xprobe_path, "drop-first-map", "20"], env=d.env(),
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(manager.kill)
        self.assertEqual(manager.stdout.readline().strip(), "ready", "xprobe drop-first-map did not start")
        launcher = d.start_launcher()
        window = d.find_window(launcher=launcher, timeout=5.0)
        first, second = manager.stdout.readline().split(), manager.stdout.readline().split()
        self.assertEqual((first, second), (["dropped", str(window)], ["mapped", str(window)]))
        self.assertTrue(launcher.running(), launcher.stderr())
        escape_ends_with_0(self, d, launcher, window)


if __name__ == "__main__":
    unittest.main()
