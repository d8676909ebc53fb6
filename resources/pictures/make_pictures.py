#!/usr/bin/env python3
"""Draws the pictures every module carries and writes them as 8-bit device-independent bitmap files:

  TERVANE   36 x 34   the maker's mark (a weather vane over a T)
  OV_IMAGE 488 x 98   a painted landscape banner for the About box
  OV_LOGO  488 x 64   the product name in block letters
  OV_SMALL 180 x 25   the product name, small, for the settings dialog
  GLOBE1-7  32 x 32   the busy cursor: a globe turning one seventh of a turn per frame

The dialogs copy the pictures with an AND operation over a white background, so white stays white.
Cursors use palette index 0 (magenta) for transparent pixels. Run from anywhere; the files are
written beside this script. Only the standard library is used, so the output is the same everywhere.
"""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# A fixed palette: index 0 magenta (transparency of cursors), then a 6 x 7 x 6 colour cube.
R_LEVELS = [0, 51, 102, 153, 204, 255]
G_LEVELS = [0, 42, 85, 128, 170, 213, 255]
B_LEVELS = [0, 51, 102, 153, 204, 255]
PALETTE = [(255, 0, 255)] + [(r, g, b) for r in R_LEVELS for g in G_LEVELS for b in B_LEVELS]


def nearest(levels, v):
    return min(range(len(levels)), key=lambda i: abs(levels[i] - v))


def index_of(rgb):
    if rgb is None:
        return 0
    r, g, b = (max(0, min(255, int(round(c)))) for c in rgb)
    return 1 + (nearest(R_LEVELS, r) * len(G_LEVELS) + nearest(G_LEVELS, g)) * len(B_LEVELS) + nearest(B_LEVELS, b)


def write_bmp(name, width, height, pixel):
    """pixel(x, y) -> (r, g, b) or None (transparent); rows are stored bottom-up."""
    stride = (width + 3) // 4 * 4
    rows = []
    for y in range(height - 1, -1, -1):
        row = bytes(index_of(pixel(x, y)) for x in range(width))
        rows.append(row + bytes(stride - width))
    bits = b"".join(rows)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in PALETTE)
    palette += bytes(4 * (256 - len(PALETTE)))
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, len(bits), 2835, 2835, 256, 0)
    offset = 14 + len(header) + len(palette)
    file_header = struct.pack("<2sIHHI", b"BM", offset + len(bits), 0, 0, offset)
    with open(os.path.join(HERE, name + ".bmp"), "wb") as f:
        f.write(file_header + header + palette + bits)


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


