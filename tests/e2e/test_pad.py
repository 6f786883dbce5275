"""Game controllers: the launcher with SDL's virtual pad beside it in its own
process (QUORBEL_PADDED, built from padded_launcher.cpp), driven through a
script file, with stand-ins for vsid.exe and x64.exe that record how they
were started. A or Start released starts the game full screen, X released in
a window, B held ends the launcher; nothing else on a pad does anything."""

import os
import time
import unittest

from harness import HarnessError, required_path
from test_play import FULL_SCREEN_ARGS, WINDOWED_ARGS, Play, wait_for

HOLD_S = 0.15  # longer than a main-loop pass on a busy machine


class PadScript:
    """The padded launcher's command file (see padded_launcher.cpp)."""

    def __init__(self, path):
        self.path = path
        self.sent = 0
        open(path, "w").close()

    def done(self):
        try:
            with open(self.path + ".done") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def write(self, *lines):
        """Appends the lines without waiting for them (before the start)."""
        with open(self.path, "a") as f:
            f.write("".join(line + "\n" for line in lines))
        self.sent += len(lines)

    def send(self, *lines):
        """Appends the lines and waits until they are carried out."""
        self.write(*lines)
        wait_for(lambda: len(self.done()) >= self.sent, 3.0, f"the pad to carry out {lines}")
        errors = [line for line in self.done() if line.startswith("error:")]
        if errors:
            raise HarnessError(f"the pad failed: {errors}")

    def hold(self, button, seconds=HOLD_S):
        self.send(f"press {button}")
        time.sleep(seconds)
        self.send(f"release {button}")


class Padded(Play):
    """Play with the padded launcher; PLUGGED lists the script's lines
    written before the launcher starts, carried out as soon as it has
    started its controllers."""

    PLUGGED = ("attach",)

    def setUp(self):
        self.padded = required_path("QUORBEL_PADDED")
        super().setUp()

    def start_and_find(self, **kwargs):
        self.pad = PadScript(os.path.join(self.desktop.workdir, "pad.script"))
        self.pad.write(*self.PLUGGED)
        env = dict(kwargs.pop("env", None) or {})
        env["QUORBEL_PAD_SCRIPT"] = self.pad.path
        launcher, window = super().start_and_find(binary=self.padded, env=env, **kwargs)
        wait_for(lambda: len(self.pad.done()) >= self.pad.sent, 3.0, "the plugged pad")
        return launcher, window

    def assert_game_started(self, args):
        self.assert_ended_with_0()
        self.assertEqual(self.record("x64.exe")["arg"], args)

    def assert_nothing_happened(self):
        time.sleep(0.4)
        self.assertTrue(self.launcher.running(), self.launcher.stderr())
        self.assertTrue(self.no_record("x64.exe"))


class Buttons(Padded):
    def test_a_released_starts_the_game_full_screen(self):
        self.pad.send("press a")
        self.assert_nothing_happened()  # held does nothing
        self.pad.send("release a")
        self.assert_game_started(FULL_SCREEN_ARGS)

    def test_start_released_starts_the_game_full_screen(self):
        self.pad.hold("start")
        self.assert_game_started(FULL_SCREEN_ARGS)

    def test_x_released_starts_the_game_in_a_window(self):
        self.pad.hold("x")
        self.assert_game_started(WINDOWED_ARGS)

    def test_b_held_ends_without_a_game(self):
        player = self.record("vsid.exe")
        self.pad.send("press b")
        self.assert_ended_with_0()
        self.assertTrue(self.no_record("x64.exe"))
        self.assert_player_gone(player)

    def test_no_other_button_or_axis_does_anything(self):
        for button in ("y", "back", "guide", "leftshoulder", "rightshoulder", "leftstick",
                       "dpup", "dpdown", "dpleft", "dpright"):
            self.pad.hold(button, 0.1)
        for axis in ("leftx", "lefty", "rightx", "righty", "lefttrigger", "righttrigger"):
            self.pad.send(f"axis {axis} 32767", f"axis {axis} -32768", f"axis {axis} 0")
        self.assert_nothing_happened()
        self.pad.hold("x")
        self.assert_game_started(WINDOWED_ARGS)

    def test_a_button_and_the_key_it_stands_for_are_one_key(self):
        # A is keypad 1: while A is held, a press and release of keypad 1
        # releases nothing; the release of the last of them does.
        self.pad.send("press a")
        self.desktop.hold_keypad("1")
        self.assert_nothing_happened()
        self.pad.send("release a")
        self.assert_game_started(FULL_SCREEN_ARGS)

    def test_a_released_while_key_2_is_held_starts_full_screen(self):
        self.desktop.key_down("2")
        try:
            self.pad.hold("a")
            self.assert_game_started(FULL_SCREEN_ARGS)
        finally:
            self.desktop.key_up("2")


class HeldAtStart(Padded):
    PLUGGED = ("attach", "press a")

    def test_a_held_at_the_start_acts_once_released(self):
        self.assert_nothing_happened()
        self.pad.send("release a")
        self.assert_game_started(FULL_SCREEN_ARGS)


class HotPlug(Padded):
    PLUGGED = ()

    def test_a_pad_plugged_in_during_the_run_works(self):
        self.pad.send("attach")
        time.sleep(0.3)  # the launcher hears of it within its housekeeping
        self.pad.hold("x")
        self.assert_game_started(WINDOWED_ARGS)

    def test_a_pad_taken_away_with_a_held_releases_nothing_and_a_new_one_works(self):
        self.pad.send("attach")
        time.sleep(0.3)
        self.pad.send("press a")
        time.sleep(HOLD_S)
        self.pad.send("detach")
        self.assert_nothing_happened()
        self.pad.send("attach")
        time.sleep(0.3)
        self.pad.hold("x")
        self.assert_game_started(WINDOWED_ARGS)


class Focus(Padded):
    WINDOW_MANAGER = True

    def test_buttons_do_nothing_while_another_window_has_the_focus(self):
        self.other_window()
        self.pad.hold("a")
        self.pad.hold("x")
        self.pad.hold("b", 0.3)
        self.assert_nothing_happened()
        self.desktop.xprobe("focus", self.window)
        wait_for(lambda: self.desktop.focused_window() == self.window, 3.0, "the focus to return")
        self.assert_nothing_happened()  # nothing was kept from the time without the focus
        self.pad.hold("x")
        self.assert_game_started(WINDOWED_ARGS)

    def test_button_released_without_the_focus_counts_when_it_returns(self):
        self.pad.send("press x")
        time.sleep(HOLD_S)
        self.other_window()
        self.pad.send("release x")
        self.assert_nothing_happened()
        self.desktop.xprobe("focus", self.window)
        self.assert_game_started(WINDOWED_ARGS)


if __name__ == "__main__":
    unittest.main()
