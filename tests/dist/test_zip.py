"""The Windows archive that `make dist` writes: quorbel.exe with the player's
README, the project's licence and third-party notices that have an entry and
a licence text for every library the link map of quorbel.exe names, the
mingw-w64 runtime among them; the texts with CR LF line ends, and no file
called README.txt.

Paths from the environment (tests/dist/CMakeLists.txt sets them in the
Windows build): QUORBEL_WINDOWS_ARCHIVE (the zip), QUORBEL_LINK_MAP (the
linker's map of quorbel.exe) and QUORBEL_BUILD_DIR (that build's tree). A
missing path fails the test.
"""

import os
import sys
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import notices  # noqa: E402


def required(variable):
    value = os.environ.get(variable)
    if not value or not os.path.exists(value):
        raise AssertionError(f"{variable} is not set to an existing file: run make dist-windows first")
    return value


class WindowsArchive(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with zipfile.ZipFile(required("QUORBEL_WINDOWS_ARCHIVE")) as archive:
            cls.members = {info.filename: archive.read(info) for info in archive.infolist()}
        with open(required("QUORBEL_LINK_MAP"), encoding="utf-8", errors="replace") as f:
            cls.link_map = f.read()

    def test_members(self):
        self.assertEqual(set(self.members), {"quorbel.exe"} | notices.TEXTS)
        self.assertEqual(self.members["quorbel.exe"][:2], b"MZ")

    def test_texts(self):
        self.assertEqual(notices.text_problems(self.members, crlf=True), [])

    def test_notices_cover_the_link(self):
        text = self.members["QUORBEL-THIRD-PARTY.txt"].decode("utf-8").replace("\r\n", "\n")
        self.assertEqual(notices.problems(text, self.link_map, required("QUORBEL_BUILD_DIR")), [])
        titles = notices.notice_entries(text)
        for library in ("SDL2", "FreeType", "libpng", "libjpeg-turbo", "zlib", "GCC runtime libraries",
                        "mingw-w64 runtime"):
            self.assertTrue(any(title.startswith(library + " ") for title in titles), library)


if __name__ == "__main__":
    unittest.main()