# ---- Block letters -----------------------------------------------------------------------------
GLYPHS = {
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "V": ["10001", "10001", "10001", "10001", "01010", "01010", "00100"],
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "N": ["10001", "11001", "10101", "10101", "10011", "10001", "10001"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    " ": ["00000"] * 7,
}


def text_mask(text, scale, gap):
    """Returns (width, height, set of (x, y)) of the text in block letters."""
    cells = set()
    x0 = 0
    for ch in text:
        glyph = GLYPHS[ch]
        for gy, line in enumerate(glyph):
            for gx, bit in enumerate(line):
                if bit == "1":
                    for dy in range(scale):
                        for dx in range(scale):
                            cells.add((x0 + gx * scale + dx, gy * scale + dy))
        x0 += 5 * scale + gap
    return x0 - gap, 7 * scale, cells


def draw_logo(name, width, height, scale, gap):
    tw, th, cells = text_mask("ORVANTA", scale, gap)
    ox, oy = (width - tw) // 2, (height - th) // 2
    shadow = max(1, scale // 3)

    def pixel(x, y):
        if (x - ox, y - oy) in cells:
            # Letters shade from deep blue at the top to teal at the bottom.
            return mix((20, 40, 140), (0, 150, 160), (y - oy) / max(1, th))
        if (x - ox - shadow, y - oy - shadow) in cells:
            return (170, 170, 190)
        # A thin rule under the letters.
        if y == oy + th + shadow + 2 and ox <= x < ox + tw:
            return (200, 120, 40)
        return (255, 255, 255)

    write_bmp(name, width, height, pixel)


def draw_tervane():
    w, h = 36, 34

    def pixel(x, y):
        cx, cy = 18, 17
        # A round badge.
        if (x - cx) ** 2 + (y - cy) ** 2 > 16 ** 2:
            return (255, 255, 255)
        ring = (x - cx) ** 2 + (y - cy) ** 2 > 14 ** 2
        if ring:
            return (20, 40, 140)
        # The T: a bar and a stem.
        if 9 <= x <= 26 and 11 <= y <= 13:
            return (20, 40, 140)
        if 16 <= x <= 19 and 11 <= y <= 27:
            return (20, 40, 140)
        # The vane: an arrow above the bar pointing right.
        if 6 <= y <= 9 and 10 <= x <= 24 and y == 7:
            return (200, 120, 40)
        if 25 - abs(y - 7) * 2 <= x <= 27 - abs(y - 7) and 5 <= y <= 9:
            return (200, 120, 40)
        if 9 <= x <= 12 and 5 <= y <= 9 and (x - 9) >= abs(y - 7):
            return (200, 120, 40)
        return mix((235, 240, 255), (200, 215, 245), (y - 1) / 32)

    write_bmp("TERVANE", w, h, pixel)


def draw_image():
    w, h = 488, 98

    def pixel(x, y):
        # Sky into hills into a lake, with brush-like streaks.
        horizon = 50 + 10 * math.sin(x / 37.0) + 6 * math.sin(x / 11.0 + 1.3)
        lake = 78
        streak = 0.5 + 0.5 * math.sin((x * 0.9 + y * 2.7) / 3.1) * math.sin(x / 17.0 + y / 5.0)
        if y < horizon:
            base = mix((250, 200, 120), (90, 140, 220), 1 - y / max(1.0, horizon))
            sun = (x - 380) ** 2 + ((y - 26) * 1.2) ** 2
            if sun < 14 ** 2:
                return (255, 230, 120)
            return mix(base, (255, 255, 255), 0.15 * streak)
        if y < lake:
            t = (y - horizon) / max(1.0, lake - horizon)
            return mix(mix((60, 120, 50), (30, 80, 40), t), (150, 170, 60), 0.35 * streak)
        ripple = 0.5 + 0.5 * math.sin(x / 4.0 + y * 1.7)
        return mix((40, 80, 150), (160, 190, 230), 0.5 * ripple * (y - lake) / (h - lake))

    write_bmp("OV_IMAGE", w, h, pixel)


def draw_globes():
    size = 32
    for frame in range(7):
        turn = frame / 7.0 * math.pi

        def pixel(x, y):
            cx = cy = 15.5
            dx, dy = x - cx, y - cy
            d = math.hypot(dx, dy)
            if d > 13.5:
                return None
            if d > 12.3:
                return (0, 0, 0)
            # Latitude lines.
            lat = dy / 12.3
            if min(abs(lat - v) for v in (-0.5, 0.0, 0.5)) < 0.05:
                return (0, 0, 0)
            # Meridians that move with the frame.
            half = math.sqrt(max(0.0, 12.3 ** 2 - dy ** 2))
            if half > 0:
                lon = math.asin(max(-1.0, min(1.0, dx / half)))
                for k in range(3):
                    m = ((turn + k * math.pi / 3) % math.pi) - math.pi / 2
                    if abs(lon - m) < 0.12:
                        return (0, 0, 0)
            return (255, 255, 255)

        write_bmp("GLOBE%d" % (frame + 1), size, size, pixel)


if __name__ == "__main__":
    draw_tervane()
    draw_image()
    draw_logo("OV_LOGO", 488, 64, 6, 8)
    draw_logo("OV_SMALL", 180, 25, 2, 4)
    draw_globes()
