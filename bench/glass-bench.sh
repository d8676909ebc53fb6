#!/usr/bin/env bash
# Glass's speed: ovbench figures for each built-in texture at scaling 100 and 200 (the default
# Distortion 5 / Smoothness 3, and the most expensive Distortion 20 / Smoothness 15), then the whole
# `ovhost apply "OV Glass"` run on the 12-megapixel photograph next to ImageMagick displacing it
# through the same texture ("Frosted", tiled), alternating (bench/peer-bench.sh).
#
#   bash bench/glass-bench.sh [BUILD_DIR] [RUNS]      (default build/release, 5 runs)
#
# Needs ImageMagick (apt-get install imagemagick) and what bench/peer-bench.sh needs; they serve the
# measurement only. The build must be a Release build of ovhost, ovbench and the modules (with the
# tests, ovbench also prints the pass-through floor).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
runs=${2:-5}
command -v convert-im6.q16 >/dev/null || { echo "glass-bench: ImageMagick is missing (apt-get install imagemagick)" >&2; exit 1; }
[[ -x $build/bin/ovhost && -x $build/bin/ovbench ]] || { echo "glass-bench: no ovhost or ovbench in $build" >&2; exit 1; }

# ovbench, without its note that the floor (the pass-through test module, built with the tests) is
# missing: the last call below says that once.
ovbench() { "$build/bin/ovbench" "$@" 2> >(grep -v '^ovbench: no floor' >&2); }

kinds=(Blocks Canvas Frosted "Tiny Lens")
echo "ovbench, 4000 x 3000, median of $runs runs, megapixels per second (RGB, grey)"
for sliders in 5,3,0 20,15,0; do
  for scale in 100 200; do
    for kind in 0 1 2 3; do
      line=$(ovbench --runs "$runs" --sliders "$sliders" --surface "$kind,$scale,0" "OV Glass" | grep '^OV Glass')
      printf '%-10s scale %3d  sliders %-7s %s\n' "${kinds[$kind]}" "$scale" "$sliders" "${line#OV Glass}"
    done
  done
done
# Without the tests built there is no floor line: ovbench's note says why, and the run goes on.
"$build/bin/ovbench" --runs "$runs" "OV Glass" | grep 'floor' || true

# The whole run next to ImageMagick displacing the photograph through the same texture, tiled.
texture="$root/resources/textures/frosted.tif"
bash "$root/bench/peer-bench.sh" --build "$build" --runs "$runs" "OV Glass" -- \
  convert-im6.q16 {in} '(' -size 4000x3000 "tile:$texture" ')' -compose displace -define compose:args=5x5 -composite {out}
