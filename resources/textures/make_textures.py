#!/usr/bin/env python3
"""Draws the four surface textures that Glass carries and writes them as TIFF files:

  blocks.tif    128 x 128  raised square tiles with bevelled edges and grooves between them
  canvas.tif    128 x 128  a woven cloth: threads passing over and under each other
  frosted.tif   128 x 128  a smooth random relief, like frosted glass
  tinylens.tif  111 x 111  a grid of small round lenses

Each file is little-endian, uncompressed, 8-bit grey (PhotometricInterpretation 1), and keeps the
byte sizes and layouts the module was built around:

  blocks, 16,832 bytes: header, IFD at 8, resolutions, padding, pixels as one strip of 128 rows.
  canvas and frosted, 16,558 bytes: header, pixels as two strips of 78 and 50 rows, then the IFD.
    The single-SHORT entries carry non-zero bytes in the unused upper half of their value field, so
    a reader must take only the first 16 bits of an inline SHORT.
  tiny lens, 12,500 bytes: header, IFD at 8, resolutions, padding, pixels as one strip of 111 rows.

Every pattern repeats seamlessly at the image edges. Only the standard library is used, so the
output is the same everywhere. Run from anywhere; the files are written beside this script.
"""
import math
import os
import random
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

SHORT, LONG, RATIONAL = 3, 4, 5
JUNK = 0xA55A  # the upper half of single inline SHORT values in the two-strip files


def clamp(v):
    return max(0, min(255, int(round(v))))


def blocks(x, y):
    # 4 x 4 tiles of 32 pixels: a groove of 2 pixels, a bevel of 5, then the flat top.
    def edge(t):
        d = min(t % 32, 31 - t % 32)
        if d < 2:
            return 0.0
        return min(1.0, (d - 1) / 5.0)
    return clamp(40 + 180 * min(edge(x), edge(y)))


def canvas(x, y):
    # Threads 8 pixels wide in both directions, crossing over and under in a plain weave.
    cx, cy = x // 8, y // 8
    u, v = (x % 8 + 0.5) / 8.0, (y % 8 + 0.5) / 8.0
    warp = math.sin(math.pi * u)  # the vertical thread's round profile
    weft = math.sin(math.pi * v)
    if (cx + cy) % 2 == 0:
        h = 0.55 + 0.45 * warp * (0.6 + 0.4 * math.sin(math.pi * v))
    else:
        h = 0.55 + 0.45 * weft * (0.6 + 0.4 * math.sin(math.pi * u))
    return clamp(30 + 200 * h)


def make_frosted():
    rnd = random.Random(1702)
    waves = []
    for _ in range(60):
        fx, fy = rnd.randint(-9, 9), rnd.randint(-9, 9)
        if fx == 0 and fy == 0:
            continue
        amp = 1.0 / math.hypot(fx, fy)
        waves.append((fx, fy, amp, rnd.uniform(0, 2 * math.pi)))
    values = [[sum(a * math.sin(2 * math.pi * (fx * x + fy * y) / 128.0 + p) for fx, fy, a, p in waves)
               for x in range(128)] for y in range(128)]
    lo = min(min(r) for r in values)
    hi = max(max(r) for r in values)
    return lambda x, y: clamp(20 + 215 * (values[y][x] - lo) / (hi - lo))


def tiny_lens(x, y):
    # Lenses 37 pixels across, three by three.
    dx, dy = x % 37 - 18, y % 37 - 18
    r2 = (dx * dx + dy * dy) / (17.5 * 17.5)
    return clamp(30 + 210 * math.sqrt(max(0.0, 1.0 - r2)))


def pixels(width, height, f):
    return bytes(f(x, y) for y in range(height) for x in range(width))


def entry(tag, kind, count, value, junk=False):
    if kind == SHORT and count == 1:
        field = struct.pack("<HH", value, JUNK if junk else 0)
    elif kind == SHORT and count == 2:
        field = struct.pack("<HH", *value)
    else:
        field = struct.pack("<I", value)
    return struct.pack("<HHI", tag, kind, count) + field


def ifd(entries):
    return struct.pack("<H", len(entries)) + b"".join(entries) + struct.pack("<I", 0)


def one_strip(width, height, data, total, with_subfile):
    """Header, IFD at 8, the two resolutions, zero padding, and the pixels at the end of the file."""
    pixel_at = total - len(data)
    count = 13 if with_subfile else 12
    res_at = 8 + 2 + 12 * count + 4
    entries = []
    if with_subfile:
        entries.append(entry(254, LONG, 1, 0))
    entries += [
        entry(256, SHORT, 1, width), entry(257, SHORT, 1, height), entry(258, SHORT, 1, 8),
        entry(259, SHORT, 1, 1), entry(262, SHORT, 1, 1), entry(273, LONG, 1, pixel_at),
        entry(277, SHORT, 1, 1), entry(278, SHORT, 1, height), entry(279, LONG, 1, len(data)),
        entry(282, RATIONAL, 1, res_at), entry(283, RATIONAL, 1, res_at + 8), entry(296, SHORT, 1, 2),
    ]
    head = b"II" + struct.pack("<HI", 42, 8) + ifd(entries) + struct.pack("<IIII", 72, 1, 72, 1)
    assert len(head) <= pixel_at
    out = head + bytes(pixel_at - len(head)) + data
    assert len(out) == total
    return out


def two_strips(data, total):
    """Header, the pixels as strips of 78 and 50 rows, then the IFD and the two resolutions."""
    first = 78 * 128
    ifd_at = 8 + len(data)
    res_at = ifd_at + 2 + 12 * 12 + 4
    entries = [
        entry(256, SHORT, 1, 128, True), entry(257, SHORT, 1, 128, True), entry(258, SHORT, 1, 8, True),
        entry(259, SHORT, 1, 1, True), entry(262, SHORT, 1, 1, True), entry(273, SHORT, 2, (8, 8 + first)),
        entry(277, SHORT, 1, 1, True), entry(278, SHORT, 1, 78, True),
        entry(279, SHORT, 2, (first, len(data) - first)),
        entry(282, RATIONAL, 1, res_at), entry(283, RATIONAL, 1, res_at + 8), entry(296, SHORT, 1, 2, True),
    ]
    out = b"II" + struct.pack("<HI", 42, ifd_at) + data + ifd(entries) + struct.pack("<IIII", 72, 1, 72, 1)
    assert len(out) == total
    return out


def main():
    files = {
        "blocks.tif": one_strip(128, 128, pixels(128, 128, blocks), 16832, True),
        "canvas.tif": two_strips(pixels(128, 128, canvas), 16558),
        "frosted.tif": two_strips(pixels(128, 128, make_frosted()), 16558),
        "tinylens.tif": one_strip(111, 111, pixels(111, 111, tiny_lens), 12500, False),
    }
    for name, data in files.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
