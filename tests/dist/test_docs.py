"""The texts that go out with the program, checked against the tree:

- the player's README (docs/QUORBEL.txt, in both archives) has a
  troubleshooting entry with every box text and standard-error line that the
  launcher's sources can produce, so that the table cannot fall behind the
  code;
- its sections come in the order a player needs them, with the keys and the
  ROM names;
- the third-party notices that scripts/third-party-notices.py writes, and
  the check of an archive's notices against the binary's link map
  (notices.py), catch a library without an entry or text;
- README.md names every target of the Makefile and starts with the set-up.

Runs in the tree, without a build.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)

import notices  # noqa: E402

PLAYER_README = os.path.join(ROOT, "docs", "QUORBEL.txt")
GENERATOR = os.path.join(ROOT, "scripts", "third-party-notices.py")

# ---- the launcher's texts, read from its sources ------------------------------

# The statements that make a box text or a standard-error line: formatting,
# the failures and places a reason is made of, returned pieces of a line.
MESSAGE_STATEMENT = re.compile(r"\bsnprintf\s*\(|\bfprintf\s*\(|\bpush_back\s*\(|\breturn\b")
# The launcher's own texts in launcher/*.h: constants named k...Text, k...Caption.
TEXT_CONSTANT = re.compile(r'constexpr\s+char\s+k\w*(?:Text|Caption)\[\]\s*=\s*"((?:[^"\\]|\\.)*)"')
LITERAL = re.compile(r'"((?:[^"\\]|\\.)*)"')
FORMAT = re.compile(r"%[-+ #0-9.]*[a-zA-Z]|\\[nrt]")


def without_comments(source):
    """The source with // and /* */ comments blanked, string literals kept."""
    out, i, n = [], 0, len(source)
    while i < n:
        if source.startswith("//", i):
            i = source.find("\n", i)
            i = n if i < 0 else i
        elif source.startswith("/*", i):
            end = source.find("*/", i + 2)
            i = n if end < 0 else end + 2
            out.append(" ")
        elif source[i] in "\"'":
            quote, j = source[i], i + 1
            while j < n and source[j] != quote:
                j += 2 if source[j] == "\\" else 1
            out.append(source[i:j + 1])
            i = j + 1
        else:
            out.append(source[i])
            i += 1
    return "".join(out)


def statements(source):
    """The source cut at semicolons and braces outside literals."""
    pieces, current, i = [], [], 0
    for token in re.split(r'("(?:[^"\\]|\\.)*"|\'(?:[^\'\\]|\\.)*\')', source):
        if token.startswith(("\"", "'")):
            current.append(token)
            continue
        for part in re.split(r"([;{}])", token):
            if part in (";", "{", "}"):
                pieces.append("".join(current))
                current = []
            else:
                current.append(part)
    pieces.append("".join(current))
    return pieces


def launcher_sources():
    for folder, _, files in os.walk(os.path.join(ROOT, "launcher")):
        for name in sorted(files):
            if name.endswith((".cpp", ".h")):
                yield os.path.join(folder, name)


def message_fragments(paths):
    """{fragment: file} of every piece of text the launcher shows or prints:
    each text constant whole, and from each message statement the parts of
    its literals between format conversions that hold more than one word."""
    found = {}
    for path in paths:
        with open(path, encoding="utf-8") as f:
            source = without_comments(f.read())
        name = os.path.relpath(path, ROOT)
        for text in TEXT_CONSTANT.findall(source):
            found.setdefault(text, name)
        for statement in statements(source):
            if not MESSAGE_STATEMENT.search(statement):
                continue
            for literal in LITERAL.findall(statement):
                for piece in FORMAT.split(literal):
                    piece = piece.strip()
                    if " " in piece:
                        found.setdefault(piece, name)
    return found


def squeezed(text):
    return re.sub(r"\s+", " ", text)


def section(text, title):
    """The body of the README section under a title underlined with dashes."""
    match = re.search(rf"^{re.escape(title)}\n-+\n(.*?)(?=^\S[^\n]*\n-+\n|\Z)", text, re.M | re.S)
    return match.group(1) if match else None


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


