#!/usr/bin/env bash
# Regenerates tests/imageio/corpus/: real TIFF files made by Debian's libtiff tools (tiffcp, tiff2bw,
# tiffdither, tiffmedian, raw2tiff, tiffset), ImageMagick and Pillow from the sample photographs, and
# MANIFEST, which lists for each file:
#
#   <file> <expected TiffReadInfo code> <expected TiffReadImage code> <libtiff directory of the image>
#
# Files with code 0 are compared row by row with libtiff by imageio_corpus_test; the others are kinds
# the reader refuses.
#
# Needs: libtiff-tools, imagemagick, python3-pil.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$root/tests/imageio/corpus
samples=$root/samples
IM=${IM:-/usr/bin/convert}
PY=${PY:-/usr/bin/python3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rm -rf "$out"
mkdir -p "$out"
manifest=$out/MANIFEST
echo "# file info-code image-code libtiff-directory (made by make-corpus.sh)" >"$manifest"

accept() { echo "$1 0 0 ${2:-0}" >>"$manifest"; }
refuse() { echo "$1 $2 $2 0" >>"$manifest"; }

cd "$work"
# grey|colour CROP OUTPUT [ImageMagick options]: an uncompressed crop of a sample photograph.
grey() { "$IM" "$samples/camera.png" -crop "$1" +repage -colorspace gray "${@:3}" -compress none "$2"; }
colour() { "$IM" "$samples/coffee.png" -crop "$1" +repage "${@:3}" -compress none "$2"; }

# ---- Base images (uncompressed) -----------------------------------------------------------------
small=67x45+220+180
csmall=53x39+300+200
grey $small g8.tif -depth 8
grey $small g4.tif -depth 4
grey $small g2.tif -depth 2
tiffdither g8.tif g1d.tif && tiffcp -c none g1d.tif g1.tif                    # 1-bit min-is-black
grey $small w1.tif -threshold 50% -depth 1 -define quantum:polarity=min-is-white
grey $small w4.tif -depth 4 -define quantum:polarity=min-is-white
grey $small w8.tif -depth 8 -define quantum:polarity=min-is-white
colour $csmall rgb8.tif
colour $csmall rgb4.tif -depth 4
colour $csmall rgb2.tif -depth 2
colour $csmall rgb1.tif -depth 1
tiffmedian rgb8.tif p8.tif
colour $csmall p4.tif -colors 16 -type palette
colour $csmall p2.tif -colors 4 -type palette
colour $csmall p1.tif -colors 2 -type palette
tiff2bw rgb8.tif bw8.tif
"$IM" "$samples/coffee.png" -crop 41x29+100+100 +repage -depth 8 rgb:rgb.raw
"$IM" "$samples/camera.png" -crop 41x29+100+100 +repage -depth 8 gray:grey.raw
raw2tiff -M -w 41 -l 29 -b 3 -p rgb -c packbits -r 6 rgb.raw raw-rgb8-packbits.tif
raw2tiff -M -w 41 -l 29 -p minisblack -c lzw -r 29 grey.raw raw-g8-lzw.tif
raw2tiff -M -w 41 -l 29 -p miniswhite -c none grey.raw raw-w8-none.tif

# ---- Compression, byte order and strips ---------------------------------------------------------
for base in g8 g4 g2 g1 w1 w4 w8 rgb8 rgb4 rgb2 rgb1 p8 p4 p2 p1 bw8; do
  for c in none packbits lzw; do
    tiffcp -c $c -L -r 7 $base.tif "$out/$base-$c-le-strips.tif"
    tiffcp -c $c -B -r 7 $base.tif "$out/$base-$c-be-strips.tif"
    accept $base-$c-le-strips.tif
    accept $base-$c-be-strips.tif
  done
  tiffcp -c lzw -B -r 1000 $base.tif "$out/$base-lzw-be-onestrip.tif"
  accept $base-lzw-be-onestrip.tif
done
for base in g8 w8 rgb8 p8 bw8; do
  tiffcp -c lzw:2 -L -r 5 $base.tif "$out/$base-lzwpred-le-strips.tif"
  tiffcp -c lzw:2 -B -r 1000 $base.tif "$out/$base-lzwpred-be-onestrip.tif"
  accept $base-lzwpred-le-strips.tif
  accept $base-lzwpred-be-onestrip.tif
done
for f in raw-rgb8-packbits raw-g8-lzw raw-w8-none; do
  cp $f.tif "$out/" && accept $f.tif
done

# Larger strips: LZW tables that fill up and clear, long PackBits strips.
grey 256x160+128+160 big-g8.tif -depth 8
colour 160x100+240+150 big-rgb8.tif
tiffcp -c lzw -r 1000 big-g8.tif "$out/big-g8-lzw-onestrip.tif" && accept big-g8-lzw-onestrip.tif
tiffcp -c lzw:2 -B -r 1000 big-rgb8.tif "$out/big-rgb8-lzwpred-be-onestrip.tif" && accept big-rgb8-lzwpred-be-onestrip.tif
tiffcp -c packbits -r 16 big-g8.tif "$out/big-g8-packbits-strips.tif" && accept big-g8-packbits-strips.tif

# ---- CCITT modified Huffman (Pillow, then libtiff for the other byte order) ----------------------
"$PY" - "$samples/camera.png" <<'EOF'
import random, sys
from PIL import Image, ImageDraw
photo = Image.open(sys.argv[1]).convert("L")
photo.crop((100, 150, 400, 260)).convert("1").save("mh-dither.tif", compression="tiff_ccitt")
photo.crop((0, 0, 173, 61)).point(lambda v: 255 if v > 110 else 0).convert("1").save(
    "mh-threshold.tif", compression="tiff_ccitt")
# Wide rows with long runs of both colours: every make-up and extended make-up code.
rng = random.Random(6)
wide = Image.new("1", (3001, 24), 1)
draw = ImageDraw.Draw(wide)
for y in range(24):
    x, black = 0, False
    while x < 3001:
        run = rng.choice([rng.randrange(0, 64), rng.randrange(64, 2600), rng.randrange(2560, 3001)])
        if black:
            draw.line([(x, y), (min(x + run, 3001) - 1, y)], fill=0) if run > 0 else None
        x += run
        black = not black
wide.save("mh-wide.tif", compression="tiff_ccitt")
# A private tag and an ICC profile that the reader does not apply.
photo.crop((10, 10, 57, 40)).save("pil-icc.tif", icc_profile=bytes(range(256)) * 3,
                                   tiffinfo={65000: "private"})
EOF
for f in mh-dither mh-threshold mh-wide; do
  cp $f.tif "$out/$f-le.tif" && accept $f-le.tif
  tiffcp -B $f.tif "$out/$f-be.tif" && accept $f-be.tif
done
tiffcp -r 9 mh-threshold.tif "$out/mh-threshold-le-strips.tif" && accept mh-threshold-le-strips.tif
cp mh-threshold.tif "$out/mh-threshold-whiteiszero.tif"
tiffset -s 262 0 "$out/mh-threshold-whiteiszero.tif" && accept mh-threshold-whiteiszero.tif
cp pil-icc.tif "$out/" && accept pil-icc.tif

# ---- Several IFDs: a thumbnail before the image, and after it -----------------------------------
"$IM" "$samples/camera.png" -resize 24x24 -colorspace gray -compress none thumb.tif
tiffset -s 254 1 thumb.tif
cp g8.tif main.tif && tiffset -s 254 0 main.tif
tiffcp -c lzw thumb.tif main.tif "$out/thumb-first.tif" && accept thumb-first.tif 1
tiffcp -c packbits main.tif thumb.tif "$out/thumb-last.tif" && accept thumb-last.tif 0

# ---- Kinds the reader refuses (small crops) ------------------------------------------------------
tiny=16x12+300+200
grey $tiny tg8.tif -depth 8
colour $tiny trgb8.tif
tiffdither tg8.tif tg1.tif
tiffcp -t -w 16 -l 16 tg8.tif "$out/refused-tiles.tif" && refuse refused-tiles.tif 221
tiffcp -p separate trgb8.tif "$out/refused-planar.tif" && refuse refused-planar.tif 222
colour $tiny "$out/refused-16bit.tif" -depth 16 && refuse refused-16bit.tif 222
colour $tiny "$out/refused-cmyk.tif" -colorspace cmyk && refuse refused-cmyk.tif 222
colour $tiny "$out/refused-rgba.tif" -alpha on && refuse refused-rgba.tif 222
tiffcp -c jpeg trgb8.tif "$out/refused-jpeg.tif" && refuse refused-jpeg.tif 222
tiffcp -c g3 tg1.tif "$out/refused-g3.tif" && refuse refused-g3.tif 222
tiffcp -c g4 tg1.tif "$out/refused-g4.tif" && refuse refused-g4.tif 222
tiffcp -c zip tg8.tif "$out/refused-deflate.tif" && refuse refused-deflate.tif 222
tiffcp -f lsb2msb tg1.tif "$out/refused-fillorder2.tif" && refuse refused-fillorder2.tif 222
cp tg8.tif "$out/refused-orientation6.tif" && tiffset -s 274 6 "$out/refused-orientation6.tif"
refuse refused-orientation6.tif 222

echo "corpus: $(grep -vc '^#' "$manifest") files in $out"
