#!/usr/bin/env python3
"""Draws the application mark and writes the icon files beside this script.

The mark: a dark rounded square with three lines of "text", the middle one
partly covered by an amber block, the placeholder that stands in for a
redacted value. Run it again after changing the drawing; the outputs are
committed so that the build needs no Python.
"""
import pathlib
import struct
import zlib

HERE = pathlib.Path(__file__).resolve().parent

BACKGROUND = (30, 41, 59)
TEXT = (226, 232, 240)
PLACEHOLDER = (245, 158, 11)

# (left, right, centre y) in units of the icon's side.
LINES = [
    (0.22, 0.78, 0.32, TEXT),
    (0.22, 0.34, 0.50, TEXT),
    (0.40, 0.78, 0.50, PLACEHOLDER),
    (0.22, 0.62, 0.68, TEXT),
]
LINE_HEIGHT = 0.10
MARGIN = 0.04
CORNER = 0.20


def in_rounded_rect(x, y, left, top, right, bottom, radius):
    if x < left or x > right or y < top or y > bottom:
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def colour_at(x, y):
    """The straight RGBA colour of the drawing at (x, y) in [0, 1]^2."""
    if not in_rounded_rect(x, y, MARGIN, MARGIN, 1 - MARGIN, 1 - MARGIN, CORNER):
        return None
    for left, right, centre, colour in LINES:
        half = LINE_HEIGHT / 2
        if in_rounded_rect(x, y, left, centre - half, right, centre + half, half):
            return colour
    return BACKGROUND


def render(size):
    samples = 4 if size <= 64 else 3
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            r = g = b = hits = 0
            for sy in range(samples):
                for sx in range(samples):
                    c = colour_at((px + (sx + 0.5) / samples) / size, (py + (sy + 0.5) / samples) / size)
                    if c is not None:
                        r += c[0]
                        g += c[1]
                        b += c[2]
                        hits += 1
            if hits == 0:
                row += bytes(4)
            else:
                row += bytes((round(r / hits), round(g / hits), round(b / hits),
                              round(255 * hits / samples ** 2)))
        rows.append(bytes(row))
    return rows


def png(size):
    rows = render(size)
    raw = b"".join(b"\x00" + row for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def ico(images):
    """A Windows icon file holding PNG images, in the given order."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries = b""
    for size, data in images:
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return header + entries + b"".join(data for _, data in images)


def icns(images):
    """An Apple icon file holding PNG images under their type codes."""
    body = b"".join(kind + struct.pack(">I", 8 + len(data)) + data for kind, data in images)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def main():
    pngs = {size: png(size) for size in (16, 24, 32, 48, 64, 128, 256)}
    (HERE / "32x32.png").write_bytes(pngs[32])
    (HERE / "128x128.png").write_bytes(pngs[128])
    (HERE / "128x128@2x.png").write_bytes(pngs[256])
    # The first image is also the default window icon.
    (HERE / "icon.ico").write_bytes(ico([(s, pngs[s]) for s in (32, 16, 24, 48, 64, 256)]))
    (HERE / "icon.icns").write_bytes(icns([
        (b"icp4", pngs[16]), (b"icp5", pngs[32]), (b"icp6", pngs[64]), (b"ic07", pngs[128]),
        (b"ic08", pngs[256]), (b"ic11", pngs[32]), (b"ic12", pngs[64]), (b"ic13", pngs[256]),
    ]))


if __name__ == "__main__":
    main()
