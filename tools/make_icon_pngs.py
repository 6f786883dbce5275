#!/usr/bin/python3
"""Writes the launcher's icon as PNG files for a desktop's icon theme:

    make_icon_pngs.py ICON.ico OUT_FOLDER

ICON.ico is the window icon the launcher embeds (assets/icon.ico, made by
make_icon.py). For each size in SIZES, OUT_FOLDER/quorbel-<size>.png holds
it enlarged by pixel replication: every pixel of the icon becomes a square
block of size / 16 pixels, never smoothed, so the pixel art stays sharp. The
pixels that the icon's AND mask makes transparent get alpha 0, all others
255. The output depends on nothing but the icon: no time, no metadata.

Standard library only (zlib for the PNG's compression and checksums).
"""

import os
import struct
import sys
import zlib

SIZES = (32, 48, 64, 128, 256)


def read_ico(data):
    """The first image of an ICO file as rows of (r, g, b, a), top row first.
    Only the uncompressed BMP form with 24 or 32 bits per pixel."""
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    if reserved != 0 or kind != 1 or count < 1:
        raise ValueError("not an icon file")
    _, _, _, _, _, _, length, offset = struct.unpack_from("<BBBBHHII", data, 6)
    image = data[offset:offset + length]
    header, width, height, planes, bits, compression = struct.unpack_from("<IiiHHI", image, 0)
    if header < 40 or compression != 0 or bits not in (24, 32) or width <= 0 or height <= 0:
        raise ValueError("only uncompressed 24- or 32-bit icons are read")
    height //= 2  # the colour rows and the mask rows
    colour_stride = (width * bits // 8 + 3) & ~3
    mask_stride = ((width + 7) // 8 + 3) & ~3
    colours = header
    mask = colours + colour_stride * height
    if len(image) < mask + mask_stride * height:
        raise ValueError("the icon's pixels are cut short")
    rows = []
    for y in range(height):
        stored = height - 1 - y  # rows are kept bottom-up
        row = []
        for x in range(width):
            at = colours + stored * colour_stride + x * (bits // 8)
            b, g, r = image[at], image[at + 1], image[at + 2]
            transparent = image[mask + stored * mask_stride + x // 8] & (0x80 >> (x % 8))
            alpha = 0 if transparent else (image[at + 3] if bits == 32 else 255)
            row.append((0, 0, 0, 0) if alpha == 0 else (r, g, b, alpha))
        rows.append(row)
    return rows


def enlarged(rows, size):
    """The picture replicated to size x size: each pixel a block of
    size / width pixels (whole numbers only)."""
    width, height = len(rows[0]), len(rows)
    if size % width or size % height:
        raise ValueError(f"{size} is not a whole multiple of {width} x {height}")
    fx, fy = size // width, size // height
    return [[pixel for pixel in row for _ in range(fx)] for row in rows for _ in range(fy)]


def png_bytes(rows):
    """An 8-bit RGBA PNG of the rows, each row with filter type 0."""
    width, height = len(rows[0]), len(rows)

    def chunk(kind, payload):
        body = kind + payload
        return struct.pack(">I", len(payload)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(channel for pixel in row for channel in pixel) for row in rows)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1], "rb") as f:
        rows = read_ico(f.read())
    os.makedirs(argv[2], exist_ok=True)
    for size in SIZES:
        with open(os.path.join(argv[2], f"quorbel-{size}.png"), "wb") as f:
            f.write(png_bytes(enlarged(rows, size)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