class TroubleshootingTable(unittest.TestCase):
    def test_scanner_finds_each_kind_of_text(self):
        # A fixture with one of each: a constant, a multi-line snprintf, a
        # failure pushed, a returned line; comments and plain literals ignored.
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        path = os.path.join(folder, "sample.cpp")
        with open(path, "w") as f:
            f.write('inline constexpr char kBoxText[] = "Box says this";\n'
                    'inline constexpr char kErrorCaption[] = "Error";\n'
                    '// "a comment with words"\n'
                    'void f() { std::snprintf(b, n, "%s: %s %s.", kBoxText, x,\n'
                    '    missing ? "not here in" : "unreadable in");\n'
                    '  failures.push_back(path + " would not run (" + why + ")");\n'
                    '  const char* name = "not a message";\n'
                    '  return "prog: cannot go " + what + "\\n"; }\n')
        self.assertEqual(sorted(message_fragments([path])),
                         ["Box says this", "Error", "not here in", "prog: cannot go", "unreadable in",
                          "would not run ("])

    def test_every_text_of_the_launcher_has_an_entry(self):
        table = section(read(PLAYER_README), "Troubleshooting")
        self.assertIsNotNone(table, "docs/QUORBEL.txt has no Troubleshooting section")
        table = squeezed(table)
        fragments = message_fragments(launcher_sources())
        # The sources' best-known texts are found, so a scan that finds
        # nothing cannot pass.
        for known in ("Can't open screen & sprite environment!", "The game could not be started",
                      "quorbel: cannot start", "not found in"):
            self.assertIn(known, fragments)
        missing = [f"{fragment!r} (from {where})" for fragment, where in sorted(fragments.items())
                   if squeezed(fragment) not in table]
        self.assertEqual(missing, [], "texts the launcher can show or print without a troubleshooting entry")


# ---- the player's README ----------------------------------------------------

class PlayerReadme(unittest.TestCase):
    SECTIONS = ["Quick start", "Keys and buttons", "The game's files and VICE", "Troubleshooting",
                "Requirements", "Credits and licences"]

    @classmethod
    def setUpClass(cls):
        cls.text = read(PLAYER_README)

    def test_sections_in_order(self):
        titles = re.findall(r"^(\S.*)\n-+\n", self.text, re.M)
        self.assertEqual(titles, self.SECTIONS)

    def test_quick_start_has_three_steps_per_system(self):
        quick = section(self.text, "Quick start")
        for system in ("Windows:", "Linux:"):
            body = quick.split(system, 1)[1].split("\n\n", 1)[0]
            self.assertEqual(re.findall(r"^  (\d)\. ", body, re.M), ["1", "2", "3"], system)

    def test_keys_buttons_roms_and_licence_are_named(self):
        keys = squeezed(section(self.text, "Keys and buttons"))
        for key in ("Escape", "Alt+D", "Alt+X", "A or Start", " X ", " B "):
            self.assertIn(key, keys)
        vice = section(self.text, "The game's files and VICE")
        for rom in ("kernal-901227-03.bin", "basic-901226-01.bin", "chargen-901225-01.bin"):
            self.assertIn(rom, vice)
        self.assertIn("contrib", vice)
        self.assertIn("QUORBEL-LICENSE.txt", section(self.text, "Credits and licences"))

    def test_plain_text_a_terminal_and_notepad_show_alike(self):
        for number, line in enumerate(self.text.split("\n"), 1):
            self.assertTrue(line.isascii(), f"line {number} is not ASCII")
            self.assertLessEqual(len(line), 80, f"line {number} is longer than 80 characters")
            self.assertEqual(line, line.rstrip(), f"line {number} ends in blanks")


# ---- the notices ------------------------------------------------------------

# A link map as GNU ld writes it, cut down to the parts notices.py reads.
MAP = """Archive member included to satisfy reference by file (symbol)

/deps/lib/libSDL2.a(SDL.c.o)
                              launcher/libquorbel_loader.a(loader.cpp.o) (SDL_Init)
/deps/lib/libz.a(inflate.o)   /deps/lib/libpng16.a(pngread.c.o) (inflate)
/deps/lib/libpng16.a(pngread.c.o)
                              launcher/libquorbel_assets.a(png.cpp.o) (png_create_read_struct)
/usr/lib/gcc/x86_64-linux-gnu/10/libstdc++.a(ios_init.o)
                              CMakeFiles/quorbel.dir/main.cpp.o (std::ios_base::Init::Init())
launcher/libquorbel_loader.a(loader.cpp.o)
                              CMakeFiles/quorbel.dir/main.cpp.o (runLauncher())
/build/launcher/libquorbel_state.a(state.cpp.o)
                              launcher/libquorbel_loader.a(loader.cpp.o) (loader)

Discarded input sections

 .text          0x0000000000000000        0x0 /deps/lib/libSDL2.a(SDL.c.o)

Memory Configuration

Linker script and memory map

LOAD /usr/lib/x86_64-linux-gnu/Scrt1.o
LOAD /usr/lib/gcc/x86_64-linux-gnu/10/crtbeginS.o
LOAD CMakeFiles/quorbel.dir/main.cpp.o
LOAD /deps/lib/libfreetype.a
LOAD /usr/lib/x86_64-linux-gnu/libX11.so
"""

