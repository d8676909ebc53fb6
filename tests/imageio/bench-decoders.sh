#!/usr/bin/env bash
# Measures the LZW and PackBits decoders on large files next to libtiff: builds tiff_bench without
# sanitizers, makes 4096 x 4096 grey and 2048 x 2048 RGB files from the sample photographs with
# ImageMagick and tiffcp, and prints MB/s of decoded bytes.
#
#   bench-decoders.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/tiff-bench}
IM=${IM:-/usr/bin/convert}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOV_SANITIZE=OFF >/dev/null
cmake --build "$build" --target tiff_bench -- -j4 >/dev/null
files=$build/bench-files
mkdir -p "$files"
if [[ ! -f $files/grey-lzw.tif ]]; then
  "$IM" "$root/samples/camera.png" -resize 800% -colorspace gray -depth 8 -compress none "$files/grey.tif"
  "$IM" "$root/samples/coffee.png" -resize 2048x2048! -depth 8 -compress none "$files/rgb.tif"
  for f in grey rgb; do
    tiffcp -c lzw "$files/$f.tif" "$files/$f-lzw.tif"
    tiffcp -c lzw:2 "$files/$f.tif" "$files/$f-lzwpred.tif"
    tiffcp -c packbits "$files/$f.tif" "$files/$f-packbits.tif"
  done
fi
"$build/bin/tiff_bench" "$files"/grey-lzw.tif "$files"/grey-lzwpred.tif "$files"/grey-packbits.tif \
  "$files"/rgb-lzw.tif "$files"/rgb-lzwpred.tif "$files"/rgb-packbits.tif
