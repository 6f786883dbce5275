"""What a release binary has built into it, read from the linker's map of its
link (launcher/quorbel.map beside the unstripped binary), and whether the
archive's third-party notices (QUORBEL-THIRD-PARTY.txt) have an entry with a
licence text for each of those libraries.

The map's "Archive member included" section names every archive that gave
the link a member, and its LOAD lines every object file it read; shared
libraries are left out, since nothing of them is built in. Each piece is
taken to a library by the table below; the program's own pieces (relative
paths, or paths inside its build tree) and glibc's start-up files need no
notice. A piece that the table does not know is a fault of its own: a library
added to the link has to be added here and to scripts/third-party-notices.py.
"""

import os
import re

OWN = "the program's own code"
GLIBC = "glibc's start-up code"

# By file name: the library whose notice covers the piece.
BY_NAME = {
    "libSDL2.a": "SDL2", "libSDL2main.a": "SDL2",
    "libfreetype.a": "FreeType",
    "libpng16.a": "libpng", "libpng.a": "libpng",
    "libjpeg.a": "libjpeg-turbo",
    "libz.a": "zlib",
    "libxkbcommon.a": "xkbcommon", "libxkbcommon-x11.a": "xkbcommon",
    "libstdc++.a": "GCC runtime libraries", "libsupc++.a": "GCC runtime libraries",
    "libgcc.a": "GCC runtime libraries", "libgcc_eh.a": "GCC runtime libraries",
    "crtbegin.o": "GCC runtime libraries", "crtend.o": "GCC runtime libraries",
    "crtbeginS.o": "GCC runtime libraries", "crtendS.o": "GCC runtime libraries",
    "crtbeginT.o": "GCC runtime libraries", "crtfastmath.o": "GCC runtime libraries",
    "Scrt1.o": GLIBC, "crt1.o": GLIBC, "crti.o": GLIBC, "crtn.o": GLIBC, "libc_nonshared.a": GLIBC,
}
# Every other piece of the mingw-w64 system root (its CRT with crt2.o and
# libmingwex, winpthreads as libpthread.a, and the import libraries of
# Windows' DLLs) is the mingw-w64 runtime.
MINGW_ROOT = "/usr/x86_64-w64-mingw32/lib/"

MEMBER = re.compile(r"^(/?[^\s(]+\.a)\(([^)]*)\)")
LOAD = re.compile(r"^LOAD (\S+)$")

RULE = "=" * 78
THIN = "-" * 78


def linked_pieces(map_text):
    """Archives that gave the link a member, and object files it loaded."""
    pieces = set()
    section = None
    for line in map_text.splitlines():
        if line.startswith("Archive member included"):
            section = "members"
            continue
        if line.startswith(("Discarded input sections", "Allocating common symbols",
                            "Memory Configuration", "Linker script and memory map")):
            section = "script" if line.startswith("Linker script") else None
            continue
        if section == "members":
            match = MEMBER.match(line)
            if match:
                pieces.add(match.group(1))
        elif section == "script":
            match = LOAD.match(line)
            if match and match.group(1).endswith((".o", ".obj", ".res")):
                pieces.add(match.group(1))
    return pieces


def library_of(piece, build_dir):
    """The library a piece belongs to, OWN, GLIBC, or None when unknown."""
    if not os.path.isabs(piece) or os.path.normpath(piece).startswith(os.path.normpath(build_dir) + os.sep):
        return OWN
    piece = os.path.normpath(piece)  # the linker's paths run through ../
    name = os.path.basename(piece)
    if name in BY_NAME:
        return BY_NAME[name]
    if piece.startswith(MINGW_ROOT) and name.endswith((".a", ".o")):
        return "mingw-w64 runtime"
    return None


TEXT_HEADER = re.compile(r"^Text: .* \((\d+) lines\)$")


def notice_entries(text):
    """{title line: [licence texts]} of a notices file: an entry begins with
    a line of equals signs and its title; each of its texts with a line
    "Text: <where from> (<n> lines)", a line of dashes and an empty line, then
    the n lines of the text."""
    entries = {}
    lines = text.split("\n")
    title, i = None, 0
    while i < len(lines):
        if lines[i] == RULE and i + 1 < len(lines):
            title = lines[i + 1].strip()
            entries.setdefault(title, [])
            i += 2
            continue
        header = TEXT_HEADER.match(lines[i])
        if header and title is not None:
            start = i + 3
            end = start + int(header.group(1))
            entries[title].append("\n".join(lines[start:end]))
            i = end
            continue
        i += 1
    return entries


def is_licence_text(text):
    lines = [line for line in text.split("\n") if line.strip()]
    return len(lines) >= 5 and "copyright" in text.lower()


def problems(notices_text, map_text, build_dir):
    """What is wrong: libraries built in without an entry or licence text,
    pieces that no library is known for. An empty list when all is well."""
    found = []
    entries = notice_entries(notices_text)
    if not linked_pieces(map_text):
        return ["the link map names no archive member or object file"]
    needed = {}
    for piece in sorted(linked_pieces(map_text)):
        library = library_of(piece, build_dir)
        if library is None:
            found.append(f"{piece} is built into the binary, and no notice is known for it")
        elif library not in (OWN, GLIBC):
            needed.setdefault(library, piece)
    for library, piece in sorted(needed.items()):
        titles = [title for title in entries if title.startswith(library + " ")]
        if not titles:
            found.append(f"{library} ({piece}) has no entry in the notices")
        elif not any(is_licence_text(text) for title in titles for text in entries[title]):
            found.append(f"{library}'s entry in the notices has no licence text")
    return found


# ---- the texts beside the binary ----------------------------------------------

# The player's README, the project's licence and the notices, in both
# archives; none is called README.txt, a name a game's folder may have.
TEXTS = {"QUORBEL.txt", "QUORBEL-LICENSE.txt", "QUORBEL-THIRD-PARTY.txt"}
SOURCE_ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
# Where each text comes from in the tree (the notices are made at make dist).
FROM_TREE = {"QUORBEL.txt": "docs/QUORBEL.txt", "QUORBEL-LICENSE.txt": "LICENSE"}


def text_problems(members, crlf):
    """What is wrong with an archive's texts. members: {name: bytes} of the
    archive's files; crlf: whether its texts have CR LF line ends (the zip)."""
    found = []
    for name in sorted(TEXTS - set(members)):
        found.append(f"{name} is missing")
    if any(os.path.basename(name).lower() == "readme.txt" for name in members):
        found.append("a file is called README.txt")
    for name in sorted(TEXTS & set(members)):
        data = members[name]
        lines = data.split(b"\n")[:-1]
        if crlf and not all(line.endswith(b"\r") for line in lines):
            found.append(f"{name} has lines without CR LF")
        if not crlf and b"\r" in data:
            found.append(f"{name} has CR characters")
        if name in FROM_TREE:
            with open(os.path.join(SOURCE_ROOT, FROM_TREE[name]), "rb") as f:
                expected = f.read()
            if crlf:
                expected = expected.replace(b"\n", b"\r\n")
            if data != expected:
                found.append(f"{name} is not {FROM_TREE[name]} of this tree")
    return found
