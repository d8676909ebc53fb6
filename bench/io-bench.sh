#!/usr/bin/env bash
# Whole-process time of `ovhost apply "OV Emboss"` on a 12-megapixel photograph, next to libvips
# doing comparable work on the same files: `vips conv` with a 3 x 3 emboss mask for PNG in and out,
# and `vips copy` (the reading and writing alone) for JPEG and TIFF in and out. The runs alternate,
# ovhost then vips, so both see the same machine load; the script prints the medians, their ratio,
# and ovhost's peak memory against the image's size.
#
#   bash bench/io-bench.sh [BUILD_DIR] [RUNS]      (default build/release, 7 runs)
#
# Needs libvips-tools and GNU time (apt-get install libvips-tools time); they serve the measurement
# only. The build must be a Release build of ovhost and the modules.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
runs=${2:-7}
ovhost=$build/bin/ovhost
for tool in vips /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "io-bench: $tool is missing (apt-get install libvips-tools time)" >&2; exit 1; }
done
[[ -x $ovhost ]] || { echo "io-bench: no $ovhost; build it first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# The test image (bench/photo.sh).
source "$root/bench/photo.sh"
bench_photo "$root" sum.v
vips cast sum.v photo.png uchar
vips copy photo.png photo.jpg
vips copy photo.png photo.tif
bytes=$((4000 * 3000 * 3))
# Emboss as an integer 3 x 3 convolution around mid-grey.
printf '3 3 1 128\n-1 -1 0\n-1 0 1\n0 1 1\n' > emboss.mat

# Runs the command, appends its wall-clock seconds to the file $1 and its peak memory (KiB) to $1.mem.
timed() {
  local out=$1
  shift
  /usr/bin/time -f '%e %M' -o time.txt "$@" >/dev/null 2>stderr.txt || { cat stderr.txt >&2; exit 1; }
  read -r seconds kib < time.txt
  echo "$seconds" >> "$out"
  echo "$kib" >> "$out.mem"
}

median() { sort -g "$1" | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
largest() { sort -g "$1" | tail -1; }

# The module alone: ovbench filters the same size in memory through the same host code.
module_seconds=$("$build/bin/ovbench" --runs 5 "OV Emboss" | awk '/^OV Emboss/ {printf "%.3f", 12 / $3}')

printf '4000 x 3000 RGB photograph (%d bytes), %d alternating runs, medians in seconds\n' "$bytes" "$runs"
printf 'OV Emboss alone (ovbench): %s s\n\n' "$module_seconds"
printf '%-6s %-10s %10s %-22s %10s %8s %12s %8s\n' format yardstick ovhost "" vips ratio "ovhost peak" "x image"
for ext in png jpg tif; do
  rm -f ov.$ext vips.$ext ov-$ext* vips-$ext*
  for ((i = 0; i < runs; ++i)); do
    timed ov-$ext "$ovhost" apply "OV Emboss" photo.$ext out.$ext --quiet
    if [[ $ext == png ]]; then
      timed vips-$ext vips conv photo.$ext vout.$ext emboss.mat --precision integer
    else
      timed vips-$ext vips copy photo.$ext vout.$ext
    fi
  done
  ov=$(median ov-$ext)
  vp=$(median vips-$ext)
  peak=$(largest ov-$ext.mem)
  if [[ $ext == png ]]; then
    yard="vips conv"
    ratio=$(awk -v a="$ov" -v b="$vp" 'BEGIN {printf "%.2f", a / b}')
    note=""
  else
    yard="vips copy"
    ratio=$(awk -v a="$ov" -v b="$vp" -v m="$module_seconds" 'BEGIN {printf "%.2f", a / (b + m)}')
    note="(ratio to copy+module)"
  fi
  printf '%-6s %-10s %10s %-22s %10s %8s %9d KiB %8.2f\n' "$ext" "$yard" "$ov" "$note" "$vp" "$ratio" "$peak" \
    "$(awk -v k="$peak" -v b="$bytes" 'BEGIN {print k * 1024 / b}')"
done

# The size of ovhost's PNG next to libvips's default PNG writer for the same pixels.
vips copy out.png vips-same.png
printf '\nPNG size: ovhost %d bytes, vips pngsave %d bytes, ratio %s\n' "$(stat -c %s out.png)" \
  "$(stat -c %s vips-same.png)" "$(awk -v a="$(stat -c %s out.png)" -v b="$(stat -c %s vips-same.png)" 'BEGIN {printf "%.3f", a / b}')"
