"""The demo game that `make run` starts where there is no game: the folder the
build makes (QUORBEL_DEMO, build/demo) with the tune 117.sid, the cartridge
joltrak16k.crt and the ROMs VICE loads (share/vice/C64), all assembled from
tools/demo/, run by Debian's real vsid and x64sc; and scripts/run.sh, which
chooses the folder the launcher starts in.

- Tune: vsid renders the tune into a WAV file on the demo's own ROMs. The
  sound holds at least six different notes, a low voice and a high voice
  sounding together, and does not repeat within 20 seconds. The same
  analysis of the tests' one-tone tune (c64.py) finds one note and one
  voice: the analysis itself tells one from the other.
- Cartridge: x64sc runs the cartridge on the demo's ROMs; its monitor shows
  the program counter in the cartridge, the face in RAM where the VIC-II
  reads it, JOLTRAK in letters of quarter blocks drawn from the face's
  glyphs and the lines of text; its screenshots hold at least four colours
  and change from one moment to the next.
- RunScript: run.sh with a stand-in launcher that records where and how it
  was started: the game's folder when it holds 117.sid, else the demo folder
  with HOME and VICE's XDG folders there, the user's HOME untouched, the X
  server's authority file and the sound server's cookie passed on.
- MakeRun: what `make run` does on a machine without the game, end to end:
  run.sh starts the real launcher in the demo, under openbox, with vsid and
  x64sc on PATH; the demo tune is heard while the title shows, 1 brings up
  the demo cartridge full screen, and the HOME it ran with holds nothing new.
"""

import math
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import numpy

import c64
import harness
import processes
from harness import DesktopTest, HarnessError
from test_vice import Monitor, file_size, free_loopback_port, vice_version, vicerc, wait_for, \
    wav_format

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
RUN_SCRIPT = os.path.join(TOP, "scripts", "run.sh")
sys.path.insert(0, os.path.join(TOP, "tools", "demo"))
sys.path.insert(0, os.path.join(TOP, "tools"))
import make_chargen  # noqa: E402
from make_font import read_sheet  # noqa: E402

PAL_CLOCK_HZ = 985248
ROMS = ("kernal-901227-03.bin", "basic-901226-01.bin", "chargen-901225-01.bin")
TUNE_SECONDS = 24.0


def report(text):
    sys.stderr.write(f"[demo] {text}\n")


def demo_folder():
    folder = harness.required_path("QUORBEL_DEMO")
    for name in ("117.sid", "joltrak16k.crt") + tuple(os.path.join("share", "vice", "C64", r)
                                                      for r in ROMS):
        if not os.path.isfile(os.path.join(folder, name)):
            raise HarnessError(f"the demo lacks {name}: build the target quorbel_demo")
    return folder


def installed(program):
    found = shutil.which(program, path="/usr/bin")
    if not found:
        raise HarnessError(f"/usr/bin/{program} is missing: scripts/install-deps.sh installs "
                           f"Debian's vice")
    return found


def vice_env(home, data_home, display=None):
    """VICE on a HOME of the test's own, its ROMs from data_home/vice/C64."""
    for sub in (".config", ".cache"):
        os.makedirs(os.path.join(home, sub), exist_ok=True)
    env = {"PATH": "/usr/bin:/bin", "HOME": home, "XDG_DATA_HOME": data_home,
           "XDG_CONFIG_HOME": os.path.join(home, ".config"),
           "XDG_CACHE_HOME": os.path.join(home, ".cache"),
           "NO_AT_BRIDGE": "1", "GSETTINGS_BACKEND": "memory"}
    if display:
        env["DISPLAY"] = display
    return env


# ---- listening ---------------------------------------------------------------

LOW_VOICE_HZ = (50, 250)     # where the bass plays
HIGH_VOICE_HZ = (380, 2100)  # where the lead plays
WINDOW = 4096                # samples a window (85 ms at 48 kHz)


def semitone(hz):
    """The nearest note, as a MIDI number (A4 = 69)."""
    return int(round(12 * math.log2(hz / 440.0) + 69))