# The fake prefix and root the generator reads: one library from a source
# tree, one from an installed Debian package.
LICENCE = "Copyright (C) 2000 Someone\n\nPermission is granted\nto use\nthis\nsoftware.\n"


class Notices(unittest.TestCase):
    def test_pieces_of_the_map(self):
        pieces = notices.linked_pieces(MAP)
        self.assertEqual(sorted(pieces), sorted([
            "/deps/lib/libSDL2.a", "/deps/lib/libz.a", "/deps/lib/libpng16.a",
            "/usr/lib/gcc/x86_64-linux-gnu/10/libstdc++.a", "launcher/libquorbel_loader.a",
            "/build/launcher/libquorbel_state.a", "/usr/lib/x86_64-linux-gnu/Scrt1.o",
            "/usr/lib/gcc/x86_64-linux-gnu/10/crtbeginS.o", "CMakeFiles/quorbel.dir/main.cpp.o"]))
        self.assertEqual(notices.library_of("/build/launcher/libquorbel_state.a", "/build"), notices.OWN)
        self.assertEqual(notices.library_of("/usr/x86_64-w64-mingw32/lib/libkernel32.a", "/b"),
                         "mingw-w64 runtime")
        self.assertIsNone(notices.library_of("/deps/lib/libharfbuzz.a", "/build"))

    def notices_text(self, names, with_text=True):
        out = ["Third-party software", notices.RULE, "", "intro", ""]
        for name in names:
            out += [notices.RULE, f"{name} 1.0", "Licence: some", "From: somewhere"]
            text = LICENCE if with_text else "\n"
            out += [notices.THIN, f"Text: LICENSE ({text.count(chr(10))} lines)", notices.THIN, "", text]
        return "\n".join(out)

    def test_every_library_of_the_map_needs_an_entry_with_text(self):
        complete = ["SDL2", "zlib", "libpng", "GCC runtime libraries (libstdc++, libgcc)"]
        self.assertEqual(notices.problems(self.notices_text(complete), MAP, "/build"), [])
        found = notices.problems(self.notices_text(complete[1:]), MAP, "/build")
        self.assertEqual(len(found), 1)
        self.assertIn("SDL2 (/deps/lib/libSDL2.a) has no entry", found[0])
        found = notices.problems(self.notices_text(complete, with_text=False), MAP, "/build")
        self.assertEqual(len(found), 4, found)
        extra = MAP.replace("/deps/lib/libz.a(inflate.o)", "/deps/lib/libbrotlidec.a(decode.o)")
        found = notices.problems(self.notices_text(complete), extra, "/build")
        self.assertEqual(found, ["/deps/lib/libbrotlidec.a is built into the binary, and no notice is "
                                 "known for it"])
        self.assertNotEqual(notices.problems(self.notices_text(complete), "", "/build"), [])

    def fake_build(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        prefix, root = os.path.join(folder, "deps"), os.path.join(folder, "root")
        files = {
            "deps/debian-sources.txt": "libsdl2=2.26.5+dfsg-1\nfreetype=2.12.1+dfsg-5\n"
                                       "libpng1.6=1.6.39-2\nlibjpeg-turbo=1:2.1.5-2\n"
                                       "libxkbcommon=1.5.0-1\nzlib=1:1.2.13.dfsg-1\n",
            "deps/licenses/libsdl2/LICENSE.txt": LICENCE,
            "deps/licenses/freetype/LICENSE.TXT": LICENCE,
            "deps/licenses/freetype/docs/FTL.TXT": LICENCE,
            "deps/licenses/libpng1.6/LICENSE": LICENCE,
            "deps/licenses/libjpeg-turbo/LICENSE.md": LICENCE,
            "deps/licenses/libjpeg-turbo/README.ijg": LICENCE,
            "deps/licenses/libxkbcommon/LICENSE": LICENCE,
            "deps/licenses/zlib/LICENSE": LICENCE,
            # Lines like the notices' own rules, as Debian's copyright files have.
            "root/usr/share/doc/libstdc++-10-dev/copyright": LICENCE + "-" * 78 + "\n" + "=" * 78 +
                                                             "\nThe end of the runtime's text.\n",
            "root/var/lib/dpkg/status": "Package: libstdc++-10-dev\nStatus: install ok installed\n"
                                        "Architecture: amd64\nVersion: 10.2.1-6\n"
                                        "Maintainer: x <x@example.org>\nDescription: x\n\n",
        }
        for name, text in files.items():
            path = os.path.join(folder, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        os.makedirs(os.path.join(root, "var/lib/dpkg/info"), exist_ok=True)
        return folder, prefix, root

    def generate(self, prefix, root, out):
        return subprocess.run([sys.executable, GENERATOR, "linux", prefix, out, "--root", root],
                              capture_output=True, text=True)

    def test_generated_notices_pass_the_check_and_name_versions(self):
        folder, prefix, root = self.fake_build()
        out = os.path.join(folder, "notices.txt")
        done = self.generate(prefix, root, out)
        self.assertEqual(done.returncode, 0, done.stderr)
        text = read(out)
        linux_map = MAP + "LOAD /deps/lib/libjpeg.a\n" + "".join(
            f"/deps/lib/{name}(x.o)\n" for name in ("libfreetype.a", "libjpeg.a", "libxkbcommon.a"))
        linux_map = linux_map.replace("Discarded", "/deps/lib/libfreetype.a(a.o)\n/deps/lib/libjpeg.a(b.o)\n"
                                      "/deps/lib/libxkbcommon-x11.a(c.o)\n\nDiscarded")
        self.assertEqual(notices.problems(text, linux_map, "/build"), [])
        entries = notices.notice_entries(text)
        for title in ("SDL2 2.26.5", "FreeType 2.12.1", "libpng 1.6.39", "libjpeg-turbo 2.1.5",
                      "xkbcommon 1.5.0", "zlib 1.2.13", "GCC runtime libraries (libstdc++, libgcc) 10.2.1"):
            self.assertIn(title, entries)
        self.assertEqual(len(entries["FreeType 2.12.1"]), 2)
        runtime = entries["GCC runtime libraries (libstdc++, libgcc) 10.2.1"]
        self.assertEqual(len(runtime), 1)
        self.assertTrue(runtime[0].endswith("The end of the runtime's text."), runtime[0])
        self.assertEqual(list(entries)[-1], "GCC runtime libraries (libstdc++, libgcc) 10.2.1")
        self.assertIn("The FreeType Project", text)
        self.assertIn("Independent JPEG Group", text)

    def test_a_missing_licence_text_stops_the_generator(self):
        folder, prefix, root = self.fake_build()
        os.remove(os.path.join(prefix, "licenses/libjpeg-turbo/README.ijg"))
        out = os.path.join(folder, "notices.txt")
        done = self.generate(prefix, root, out)
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("libjpeg-turbo/README.ijg", done.stderr)
        self.assertFalse(os.path.exists(out))


# ---- README.md --------------------------------------------------------------

class DeveloperReadme(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.text = read(os.path.join(ROOT, "README.md"))

    def test_names_every_target_of_the_makefile(self):
        makefile = read(os.path.join(ROOT, "Makefile"))
        targets = set()
        for line in re.findall(r"^\.PHONY:(.*)$", makefile, re.M):
            targets.update(line.split())
        self.assertIn("test", targets)
        unnamed = sorted(t for t in targets if not re.search(rf"`make {re.escape(t)}\b", self.text))
        self.assertEqual(unnamed, [], "targets README.md does not name as `make <target>`")

    def test_set_up_in_the_first_screenful_and_the_licence_named(self):
        first = "\n".join(self.text.split("\n")[:50])
        for command in ("make run", "make test"):
            self.assertIn(command, first)
        self.assertIn("LICENSE", self.text)


if __name__ == "__main__":
    unittest.main()
