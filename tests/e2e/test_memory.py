"""The launcher when memory runs out: started under an address-space limit
(prlimit --as) in steps around its own peak, with and without its children,
and ended each of the four ways (Escape, a close request, 1, 2). Wherever
the limit makes a step fail (SDL's start, the fonts, the tune player's start,
the box's text, the emulator's start), the launcher must do the next thing it
can and end with code 0: never a signal, never another code.

A start that fails the screen check shows the "Error" box, and 1 or 2
without an emulator shows the "Error" box that the game could not be started:
the test dismisses each box with Return. A run counts when the launcher ended
with 0 and its stderr holds no sign of a crash.

The peak is measured first, on a run without limit through key 2 with the
stand-ins as children; the sweep runs from MEMORY_BELOW_MB under it to
MEMORY_ABOVE_MB over it, in MEMORY_STEP_KB steps (environment variables
QUORBEL_MEMORY_BELOW_MB, QUORBEL_MEMORY_ABOVE_MB, QUORBEL_MEMORY_STEP_KB
change them). Limits so low that the dynamic loader cannot map the shared
libraries (exit code 127 before the launcher runs) are left out.

In the sanitizer build (QUORBEL_SANITIZED=1) an address-space limit cannot
be used: AddressSanitizer reserves terabytes of address space for its shadow
memory at start. There the launcher's allocator is limited instead:
ASAN_OPTIONS allocator_may_return_null=1 with max_allocation_size_mb of 1, 2
and 4, so that every allocation above the size fails (the pictures, the back
buffer and the surfaces at 1 MB) and malloc returns null to SDL, FreeType,
libpng and libjpeg. AddressSanitizer's operator new never throws (it ends the
process on any failure, whatever the options say): the launcher's own
std::bad_alloc paths are driven in-process instead, by
tests/children/memory_test.cpp, which runs in both builds."""

import os
import re
import shutil
import sys
import time

import harness
import processes
from harness import DesktopTest, HarnessError

ERROR_CAPTION = "Error"
# ("WARNING: AddressSanitizer failed to allocate" is what a refused
# allocation says in the sanitizer build, and no crash.)
CRASH_SIGNS = ("terminate called", "bad_alloc", "ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
               "runtime error:", "Segmentation fault", "Aborted")
SANITIZED = os.environ.get("QUORBEL_SANITIZED") == "1"
SANITIZER_LIMITS_MB = (1, 2, 4)
MEMORY_BELOW_MB = int(os.environ.get("QUORBEL_MEMORY_BELOW_MB", "8"))
MEMORY_ABOVE_MB = int(os.environ.get("QUORBEL_MEMORY_ABOVE_MB", "1"))
MEMORY_STEP_KB = int(os.environ.get("QUORBEL_MEMORY_STEP_KB", "256"))
WAYS = ("Escape", "close", "1", "2")


def report(text):
    sys.stderr.write(f"[memory] {text}\n")


def vm_peak_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        m = re.search(r"^VmPeak:\s+(\d+) kB", f.read(), re.M)
    return int(m.group(1))


