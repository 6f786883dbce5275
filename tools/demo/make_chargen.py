#!/usr/bin/python3
"""Builds the demo's character data from the face "CBM" (assets/cbm-glyphs.txt).

Usage: /usr/bin/python3 tools/demo/make_chargen.py SHEET OUTPUT_FOLDER

Writes three files into OUTPUT_FOLDER:

- chargen-901225-01.bin: the 4 KiB character ROM that VICE loads. Two sets of
  256 characters, eight bytes each (row 0 first, bit 7 the left column), in
  the C64's screen-code order:
    0..31    the sheet's U+0040..U+005F (@, A..Z, [ \\ ] ^ _)
    32..63   U+0020..U+003F (space, punctuation, digits)
    64..95   U+0060..U+007F (the graphic symbols on the lower-case letters)
    96..127  U+00A0..U+00BF
    128..255 the same 128 characters inverted.
  The second set holds the same 0..63 and, at 64..127, the rest of the
  sheet's graphic symbols (U+00C0..U+00FF), again followed by the inverse.
- charset.bin: 2 KiB, the 256 characters the cartridge shows: 0..127 as in
  the first set, 128..191 the sheet's U+00C0..U+00FF, 192..255 blank.
- charset.inc: assembler symbols for the cartridge: QUAD_0 .. QUAD_15, the
  codes in charset.bin of the 16 characters made of quarter blocks (bit 3
  top left, bit 2 top right, bit 1 bottom left, bit 0 bottom right), found
  by their cells in the sheet.

Exit status 0 on success, 1 with a message when the sheet is faulty or lacks
one of the quarter-block characters.
"""

import os
import sys

sys.dont_write_bytecode = True  # nothing left beside the tools
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from make_font import SheetError, read_sheet  # noqa: E402

ROM_NAME = "chargen-901225-01.bin"
CHARSET_NAME = "charset.bin"
INCLUDE_NAME = "charset.inc"

# Screen codes 0..127 of the first set, as code points of the sheet.
FIRST_SET = (list(range(0x40, 0x60)) + list(range(0x20, 0x40))
             + list(range(0x60, 0x80)) + list(range(0xA0, 0xC0)))
# Codes 64..127 of the second set (and 128..191 of the cartridge's set).
EXTRA = list(range(0xC0, 0x100))


def glyph_bytes(rows):
    """The eight bytes of one character: row 0 first, bit 7 the left cell."""
    return bytes(int(row.replace("#", "1").replace(".", "0"), 2) for row in rows)


def inverse(data):
    return bytes(b ^ 0xFF for b in data)


def quarter_rows(quarters):
    """The 8 x 8 cells of the quarter-block character with these quarters set
    (bit 3 top left, bit 2 top right, bit 1 bottom left, bit 0 bottom right)."""
    rows = []
    for half, (left_bit, right_bit) in enumerate(((8, 4), (2, 1))):
        row = ("####" if quarters & left_bit else "....") + ("####" if quarters & right_bit else "....")
        rows += [row] * 4
    return rows


def build(glyphs):
    first = b"".join(glyph_bytes(glyphs[cp]) for cp in FIRST_SET)
    second = b"".join(glyph_bytes(glyphs[cp]) for cp in FIRST_SET[:64] + EXTRA)
    rom = first + inverse(first) + second + inverse(second)
    charset = first + b"".join(glyph_bytes(glyphs[cp]) for cp in EXTRA) + bytes(64 * 8)

    # The cartridge's codes, in its own set's order.
    by_rows = {}
    for code, cp in enumerate(FIRST_SET + EXTRA):
        by_rows.setdefault(tuple(glyphs[cp]), code)
    lines = ["; The quarter-block characters of charset.bin (made by make_chargen.py)."]
    for quarters in range(16):
        code = by_rows.get(tuple(quarter_rows(quarters)))
        if code is None:
            raise SheetError(f"the sheet has no character of quarter blocks {quarters:04b}")
        lines.append(f"QUAD_{quarters} = {code}")
    return rom, charset, "\n".join(lines) + "\n"


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 1
    sheet, folder = argv[1], argv[2]
    try:
        rom, charset, include = build(read_sheet(sheet))
    except (OSError, SheetError) as error:
        sys.stderr.write(f"make_chargen: {error}\n")
        return 1
    assert len(rom) == 4096 and len(charset) == 2048
    os.makedirs(folder, exist_ok=True)
    for name, data in ((ROM_NAME, rom), (CHARSET_NAME, charset)):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    with open(os.path.join(folder, INCLUDE_NAME), "w") as f:
        f.write(include)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
