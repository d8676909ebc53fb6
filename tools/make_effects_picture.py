#!/usr/bin/python3
"""Draws docs/effects.png: the bundled photograph filtered by every effect module at its defaults,
one labelled tile per effect, next to the photograph itself.

    tools/make_effects_picture.py [--build build/release] [--out docs/effects.png]

Each module runs through `ovhost apply` with its settings dialog answered by Apply alone, so the tile
shows what a user gets at the defaults. The modules are copied to a folder of their own first (the
dialog keeps its settings file beside the module). Effects whose module is not built are listed on
stderr and left out; run the script again after building them to refresh the picture. Needs Pillow
(python3-pil) and the DejaVu Sans font (fonts-dejavu-core).
"""
import argparse
import pathlib
import shutil
import subprocess
import sys
import tempfile

from PIL import Image, ImageDraw, ImageFont

ROOT = pathlib.Path(__file__).resolve().parent.parent
EFFECTS = [
    "Dry Brush", "Fresco", "Watercolor", "Sponge", "Paint Daubs", "Poster Edges", "Film Grain",
    "Dark Strokes", "Ink Outlines", "Graphic Pen", "Charcoal", "Chalk & Charcoal", "Sumi-e",
    "Smudge Stick", "Halftone Screen", "Reticulation", "Water Paper", "Torn Edges",
    "Emboss", "Plaster", "Plastic Wrap", "Chrome", "Ripple", "Spatter", "Neon Glow",
    "Stained Glass", "Craquelure", "Mosaic", "Glass",
]
TILE = (240, 160)
LABEL_HEIGHT = 22
GAP = 8
COLUMNS = 6
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(ROOT / "build" / "release"), help="build folder with bin/ and modules/")
    parser.add_argument("--out", default=str(ROOT / "docs" / "effects.png"), help="the picture to write")
    parser.add_argument("--photo", default=str(ROOT / "samples" / "coffee.png"), help="the photograph to filter")
    args = parser.parse_args()
    build = pathlib.Path(args.build)
    ovhost = build / "bin" / "ovhost"
    if not ovhost.is_file():
        sys.exit(f"make_effects_picture: no {ovhost}; build the project first")

    tiles = [("Original", Image.open(args.photo).convert("RGB"))]
    missing = []
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        modules = work / "modules"
        modules.mkdir()
        for name in EFFECTS:
            module = build / "modules" / f"OV {name}.q7f"
            if not module.is_file():
                missing.append(name)
                continue
            shutil.copy(module, modules)
            out = work / f"{len(tiles)}.png"
            run = subprocess.run([str(ovhost), "apply", str(modules / module.name), args.photo, str(out), "--quiet",
                                  "--modules", str(modules)], capture_output=True, text=True)
            if run.returncode != 0 or not out.is_file():
                sys.exit(f"make_effects_picture: {name} failed:\n{run.stdout}{run.stderr}")
            tiles.append((name, Image.open(out).convert("RGB")))

    rows = (len(tiles) + COLUMNS - 1) // COLUMNS
    cell = (TILE[0] + GAP, TILE[1] + LABEL_HEIGHT + GAP)
    sheet = Image.new("RGB", (GAP + COLUMNS * cell[0], GAP + rows * cell[1]), (255, 255, 255))
    draw = ImageDraw.Draw(sheet)
    font = ImageFont.truetype(FONT, 14)
    for i, (name, picture) in enumerate(tiles):
        x = GAP + (i % COLUMNS) * cell[0]
        y = GAP + (i // COLUMNS) * cell[1]
        sheet.paste(picture.resize(TILE, Image.LANCZOS), (x, y))
        width = draw.textlength(name, font=font)
        draw.text((x + (TILE[0] - width) / 2, y + TILE[1] + 3), name, fill=(0, 0, 0), font=font)
    out = pathlib.Path(args.out)
    out.parent.mkdir(parents=True, exist_ok=True)
    sheet.save(out, optimize=True)
    print(f"wrote {out}: {len(tiles) - 1} effects")
    if missing:
        print("not built, left out: " + ", ".join(missing), file=sys.stderr)


if __name__ == "__main__":
    main()
