"""The launcher on X11 desktops that publish a whole-number scale.

A desktop at scale 2 or 3 publishes it as Xft.dpi (192, 288) in the root
window's resources, which the tests set with `xrdb -merge` before the
launcher starts, or as GDK_SCALE in the environment. The window's client
area is then 640·s × 480·s, centred, and shows every pixel of the 640 × 480
picture as an s × s block of one colour: each capture is checked block by
block and, shrunk back to one pixel per block, matched exactly against
title_reference's title and ticker strips (at depth 16 as a 5- and 6-bit
surface shows them). Desktops whose scale is below 2, or whose screen is too
small for the scaled window with its frame, get the window at 1×.
"""

import subprocess
import sys
import time
import unittest

import processes
from harness import CLIENT_SIZE, HarnessError, Picture
from test_displays import (CHANNEL_BITS, Quantised, escape_ends_with_0, idle_share_then_2_starts_the_game,
                           own_desktop, with_children)
from test_title import References

WIDTH, HEIGHT = CLIENT_SIZE
SCREEN_4K = "3840x2160x24"
IDLE_SECONDS = 2.0


def dpi(value):
    return f"Xft.dpi:\t{value}\n"


def publish_resources(desktop, text):
    """Merges `text` into the root window's RESOURCE_MANAGER, as a desktop
    session does at log-in."""
    done = subprocess.run(["xrdb", "-nocpp", "-merge"], input=text, env=desktop.env(),
                          capture_output=True, text=True, timeout=10)
    if done.returncode != 0:
        raise HarnessError(f"xrdb -merge failed: {done.stderr.strip()}")
    query = subprocess.run(["xrdb", "-query"], env=desktop.env(), capture_output=True, text=True,
                           timeout=10)
    if text.strip() not in query.stdout:
        raise HarnessError(f"the root's resources are {query.stdout!r} after merging {text!r}")


def start_on(test, screen, resources=None, env=None, window_manager=False):
    """A Desktop of that screen with the resources published, the stand-ins
    in place and the launcher started (GDK_SCALE only where `env` sets it:
    the harness leaves the developer's out); (desktop, launcher, window)."""
    d = own_desktop(test, screen=screen, window_manager=window_manager)
    with_children(d)
    if resources:
        publish_resources(d, resources)
    launcher = d.start_launcher(env=env)
    return d, launcher, d.find_window(launcher=launcher)


def shrink(picture, scale):
    """The picture with each scale × scale block as one pixel; AssertionError
    naming the first block that is not one colour."""
    if (picture.width, picture.height) != (WIDTH * scale, HEIGHT * scale):
        raise AssertionError(f"a {picture.width} x {picture.height} capture at scale {scale}")
    small = bytearray(WIDTH * HEIGHT * 3)
    for y in range(HEIGHT):
        top = picture.row(y * scale)
        for k in range(1, scale):
            if picture.row(y * scale + k) != top:
                x = next(i for i in range(WIDTH * scale)
                         if picture.pixel(i, y * scale + k) != picture.pixel(i, y * scale))
                raise AssertionError(f"block ({x // scale}, {y}): window row {y * scale + k} differs "
                                     f"from row {y * scale} at column {x}")
        row = bytearray(WIDTH * 3)
        for c in range(3):
            row[c::3] = top[c::3 * scale]
        grown = bytearray(WIDTH * scale * 3)
        for k in range(scale):
            for c in range(3):
                grown[k * 3 + c::3 * scale] = row[c::3]
        if grown != top:
            x = next(i for i in range(WIDTH * scale) if grown[i * 3:i * 3 + 3] != top[i * 3:i * 3 + 3])
            raise AssertionError(f"block ({x // scale}, {y}): window column {x} differs from the "
                                 f"block's first column in row {y * scale}")
        small[y * WIDTH * 3:(y + 1) * WIDTH * 3] = row
    return Picture(WIDTH, HEIGHT, bytes(small))