def wav_samples(path):
    rate, channels, bits, start = wav_format(path)
    if (channels, bits) != (1, 16):
        raise AssertionError(f"{path}: {channels} channels of {bits} bits")
    with open(path, "rb") as f:
        f.seek(start)
        data = f.read()
    return rate, numpy.frombuffer(data[:len(data) // 2 * 2], dtype="<i2").astype(float)


def pitches(samples, rate):
    """For each window (half a window apart): the loudest sample and the
    fundamentals heard, [(Hz, strength)], loudest first. A fundamental is a
    spectral peak of at least 1/20 of the window's strongest that is not a
    harmonic of a lower one: not at a whole multiple of a lower peak at least
    as strong (the SID's waveforms have weaker harmonics than fundamentals,
    so a louder note an octave or a twelfth above a quieter one is a note)."""
    hann = numpy.hanning(WINDOW)
    bins = numpy.fft.rfftfreq(WINDOW, 1.0 / rate)
    found = []
    for at in range(0, len(samples) - WINDOW, WINDOW // 2):
        part = samples[at:at + WINDOW]
        spectrum = numpy.abs(numpy.fft.rfft(part * hann))
        top = spectrum[1:].max()
        peaks = []
        if top > 0:
            for k in range(2, len(spectrum) - 1):
                s = spectrum[k]
                if s >= top / 20 and s > spectrum[k - 1] and s >= spectrum[k + 1] \
                        and bins[k] >= LOW_VOICE_HZ[0] and bins[k] <= HIGH_VOICE_HZ[1] * 2:
                    # The peak's centre between the bins (a parabola through three).
                    a, b, c = spectrum[k - 1], s, spectrum[k + 1]
                    shift = 0.5 * (a - c) / (a - 2 * b + c) if a - 2 * b + c else 0.0
                    peaks.append(((k + shift) * rate / WINDOW, s))
        fundamentals = []
        for hz, strength in sorted(peaks):
            if not any(abs(hz / low - round(hz / low)) < 0.03 * round(hz / low)
                       for low, louder in fundamentals
                       if round(hz / low) >= 2 and louder >= strength):
                fundamentals.append((hz, strength))
        fundamentals.sort(key=lambda p: -p[1])
        found.append((numpy.abs(part).max(), fundamentals))
    return found


def listen(samples, rate):
    """What the sound holds: the lead's note in each loud window (None where
    none is heard, or the window is quiet), the set of notes heard in at
    least two windows, and the share of loud windows in which a low and a
    high voice sound together."""
    lead, together, loud = [], 0, 0
    for loudest, fundamentals in pitches(samples, rate):
        high = [hz for hz, _ in fundamentals if HIGH_VOICE_HZ[0] <= hz <= HIGH_VOICE_HZ[1]]
        low = [hz for hz, _ in fundamentals if LOW_VOICE_HZ[0] <= hz <= LOW_VOICE_HZ[1]]
        if loudest < 300:
            lead.append(None)
            continue
        loud += 1
        lead.append(semitone(high[0]) if high else None)
        if high and low:
            together += 1
    counts = {}
    for note in lead:
        if note is not None:
            counts[note] = counts.get(note, 0) + 1
    notes = {n for n, c in counts.items() if c >= 2}
    return lead, notes, together / loud if loud else 0.0


def shortest_repeat(samples, rate, longest_s):
    """The shortest shift, from 1 s up to longest_s, after which the sound
    comes again as it was: the spectra (50 Hz to twice the lead's top, each
    scaled to length 1) of the windows a shift apart alike on average by 0.9
    or more (the tune itself stays under 0.5, a part played over and over
    above 0.97). None if there is none."""
    hop, hann = WINDOW // 4, numpy.hanning(WINDOW)
    bins = numpy.fft.rfftfreq(WINDOW, 1.0 / rate)
    band = (bins >= LOW_VOICE_HZ[0]) & (bins <= 2 * HIGH_VOICE_HZ[1])
    frames = numpy.array([numpy.abs(numpy.fft.rfft(samples[at:at + WINDOW] * hann))[band]
                          for at in range(0, len(samples) - WINDOW, hop)])
    norms = numpy.linalg.norm(frames, axis=1, keepdims=True)
    frames /= numpy.where(norms > 0, norms, 1)
    per_second = rate / hop
    for shift in range(int(per_second), min(int(longest_s * per_second),
                                            len(frames) - int(per_second)) + 1):
        if numpy.mean(numpy.sum(frames[:-shift] * frames[shift:], axis=1)) >= 0.9:
            return shift / per_second
    return None


def render(tune, seconds, folder, roms_home):
    """The tune as vsid plays it for `seconds` of emulated time, into a WAV file."""
    wav = os.path.join(folder, "tune.wav")
    home = os.path.join(folder, "home")
    done = subprocess.run(
        [installed("vsid"), "-console", "-sounddev", "wav", "-soundarg", wav,
         "-limitcycles", str(int(seconds * PAL_CLOCK_HZ)), tune],
        env=vice_env(home, roms_home), stdin=subprocess.DEVNULL, capture_output=True, text=True,
        timeout=seconds * 3 + 30)
    if not os.path.isfile(wav) or file_size(wav) < 4096:
        raise AssertionError(f"vsid wrote no sound (exit {done.returncode}): {done.stdout[-2000:]}")
    return wav


class Tune(unittest.TestCase):
    """The demo's tune, rendered once by the real vsid for the whole class."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="quorbel-demo-tune-")
        demo = demo_folder()
        started = time.monotonic()
        cls.rate, cls.samples = wav_samples(
            render(os.path.join(demo, "117.sid"), TUNE_SECONDS, cls.folder,
                   os.path.join(demo, "share")))
        report(f"{len(cls.samples) / cls.rate:.1f} s of the demo tune rendered in "
               f"{time.monotonic() - started:.1f} s")
        _, cls.notes, cls.together = listen(cls.samples, cls.rate)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def test_the_tune_is_rendered_whole(self):
        self.assertGreater(len(self.samples) / self.rate, TUNE_SECONDS - 1.5)
        self.assertGreater(numpy.abs(self.samples).max(), 2000, "the tune is heard")

    def test_several_notes(self):
        names = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]
        report("lead notes: " + " ".join(f"{names[n % 12]}{n // 12 - 1}" for n in sorted(self.notes)))
        self.assertGreaterEqual(len(self.notes), 6, self.notes)

    def test_two_voices_at_once(self):
        report(f"a low and a high voice together in {self.together:.0%} of the loud windows")
        self.assertGreater(self.together, 0.8)

    def test_no_repeat_within_20_seconds(self):
        repeat = shortest_repeat(self.samples, self.rate, 20.0)
        self.assertIsNone(repeat, f"the tune comes again after {repeat} s")

    def test_a_repeat_is_found_where_there_is_one(self):
        """The repeat finder on parts of the tune played over and over."""
        for seconds in (4.5, 7.3, 19.0):
            part = self.samples[:int(seconds * self.rate)]
            repeat = shortest_repeat(numpy.concatenate([part] * 3)[:len(self.samples)],
                                     self.rate, 20.0)
            self.assertIsNotNone(repeat, seconds)
            self.assertAlmostEqual(repeat, seconds, delta=0.1)

    def test_one_tone_is_one_note_and_one_voice(self):
        """The tests' one-tone tune through the same ears."""
        with open(os.path.join(self.folder, "tone.sid"), "wb") as f:
            f.write(c64.psid())
        rate, samples = wav_samples(render(os.path.join(self.folder, "tone.sid"), 3.0,
                                           self.folder, os.path.join(demo_folder(), "share")))
        lead, notes, together = listen(samples[rate // 2:], rate)
        self.assertEqual(notes, {semitone(c64.TONE_HZ)})
        self.assertEqual(together, 0.0)


# ---- the cartridge ----------------------------------------------------------

TITLE = "JOLTRAK"
TITLE_ROW, TITLE_COLUMNS = 2, (3, 8, 13, 18, 23, 28, 33)
LINES = {7: "THE QUORBEL LAUNCHER'S DEMO GAME", 18: "CLOSE THE EMULATOR TO END."}
# VICE's screenshot of a PAL screen with the usual borders: 384 x 272, the
# text window's 320 x 200 at (32, 35).
SHOT_SIZE, TEXT_AT = (384, 272), (32, 35)


def screen_codes(text):
    """ASCII as the face's screen codes (capitals and @ from 0, the rest as is)."""
    return bytes(ord(c) - 0x40 if 0x40 <= ord(c) < 0x60 else ord(c) for c in text)


def big_letters(sheet):
    """The 4 x 4 screen codes of each letter of the title, drawn from its glyph:
    each 2 x 2 cells of the glyph one quarter-block character."""
    glyphs = read_sheet(sheet)
    by_rows = {}
    for code, cp in enumerate(make_chargen.FIRST_SET + make_chargen.EXTRA):
        by_rows.setdefault(tuple(glyphs[cp]), code)
    quads = [by_rows[tuple(make_chargen.quarter_rows(q))] for q in range(16)]
    letters = []
    for letter in TITLE:
        rows = glyphs[ord(letter)]
        cells = []
        for y in range(4):
            line = []
            for x in range(4):
                bits = [rows[2 * y + dy][2 * x + dx] == "#" for dy in (0, 1) for dx in (0, 1)]
                line.append(quads[bits[0] * 8 + bits[1] * 4 + bits[2] * 2 + bits[3]])
            cells.append(bytes(line))
        letters.append(cells)
    return letters


def png_picture(path):
    from PIL import Image
    with Image.open(path) as image:
        rgb = image.convert("RGB")
        return harness.Picture(rgb.width, rgb.height, rgb.tobytes())


class Cartridge(DesktopTest):
    """x64sc on the demo's ROMs with the demo's cartridge, under Xvfb."""

    def setUp(self):
        super().setUp()
        d = self.desktop
        self.demo = demo_folder()
        bin_folder = d.folder("bin")
        self.x64sc = os.path.join(bin_folder, "x64sc")
        shutil.copy(installed("x64sc"), self.x64sc)
        self.port = free_loopback_port()
        env = vice_env(d.folder("home"), os.path.join(self.demo, "share"), d.display)
        self.proc = subprocess.Popen(
            [self.x64sc, "-sounddev", "dummy", "-remotemonitor",
             "-remotemonitoraddress", f"ip4://127.0.0.1:{self.port}",
             "-cartcrt", os.path.join(self.demo, "joltrak16k.crt"), "-cartreset"],
            env=env, stdin=subprocess.DEVNULL, stdout=open(os.path.join(d.logs, "x64sc.log"), "wb"),
            stderr=subprocess.STDOUT, preexec_fn=harness._bind_to_parent(os.getpid()))
        self.addCleanup(lambda: (self.proc.kill(), self.proc.wait()))
        self.monitor = Monitor(self.port, 30)
        self.addCleanup(self.monitor.close)

    def memory(self, start, length):
        """Memory read in pieces (the monitor's answers stay short)."""
        return b"".join(self.monitor.memory(a, min(256, start + length - a))
                        for a in range(start, start + length, 256))

    def shot(self, name):
        path = os.path.join(self.desktop.logs, name)
        self.monitor.command(f'screenshot "{path}" 2')
        wait_for(lambda: file_size(path) > 0, 5, f"the screenshot {name}")
        return png_picture(path)

    def wait_for_title(self):
        """Until the cartridge has drawn its screen (the emulator may take a
        few seconds to come up); the emulation runs on after it."""
        def drawn():
            shown = screen_codes(LINES[18]) in self.memory(0x0400 + 18 * 40, 40)
            self.monitor.resume()
            return shown or time.sleep(0.2)
        wait_for(drawn, 30, "the cartridge's screen")

    def running_frames(self, seconds):
        """Lets the emulation run on for a while (every command stops it)."""
        if self.monitor.stopped:
            self.monitor.resume()
        time.sleep(seconds)

    def test_the_title_screen(self):
        self.wait_for_title()
        self.running_frames(0.5)
        pc = self.monitor.program_counter()
        self.assertTrue(0x8000 <= pc < 0xC000, f"the program counter {pc:04x} is in the cartridge")

        # The face, where the VIC-II reads the characters ($D018: screen at
        # $0400, characters at $3000).
        with open(os.path.join(self.demo, "share", "vice", "C64", ROMS[2]), "rb") as f:
            rom = f.read()
        self.assertEqual(self.memory(0xD018, 1)[0] & 0xFE, 0x1C)
        self.assertEqual(self.memory(0x3000, 0x400), rom[:0x400],
                         "the characters in RAM are the face's, as in the character ROM")
        self.assertEqual(self.memory(0x3400, 0x200), rom[0x800 + 0x200:0x800 + 0x400],
                         "and its further graphic symbols")

        screen = self.memory(0x0400, 1000)
        row = lambda r: screen[r * 40:(r + 1) * 40]
        sheet = os.path.join(TOP, "assets", "cbm-glyphs.txt")
        for letter, column, cells in zip(TITLE, TITLE_COLUMNS, big_letters(sheet)):
            drawn = [row(TITLE_ROW + y)[column:column + 4] for y in range(4)]
            self.assertEqual(drawn, cells, f"the big {letter}")
        for number, text in LINES.items():
            self.assertIn(screen_codes(text), row(number))

    def test_colours_and_movement(self):
        self.wait_for_title()
        self.running_frames(0.5)
        first = self.shot("first.png")
        self.running_frames(0.5)
        second = self.shot("second.png")
        self.assertEqual((first.width, first.height), SHOT_SIZE)
        x, y = TEXT_AT
        colours = first.colours()
        title = first.colours(x, y + TITLE_ROW * 8, x + 320, y + (TITLE_ROW + 4) * 8)
        report(f"{len(colours)} colours on the screen, {len(title)} in the title's rows")
        self.assertGreaterEqual(len(colours), 8)
        self.assertGreaterEqual(len(title), 4, "the title's letters in colours of their own")

        def differs(y0, y1):
            return first.rgb[y0 * first.width * 3:y1 * first.width * 3] != \
                second.rgb[y0 * first.width * 3:y1 * first.width * 3]
        self.assertTrue(differs(0, y), "the bars in the upper border move")
        self.assertTrue(differs(y + 23 * 8, y + 24 * 8), "the scroll line moves")
        self.assertTrue(differs(y + TITLE_ROW * 8, y + (TITLE_ROW + 4) * 8)
                        or differs(y + 20 * 8, y + 21 * 8), "the colours cycle")


    def emulator_window(self):
        """The emulator's main window: the one visible window of its process."""
        def found():
            done = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid)],
                                  env=self.desktop.env(), capture_output=True, text=True, timeout=10)
            return [int(w) for w in done.stdout.split()]
        wait_for(lambda: found() or time.sleep(0.1), 20, "the emulator's window")
        return found()[0]

    def ball(self):
        """(x, y, fire) of the ball as the cartridge keeps it (ball_x, ball_y,
        stick in zero page) and as the VIC-II shows it (sprite 0's position,
        size and colour), checked against each other."""
        x_lo, x_hi, y, stick = self.memory(0x1E, 4)
        vic = self.memory(0xD000, 0x30)
        x = x_lo | x_hi << 8
        self.assertEqual((vic[0x00] | (vic[0x10] & 1) << 8, vic[0x01]), (x, y), "sprite 0 is the ball")
        self.assertEqual(vic[0x15] & 1, 1, "the ball is shown")
        fire = bool(stick & 0x10)
        self.assertEqual((vic[0x17] & 1, vic[0x1D] & 1), (int(fire), int(fire)), "twice the size on fire")
        self.assertEqual(vic[0x27] & 15, 1 if fire else 7, "white on fire, else yellow")
        return x, y, fire

    def hold_keypad(self, key, ms):
        """Holds a keypad key while the emulation runs."""
        if self.monitor.stopped:
            self.monitor.resume()
        self.desktop.hold_keypad(key, ms)

    def joystick_on_the_keypad(self):
        """The title drawn, the emulator's window focused and Num Lock on:
        VICE's keypad joystick goes by the digits' keysyms (KP_8, not KP_Up)."""
        self.wait_for_title()
        self.desktop.focus(self.emulator_window())
        self.desktop.set_numlock(True)

    def test_the_keypad_joystick_moves_the_ball(self):
        """VICE's port 2 is the keypad joystick unless the settings say
        otherwise: keypad 8, 2, 4 and 6 point, 0 is fire."""
        self.joystick_on_the_keypad()
        x0, y0, fire = self.ball()
        self.assertEqual((x0, y0, fire), (32, 186, False), "the ball starts left of the last line, calm")
        self.running_frames(0.3)
        self.assertEqual(self.ball(), (x0, y0, False), "it stays put without the joystick")
        for key, (dx, dy) in (("6", (1, 0)), ("2", (0, 1)), ("4", (-1, 0)), ("8", (0, -1))):
            with self.subTest(key=key):
                x, y, _ = self.ball()
                self.hold_keypad(key, 400)
                x1, y1, _ = self.ball()
                moved = (x1 - x, y1 - y)
                report(f"keypad {key}: the ball moved by {moved}")
                self.assertEqual(((moved[0] > 0) - (moved[0] < 0), (moved[1] > 0) - (moved[1] < 0)),
                                 (dx, dy), moved)
                self.assertLessEqual(max(map(abs, moved)), 2 * 50, "two pixels a frame at most")
        self.running_frames(0)
        self.desktop.key_down(harness.KEYPAD["0"])
        try:
            time.sleep(0.3)
            self.assertTrue(self.ball()[2], "fire held: the ball is big and white")
            self.running_frames(0)
        finally:
            self.desktop.key_up(harness.KEYPAD["0"])
        time.sleep(0.3)
        self.assertFalse(self.ball()[2], "fire released: the ball is back")

    def test_the_ball_stays_inside_the_text_window(self):
        self.joystick_on_the_keypad()
        for key, corner in (("7", (24, 50)), ("3", (320, 228))):
            with self.subTest(key=key):
                self.hold_keypad(key, 3000)  # 150 frames: further than the edges
                self.assertEqual(self.ball()[:2], corner)


# ---- choosing the folder -----------------------------------------------------

RECORDER = """#!/bin/sh
{ echo "cwd=$(pwd)"; env; } > "$RECORD"
"""


class RunScript(unittest.TestCase):
    """scripts/run.sh with a stand-in launcher, without a display."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="quorbel-demo-run-")
        self.addCleanup(shutil.rmtree, self.work, True)
        # A copy: run.sh makes folders in the demo.
        self.demo = os.path.join(self.work, "demo")
        shutil.copytree(demo_folder(), self.demo, ignore=shutil.ignore_patterns("home", "config", "cache"))
        self.launcher = os.path.join(self.work, "launcher")
        with open(self.launcher, "w") as f:
            f.write(RECORDER)
        os.chmod(self.launcher, 0o755)
        self.home = os.path.join(self.work, "home")
        os.makedirs(self.home)
        self.here = os.path.join(self.work, "here")
        os.makedirs(self.here)
        self.record = os.path.join(self.work, "record")

    def run_script(self, *args, cwd=None, env=None):
        """(exit code, stderr, the stand-in's record: cwd and environment, or None)."""
        base = {"PATH": "/usr/bin:/bin", "HOME": self.home, "RECORD": self.record}
        base.update(env or {})
        done = subprocess.run([RUN_SCRIPT, self.launcher, *args], cwd=cwd or self.here, env=base,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=20)
        record = None
        if os.path.exists(self.record):
            with open(self.record) as f:
                record = dict(line.split("=", 1) for line in f.read().splitlines() if "=" in line)
            os.remove(self.record)
        return done.returncode, done.stderr, record

    def home_listing(self):
        return sorted((os.path.relpath(os.path.join(d, n), self.home), os.path.getsize(os.path.join(d, n)))
                      for d, dirs, files in os.walk(self.home) for n in dirs + files)

    def test_the_game_folder_when_it_holds_a_game_file(self):
        """The current directory, or the one given, as it is: with the tune,
        with the cartridge alone, and by a relative name that a folder on
        CDPATH also has."""
        game = os.path.join(self.work, "game")
        os.makedirs(game)
        elsewhere = os.path.join(self.work, "elsewhere")
        os.makedirs(os.path.join(elsewhere, "game"))
        for game_file in ("117.sid", "joltrak16k.crt"):
            for folder in (self.here, game):
                for name in ("117.sid", "joltrak16k.crt"):
                    path = os.path.join(folder, name)
                    if os.path.exists(path):
                        os.remove(path)
                open(os.path.join(folder, game_file), "wb").close()
            for args, cwd, cdpath, expected in (((self.demo,), self.here, None, self.here),
                                                ((self.demo, game), self.here, None, game),
                                                ((self.demo, "../game"), self.here, None, game),
                                                ((self.demo, "game"), self.work, elsewhere, game)):
                with self.subTest(game_file=game_file, args=args, cdpath=cdpath):
                    env = {"XDG_CONFIG_HOME": "/nowhere/config"}
                    if cdpath:
                        env["CDPATH"] = cdpath
                    code, err, record = self.run_script(*args, cwd=cwd, env=env)
                    self.assertEqual(code, 0, err)
                    self.assertEqual(record["cwd"], os.path.realpath(expected))
                    self.assertEqual(record["XDG_CONFIG_HOME"], "/nowhere/config")
                    for name in ("XDG_DATA_HOME", "XDG_CACHE_HOME", "PULSE_COOKIE"):
                        self.assertNotIn(name, record)

    def test_make_run_takes_a_game_folder_with_spaces(self):
        """make run GAME=<a folder whose name has spaces>: the whole name
        reaches run.sh (the build itself is taken as made)."""
        build = os.path.join(self.work, "build tree")
        os.makedirs(os.path.join(build, "launcher"))
        shutil.copy(self.launcher, os.path.join(build, "launcher", "quorbel"))
        game = os.path.join(self.work, "my games", "joltrak  it's")
        os.makedirs(game)
        open(os.path.join(game, "117.sid"), "wb").close()
        env = {"PATH": "/usr/bin:/bin", "HOME": self.home, "RECORD": self.record}
        done = subprocess.run(["make", "--no-print-directory", "-o", "build", "run", f"BUILD={build}",
                               f"GAME={game}"], cwd=TOP, env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        with open(self.record) as f:
            record = dict(line.split("=", 1) for line in f.read().splitlines() if "=" in line)
        self.assertEqual(record["cwd"], game)

    def test_the_demo_where_there_is_no_tune(self):
        demo = os.path.realpath(self.demo)
        before = self.home_listing()
        # A file of another name is no game file.
        open(os.path.join(self.here, "117.prg"), "wb").close()
        for game in (os.path.join(self.work, "no-such-folder"), self.home):
            with self.subTest(game=game):
                code, err, record = self.run_script(self.demo, game)
                self.assertEqual(code, 0, err)
                self.assertIn(f"neither 117.sid nor joltrak16k.crt in {game}: starting the demo game in {demo}", err)
                self.assertEqual(record["cwd"], demo)
        code, err, record = self.run_script(self.demo)
        self.assertEqual(code, 0, err)
        self.assertIn(f"neither 117.sid nor joltrak16k.crt in {os.path.realpath(self.here)}: starting the demo game",
                      err)
        self.assertEqual(record["cwd"], demo)
        self.assertEqual(record["HOME"], os.path.join(demo, "home"))
        self.assertEqual(record["XDG_DATA_HOME"], os.path.join(demo, "share"))
        for rom in ROMS:
            self.assertTrue(os.path.isfile(os.path.join(record["XDG_DATA_HOME"], "vice", "C64", rom)))
        for name in ("HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"):
            self.assertTrue(record[name].startswith(demo + os.sep), record[name])
            self.assertTrue(os.path.isdir(record[name]), f"{name}: VICE makes only its own folder")
        self.assertEqual(self.home_listing(), before, "nothing new in HOME")

    def test_the_sound_servers_cookie(self):
        """The user's cookie, where the user keeps it, or none; a named one stays."""
        own_config = os.path.join(self.work, "config")
        cases = (
            ("none", {}, None, None),
            ("in HOME", {}, os.path.join(self.home, ".config"), os.path.join(self.home, ".config")),
            ("in XDG_CONFIG_HOME", {"XDG_CONFIG_HOME": own_config}, own_config, own_config),
            ("in HOME, not where XDG_CONFIG_HOME says", {"XDG_CONFIG_HOME": own_config},
             os.path.join(self.home, ".config"), None),
            ("named", {"PULSE_COOKIE": "/run/cookie"}, os.path.join(self.home, ".config"), "named"),
        )
        for name, env, cookie_in, expected in cases:
            with self.subTest(name):
                shutil.rmtree(os.path.join(self.home, ".config"), ignore_errors=True)
                shutil.rmtree(own_config, ignore_errors=True)
                if cookie_in:
                    os.makedirs(os.path.join(cookie_in, "pulse"))
                    for file in ("cookie", "client.conf"):
                        open(os.path.join(cookie_in, "pulse", file), "wb").close()
                code, err, record = self.run_script(self.demo, env=env)
                self.assertEqual(code, 0, err)
                if expected is None:
                    self.assertNotIn("PULSE_COOKIE", record)
                    self.assertNotIn("PULSE_CLIENTCONFIG", record)
                elif expected == "named":
                    self.assertEqual(record["PULSE_COOKIE"], "/run/cookie")
                else:
                    self.assertEqual(record["PULSE_COOKIE"], os.path.join(expected, "pulse", "cookie"))
                    self.assertEqual(record["PULSE_CLIENTCONFIG"],
                                     os.path.join(expected, "pulse", "client.conf"))

    def test_the_x_servers_authority(self):
        """The user's ~/.Xauthority when XAUTHORITY names none; a named one stays."""
        for name, env, file, expected in (
                ("none", {}, False, None),
                ("in HOME", {}, True, os.path.join(self.home, ".Xauthority")),
                ("named", {"XAUTHORITY": "/run/auth"}, True, "/run/auth")):
            with self.subTest(name):
                path = os.path.join(self.home, ".Xauthority")
                if file:
                    open(path, "wb").close()
                elif os.path.exists(path):
                    os.remove(path)
                code, err, record = self.run_script(self.demo, env=env)
                self.assertEqual(code, 0, err)
                self.assertEqual(record.get("XAUTHORITY"), expected)

    def test_an_incomplete_demo_is_not_started(self):
        for missing in ("117.sid", "joltrak16k.crt", os.path.join("share", "vice", "C64", ROMS[0])):
            with self.subTest(missing):
                broken = os.path.join(self.work, "broken")
                shutil.rmtree(broken, ignore_errors=True)
                shutil.copytree(self.demo, broken)
                os.remove(os.path.join(broken, missing))
                code, err, record = self.run_script(broken)
                self.assertEqual(code, 1)
                self.assertIn(missing, err)
                self.assertIsNone(record)


# ---- make run, end to end -----------------------------------------------------

class MakeRun(DesktopTest):
    """run.sh starts the real launcher on the demo, with the real vsid and
    x64sc on PATH, under openbox; the demo folder is a copy whose VICE
    settings (in its config folder, where VICE looks with run.sh's
    environment) send the tune into a WAV file and open the emulator's monitor."""

    WINDOW_MANAGER = True

    def setUp(self):
        processes.become_subreaper()
        self.addCleanup(processes.reap_orphans)
        super().setUp()
        d = self.desktop
        self.bin = os.path.realpath(d.folder("bin"))
        for program in ("vsid", "x64sc"):
            shutil.copy(installed(program), os.path.join(self.bin, program))
        self.demo = os.path.join(os.path.realpath(d.workdir), "demo")
        shutil.copytree(demo_folder(), self.demo,
                        ignore=shutil.ignore_patterns("home", "config", "cache"))
        self.wav = os.path.join(d.logs, "tune.wav")
        self.port = free_loopback_port()
        os.makedirs(os.path.join(self.demo, "config", "vice"))
        version = vice_version(os.path.join(self.bin, "x64sc"), d.folder("versionhome"))
        with open(os.path.join(self.demo, "config", "vice", "vicerc"), "w") as f:
            f.write(vicerc(version, self.wav, self.port))
        self.home = os.path.realpath(d.folder("home"))
        os.makedirs(os.path.join(self.home, ".config", "pulse"))
        with open(os.path.join(self.home, ".config", "pulse", "cookie"), "wb") as f:
            f.write(bytes(256))
        # Xvfb asks for no authority: an empty file does.
        open(os.path.join(self.home, ".Xauthority"), "wb").close()
        self.here = d.folder("here")
        self.launcher_copy = d.install_launcher(d.folder("launcher"))

    def listing(self):
        return sorted((os.path.relpath(os.path.join(dp, n), self.home),
                       os.path.getsize(os.path.join(dp, n)), os.path.getmtime(os.path.join(dp, n)))
                      for dp, dirs, files in os.walk(self.home) for n in dirs + files)

    def running(self, name):
        return sorted(pid for pid, program in processes.living_programs(self.bin).items()
                      if program == name)

    def environ(self, pid):
        with open(f"/proc/{pid}/environ", "rb") as f:
            return dict(item.decode().split("=", 1) for item in f.read().split(b"\0") if b"=" in item)

    def test_the_demo_plays_and_starts_full_screen(self):
        d = self.desktop
        before = self.listing()
        # The tune player and the emulator from the bin folder, the rest of
        # what run.sh runs (bash, realpath, mkdir) from the system's.
        env = d.launcher_env({"PATH": f"{self.bin}:/usr/bin:/bin", "HOME": self.home,
                              "NO_AT_BRIDGE": "1", "GSETTINGS_BACKEND": "memory",
                              "XDG_CONFIG_HOME": None, "XDG_DATA_HOME": None,
                              "XDG_CACHE_HOME": None, "XAUTHORITY": None,
                              "PULSE_COOKIE": None, "PULSE_CLIENTCONFIG": None})
        out, err = os.path.join(d.logs, "run.stdout"), os.path.join(d.logs, "run.stderr")
        with open(out, "wb") as o, open(err, "wb") as e:
            proc = subprocess.Popen([RUN_SCRIPT, self.launcher_copy, self.demo], cwd=self.here,
                                    env=env, stdin=subprocess.DEVNULL, stdout=o, stderr=e,
                                    start_new_session=True,
                                    preexec_fn=harness._bind_to_parent(os.getpid()))
        launcher = harness.Launcher(proc, out, err)
        d._launchers.append(launcher)
        window = d.find_window(launcher=launcher)
        d.focus(window)

        wait_for(lambda: self.running("vsid"), 10, "the tune player")
        player = self.running("vsid")[0]
        self.assertEqual(os.readlink(f"/proc/{player}/cwd"), self.demo)
        seen = self.environ(player)
        self.assertEqual(seen["HOME"], os.path.join(self.demo, "home"))
        self.assertEqual(seen["XDG_DATA_HOME"], os.path.join(self.demo, "share"))
        self.assertEqual(seen["PULSE_COOKIE"], os.path.join(self.home, ".config", "pulse", "cookie"))
        self.assertEqual(seen["XAUTHORITY"], os.path.join(self.home, ".Xauthority"))

        # Four seconds of the tune, recorded while the title runs.
        wait_for(lambda: file_size(self.wav) > 4096, 15, "the tune player's WAV file")
        rate = wav_format(self.wav)[0]
        wait_for(lambda: file_size(self.wav) > 4096 + 2 * rate * 4, 30, "four seconds of the tune")
        _, samples = wav_samples(self.wav)
        _, notes, together = listen(samples, rate)
        report(f"{len(notes)} notes in the first seconds, voices together in {together:.0%}")
        self.assertGreaterEqual(len(notes), 4, "the demo tune, not a tone")
        self.assertGreater(together, 0.6)

        d.hold_key("1")
        self.assertEqual(launcher.wait(10.0), 0, launcher.stderr())
        wait_for(lambda: self.running("x64sc"), 10, "the emulator")
        emulator = self.running("x64sc")[0]
        self.assertEqual(os.readlink(f"/proc/{emulator}/cwd"), self.demo)
        state = {}

        def full_screen():
            done = subprocess.run(["xdotool", "search", "--pid", str(emulator)], env=d.env(),
                                  capture_output=True, text=True, timeout=10)
            for window_id in done.stdout.split():
                xprop = subprocess.run(["xprop", "-id", window_id, "_NET_WM_STATE"], env=d.env(),
                                       capture_output=True, text=True, timeout=10)
                state[window_id] = xprop.stdout.strip()
                if "_NET_WM_STATE_FULLSCREEN" in xprop.stdout:
                    return True
            return False
        wait_for(full_screen, 15, f"the emulator full screen ({state})")

        monitor = Monitor(self.port, 20)
        try:
            def shows_title():
                shown = screen_codes(LINES[7]) in monitor.memory(0x0400 + 7 * 40, 40)
                monitor.resume()
                return shown or time.sleep(0.3)
            wait_for(shows_title, 20, "the demo cartridge's screen")
        finally:
            monitor.close()
        self.assertIn("starting the demo game", launcher.stderr())

        self.assertTrue(processes.kill_and_reap(emulator))
        self.assertTrue(os.path.isdir(os.path.join(self.demo, "cache", "vice")),
                        "VICE's cache folder lies in the demo")
        self.assertEqual(self.listing(), before, "nothing new in HOME")


if __name__ == "__main__":
    unittest.main()
