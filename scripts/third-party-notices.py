#!/usr/bin/env python3
"""Writes the third-party notices of one of the two archives: every library
built into that binary, its version, its licence and the licence's full text.

    scripts/third-party-notices.py windows PREFIX OUT [--root DIR]
    scripts/third-party-notices.py linux PREFIX OUT [--root DIR]

PREFIX is where scripts/build-deps.sh built the libraries: it keeps each
library's licence files from its source tree in PREFIX/licenses/<package>/ and
the Debian source versions in PREFIX/debian-sources.txt. The pieces that come
from installed Debian packages instead (the compiler's runtime, and on Windows
zlib and the mingw-w64 runtime) give their version through dpkg and their texts
from /usr/share/doc/<package>/copyright under DIR: / for the Windows build,
the Debian 11 build system (scripts/build-root.sh path) for the Linux one.

Texts are copied as they are; a missing one is an error, so that no archive
goes out with a library that has no notice.
"""
import argparse
import os
import subprocess
import sys

# What each binary has built into it. "source" entries were built by
# build-deps.sh from that Debian source package; "debian" entries are
# installed packages whose copyright file is the text. `version_of` names the
# package that gives the version, `texts` the files.
# Built from the same Debian sources for both systems.
_FROM_SOURCE = [
    dict(name="SDL2", source="libsdl2", licence="zlib licence", texts=["LICENSE.txt"]),
    dict(name="FreeType", source="freetype",
         licence="FreeType License (FTL), chosen from its FTL / GPLv2 dual licence",
         texts=["LICENSE.TXT", "docs/FTL.TXT"]),
    dict(name="libpng", source="libpng1.6", licence="PNG Reference Library License version 2",
         texts=["LICENSE"]),
    dict(name="libjpeg-turbo", source="libjpeg-turbo",
         licence="IJG License, Modified (3-clause) BSD License and zlib licence",
         texts=["LICENSE.md", "README.ijg"]),
]
_GCC_RUNTIME = "GCC runtime libraries (libstdc++, libgcc)"
_GCC_LICENCE = "GPL 3 with the GCC Runtime Library Exception 3.1"
LIBRARIES = {
    "windows": _FROM_SOURCE + [
        dict(name="zlib", debian="libz-mingw-w64-dev", licence="zlib licence"),
        dict(name=_GCC_RUNTIME, debian="g++-mingw-w64-x86-64-posix", licence=_GCC_LICENCE),
        dict(name="mingw-w64 runtime (CRT, winpthreads)", debian="mingw-w64-x86-64-dev",
             licence="Zope Public License 2.1, MIT and BSD-style licences, public domain"),
    ],
    "linux": _FROM_SOURCE + [
        dict(name="xkbcommon", source="libxkbcommon", licence="MIT licence", texts=["LICENSE"]),
        dict(name="zlib", source="zlib", licence="zlib licence", texts=["LICENSE"]),
        # Debian 11's gcc 10, which the build system compiles and links with.
        dict(name=_GCC_RUNTIME, debian="libstdc++-10-dev", licence=_GCC_LICENCE),
    ],
}

# The credits that the FreeType and IJG licences ask of documentation that
# comes with a binary.
CREDITS = [
    "Portions of this software are copyright (C) 2022 The FreeType Project (www.freetype.org).\n"
    "All rights reserved.",
    "This software is based in part on the work of the Independent JPEG Group.",
]

RULE = "=" * 78
THIN = "-" * 78


def fail(message):
    print(f"third-party-notices: {message}", file=sys.stderr)
    sys.exit(1)


def read_text(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read().rstrip() + "\n"
    except OSError as error:
        fail(f"no licence text {path} ({error.strerror})")


def debian_sources(prefix):
    versions = {}
    path = os.path.join(prefix, "debian-sources.txt")
    try:
        with open(path) as f:
            for line in f:
                package, _, version = line.strip().partition("=")
                if package:
                    versions[package] = version
    except OSError:
        fail(f"no {path}: build the libraries with scripts/build-deps.sh first")
    return versions


def installed_version(root, package):
    result = subprocess.run(
        ["dpkg-query", f"--admindir={os.path.join(root, 'var/lib/dpkg')}", "-W", "-f", "${Version}", package],
        capture_output=True, text=True)
    if result.returncode != 0 or not result.stdout:
        fail(f"{package} is not installed under {root}")
    return result.stdout


def upstream(version):
    """1:2.1.5-2 -> 2.1.5, 2.26.5+dfsg-1 -> 2.26.5, 1.2.13.dfsg-1 -> 1.2.13."""
    version = version.partition(":")[2] or version
    version = version.rsplit("-", 1)[0]
    for cut in ("+", "~", ".dfsg"):
        version = version.split(cut)[0]
    return version


def entries(system, prefix, root):
    sources = debian_sources(prefix)
    for library in LIBRARIES[system]:
        if "source" in library:
            package = library["source"]
            if package not in sources:
                fail(f"{package} is not in {prefix}/debian-sources.txt")
            version = sources[package]
            texts = [(f"{path} of its source tree", os.path.join(prefix, "licenses", package, path))
                     for path in library["texts"]]
            origin = f"Debian source package {package} {version}, built into the binary"
        else:
            package = library["debian"]
            version = installed_version(root, package)
            texts = [(f"/usr/share/doc/{package}/copyright of Debian's package",
                      os.path.join(root, "usr/share/doc", package, "copyright"))]
            origin = f"Debian package {package} {version}, linked in statically"
        yield library, upstream(version), origin, [(label, read_text(path)) for label, path in texts]


def notices(system, prefix, root):
    binary = "quorbel.exe" if system == "windows" else "quorbel"
    listed = list(entries(system, prefix, root))
    out = [f"Third-party software in {binary}", RULE, ""]
    out.append(f"{binary} is Quorbel's own code (see QUORBEL-LICENSE.txt) with these libraries")
    out.append("built into it. Each one's licence text follows below, in full, as its own")
    out.append("source tree or Debian's package of it gives it.")
    out.append("")
    for library, version, _, _ in listed:
        out.append(f"  {library['name']} {version}")
        out.append(f"      {library['licence']}")
    out.append("")
    out.extend(credit + "\n" for credit in CREDITS)
    for library, version, origin, texts in listed:
        out += [RULE, f"{library['name']} {version}", f"Licence: {library['licence']}", f"From: {origin}"]
        for label, text in texts:
            # The count lets a reader (tests/dist/notices.py) skip the text,
            # whatever lines of dashes or equals signs it holds.
            lines = text.rstrip("\n").split("\n")
            out += [THIN, f"Text: {label} ({len(lines)} lines)", THIN, ""] + lines + [""]
    return "\n".join(out).rstrip() + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("system", choices=sorted(LIBRARIES))
    parser.add_argument("prefix")
    parser.add_argument("out")
    parser.add_argument("--root", default="/")
    args = parser.parse_args()
    text = notices(args.system, os.path.abspath(args.prefix), args.root)
    with open(args.out, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