class ScaledChecks:
    """Mixed into a unittest.TestCase: the checks of one launcher at a scale."""

    def assertCentredAt(self, desktop, window, scale):
        """The client area's size at the scale, its outer frame centred; the geometry."""
        g = desktop.settled_geometry(window)
        self.assertEqual((g["client_w"], g["client_h"]), (WIDTH * scale, HEIGHT * scale), g)
        want = ((g["screen_w"] - min(g["outer_w"], g["screen_w"])) // 2,
                (g["screen_h"] - min(g["outer_h"], g["screen_h"])) // 2)
        self.assertEqual((g["outer_x"], g["outer_y"]), want, g)
        return g

    def assertShowsTitle(self, desktop, window, view, scale, what):
        """The capture in blocks of one colour, the title exactly, the band a
        ticker strip with its scan lines; the strip's positions."""
        picture = shrink(desktop.capture(window), scale)
        y = view.first_wrong_title_row(picture)
        self.assertIsNone(y, f"{what}: title row {y} differs from the composition")
        band = view.band(picture)
        self.assertIsNotNone(band, f"{what}: the band is neither the title's rows nor a ticker strip")
        source, positions, blends = band
        self.assertIsNotNone(blends, f"{what}: the band's odd rows are not its even rows blended "
                                     f"with the scan lines")
        return positions if source == "strip" else set()


class Scaled(ScaledChecks, unittest.TestCase):
    """On a 3840 × 2160 screen at scale 2 and 3: the size and place, the
    title in blocks, the ticker moving in blocks, the repaint after another
    window went, and 2 starting the game. The idle CPU of each is printed."""

    # name, screen, resources, environment, scale
    CASES = [
        ("Xft.dpi 192", SCREEN_4K, dpi(192), None, 2),
        ("Xft.dpi 288", SCREEN_4K, dpi(288), None, 3),
        ("GDK_SCALE=2 without Xft.dpi", SCREEN_4K, None, {"GDK_SCALE": "2"}, 2),
        ("depth 16, Xft.dpi 192", "3840x2160x16", dpi(192), None, 2),
    ]

    def test_scaled_desktops(self):
        refs = References.load()
        idle = []
        for name, screen, resources, env, scale in self.CASES:
            with self.subTest(name):
                idle.append((name, self.check(refs, name, screen, resources, env, scale)))
        sys.stderr.write(f"\n[e2e] idle launcher over {IDLE_SECONDS:.0f} s: "
                         + ", ".join(f"{name} {share:.1f} %" for name, share in idle) + "\n")

    def check(self, refs, name, screen, resources, env, scale):
        d, launcher, window = start_on(self, screen, resources, env)
        view = Quantised(refs, CHANNEL_BITS[int(screen.split("x")[2])])
        g = self.assertCentredAt(d, window, scale)

        seen = []
        for n in range(2):
            positions = self.assertShowsTitle(d, window, view, scale, f"{name}, picture {n}")
            self.assertTrue(positions, f"{name}, picture {n}: the band shows the title's own rows")
            seen.append(positions)
            time.sleep(0.5)
        moved = (min(seen[0]) - min(seen[1])) % refs.cycle
        self.assertGreater(moved, 20, f"{name}: the text moved {moved} px in 0.5 s ({seen})")

        # Another window over the middle of the client area, then gone: the
        # repaint shows the title in blocks again.
        cover = d.start_client("xmessage", "-geometry",
                               f"{200 * scale}x{150 * scale}+{g['client_x'] + 150 * scale}"
                               f"+{g['client_y'] + 200 * scale}", "-bg", "#20c040", "in the way")
        d.find_window("xmessage")
        covered = lambda: view.first_wrong_title_row(shrink_or_none(d.capture(window), scale)) is not None
        self.assertTrue(processes.wait_until(covered, 5.0), f"{name}: the other window never showed")
        cover.kill()
        cover.wait(5)
        repainted = lambda: not covered()
        self.assertTrue(processes.wait_until(repainted, 3.0, step=0.05), f"{name}: no repaint")
        self.assertShowsTitle(d, window, view, scale, f"{name}, after the repaint")

        share = idle_share_then_2_starts_the_game(self, d, launcher, window, IDLE_SECONDS)
        d.stop()
        return share


def shrink_or_none(picture, scale):
    """shrink(), or a picture that matches nothing while the blocks are
    broken (another window's edge can cut through a block)."""
    try:
        return shrink(picture, scale)
    except AssertionError:
        return Picture(WIDTH, HEIGHT, bytes(WIDTH * HEIGHT * 3))


class Fitting(ScaledChecks, unittest.TestCase):
    """The scale a desktop gets: below 192 dpi none, and never one at which
    the window with its frame would not fit the screen. Each picture is the
    exact title at that scale, and Escape ends the launcher."""

    # name, screen, resources, window manager, scale
    CASES = [
        ("Xft.dpi 144 on 3840 x 2160", SCREEN_4K, dpi(144), False, 1),
        ("Xft.dpi 192 on 1024 x 768", "1024x768x24", dpi(192), False, 1),
        ("Xft.dpi 192 on 1280 x 960, no frame", "1280x960x24", dpi(192), False, 2),
        ("Xft.dpi 192 on 1280 x 960, openbox's frame", "1280x960x24", dpi(192), True, 1),
        ("Xft.dpi 288 on 3840 x 2160, openbox's frame", SCREEN_4K, dpi(288), True, 3),
        ("Xft.dpi 288 on 1920 x 1440, openbox's frame", "1920x1440x24", dpi(288), True, 2),
    ]

    def test_scales(self):
        refs = References.load()
        view = Quantised(refs, CHANNEL_BITS[24])
        for name, screen, resources, window_manager, scale in self.CASES:
            with self.subTest(name):
                d, launcher, window = start_on(self, screen, resources, window_manager=window_manager)
                g = self.assertCentredAt(d, window, scale)
                if window_manager:
                    self.assertIsNotNone(g["net_extents"], g)
                self.assertShowsTitle(d, window, view, scale, name)
                escape_ends_with_0(self, d, launcher, window)
                d.stop()


if __name__ == "__main__":
    unittest.main()