class AddressSpaceSweep(DesktopTest):
    """Every limit, every way out, with and without children: code 0."""

    def setUp(self):
        processes.become_subreaper()  # the emulator stand-ins come here to be reaped
        super().setUp()
        d = self.desktop
        prlimit = shutil.which("prlimit", path="/usr/bin:/bin")
        if not prlimit:
            raise HarnessError("prlimit (util-linux) is missing")
        self.prlimit = prlimit
        self.play = os.path.realpath(d.play)
        self.binary = d.install_launcher(self.play)
        for name in ("117.sid", "joltrak16k.crt"):
            with open(os.path.join(self.play, name), "wb"):
                pass
        self.wrappers = d.folder("wrappers")

    def set_children(self, present):
        for name in ("vsid.exe", "x64.exe"):
            path = os.path.join(self.play, name)
            if os.path.exists(path):
                os.unlink(path)
            if present:
                self.desktop.install_standin(name, self.play)
        for name in os.listdir(self.play):
            if name.endswith(".record"):
                os.unlink(os.path.join(self.play, name))

    def limited(self, limit_kb):
        """A program that runs the launcher (exec: the same process) under
        the address-space limit; in the sanitizer build, with allocations
        above limit_kb refused."""
        path = os.path.join(self.wrappers, f"limit-{limit_kb}")
        if not os.path.exists(path):
            with open(path, "w") as f:
                if SANITIZED:
                    options = f"allocator_may_return_null=1:max_allocation_size_mb={limit_kb // 1024}"
                    f.write(f"#!/bin/sh\nASAN_OPTIONS=\"${{ASAN_OPTIONS:+$ASAN_OPTIONS:}}{options}\" "
                            f"exec {self.binary}\n")
                else:
                    f.write(f"#!/bin/sh\nexec {self.prlimit} --as={limit_kb * 1024} -- {self.binary}\n")
            os.chmod(path, 0o755)
        return path

    def titled(self, title, launcher):
        """The launcher's viewable windows with that title, or []."""
        return [w for w, state in self.desktop.windows_titled(title) if state == "viewable"]

    def first_titled(self, title, launcher):
        found = self.titled(title, launcher)
        return found[0] if found else None

    def dismiss_box(self, launcher):
        """Return on the launcher's box, if one comes within a short time."""
        deadline = time.monotonic() + 3.0
        while launcher.running() and time.monotonic() < deadline:
            boxes = self.titled(ERROR_CAPTION, launcher)
            if boxes:
                self.desktop.focus(boxes[0])
                self.desktop.hold_key("Return")
                return True
            time.sleep(0.05)
        return False

    def run_once(self, limit_kb, way):
        """One launch under the limit, ended `way`; what happened, as a word."""
        d = self.desktop
        launcher = d.start_launcher(binary=self.limited(limit_kb), cwd=self.play)
        what = None
        deadline = time.monotonic() + 15.0
        while what is None:
            if not launcher.running():
                what = "ended at start-up"
            elif self.titled(ERROR_CAPTION, launcher):
                self.dismiss_box(launcher)
                what = "start-up box"
            elif (window := self.first_titled(harness.TITLE, launcher)) is not None:
                time.sleep(0.3)  # well inside the main loop, or the screen's box is up
                if self.titled(ERROR_CAPTION, launcher):
                    self.dismiss_box(launcher)  # the screen could not be made
                    what = "window, screen box"
                    continue
                try:
                    d.focus(window)
                    if way == "close":
                        d.close_request(window)
                    else:
                        d.hold_key(way)
                except HarnessError:
                    if launcher.running():
                        raise
                    what = "ended with its window up"  # the window went before the way out
                    continue
                what = "title"
                if self.dismiss_box(launcher):
                    what = "title, box"
            elif time.monotonic() > deadline:
                raise AssertionError(f"limit {limit_kb} kB: neither a window nor an end within 15 s; "
                                     f"stderr {launcher.stderr()!r}")
            else:
                time.sleep(0.02)
        code = launcher.wait(10.0)
        stderr = launcher.stderr()
        if code == 127 and "error while loading shared libraries" in stderr:
            return "below the dynamic loader's floor"
        self.assertEqual(code, 0, f"limit {limit_kb} kB, {way}, {what}: stderr {stderr!r}")
        for sign in CRASH_SIGNS:
            self.assertNotIn(sign, stderr, f"limit {limit_kb} kB, {way}, {what}")
        return what

    def measure_peak(self):
        self.set_children(True)
        launcher = self.desktop.start_launcher(binary=self.binary, cwd=self.play)
        window = self.desktop.find_window(launcher=launcher)
        self.desktop.focus(window)
        time.sleep(0.5)
        peak = vm_peak_kb(launcher.pid)
        self.desktop.hold_key("2")
        self.assertEqual(launcher.wait(5.0), 0, launcher.stderr())
        return peak

    def test_every_limit_and_way_ends_with_0(self):
        if SANITIZED:
            limits = [mb * 1024 for mb in SANITIZER_LIMITS_MB]
            report(f"largest allocation allowed: {SANITIZER_LIMITS_MB} MB")
        else:
            peak = self.measure_peak()
            limits = range((peak // 1024 - MEMORY_BELOW_MB) * 1024,
                           (peak // 1024 + MEMORY_ABOVE_MB) * 1024 + 1, MEMORY_STEP_KB)
            report(f"peak {peak} kB; limits {limits[0]}..{limits[-1]} kB in steps of {MEMORY_STEP_KB} kB")
        seen = set()
        for children in (True, False):
            self.set_children(children)
            for limit in limits:
                outcomes = []
                for way in WAYS:
                    with self.subTest(children=children, limit=limit, way=way):
                        outcomes.append(self.run_once(limit, way))
                report(f"{'with' if children else 'without'} children, {limit} kB: "
                       + ", ".join(f"{w}: {o}" for w, o in zip(WAYS, outcomes)))
                seen.update(outcomes)
                self.set_children(children)  # the records go; the stand-ins stay
        # The sweep spans the launcher's failures at start-up and its full run.
        self.assertIn("title", seen)
        if not SANITIZED:
            self.assertTrue(seen & {"start-up box", "window, screen box", "ended at start-up"}, seen)
