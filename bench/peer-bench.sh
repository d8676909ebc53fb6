#!/usr/bin/env bash
# Whole-process time of one `ovhost apply` run next to a peer tool's comparable operation on the same
# 12-megapixel photograph (RGB, or grey with --grey). The runs alternate, ovhost then the peer, so
# both see the same machine load; the script prints both medians and their ratio.
#
#   bash bench/peer-bench.sh [--build DIR] [--runs N] [--grey] "OV Effect" [OVHOST OPTION...] \
#        -- PEER COMMAND...
#
# In the peer command, {in} and {out} stand for the input and output files (uncompressed TIFF, so
# that neither side spends its time compressing), e.g.
#
#   bash bench/peer-bench.sh "OV Ripple" --set "Ripple Size=15" -- convert-im6.q16 {in} -wave 4x40 {out}
#
# The peer tools (ImageMagick, GraphicsMagick, libvips-tools, G'MIC) serve the measurement only;
# libvips-tools makes the test image and GNU time times the runs (apt-get install libvips-tools time).
# The build must be a Release build of ovhost and the modules (default build/release).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/release
runs=7
grey=0
while [[ $# -gt 0 ]]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --grey) grey=1; shift ;;
    *) break ;;
  esac
done
[[ $# -ge 3 ]] || { sed -n '2,16p' "$0" >&2; exit 2; }
effect=$1
shift
ovargs=()
while [[ $# -gt 0 && $1 != -- ]]; do ovargs+=("$1"); shift; done
[[ ${1:-} == -- && $# -ge 2 ]] || { echo "peer-bench: no peer command after --" >&2; exit 2; }
shift
peer=("$@")

ovhost=$(cd "$build" && pwd)/bin/ovhost
[[ -x $ovhost ]] || { echo "peer-bench: no $ovhost; build it first" >&2; exit 1; }
for tool in vips /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "peer-bench: $tool is missing (apt-get install libvips-tools time)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# The test image (bench/photo.sh).
source "$root/bench/photo.sh"
bench_photo "$root" sum.v
if ((grey)); then
  vips colourspace sum.v grey.v b-w
  vips cast grey.v photo.tif uchar
else
  vips cast sum.v photo.tif uchar
fi

timed() {
  local out=$1
  shift
  /usr/bin/time -f '%e' -o time.txt "$@" >/dev/null 2>stderr.txt || { cat stderr.txt >&2; exit 1; }
  cat time.txt >> "$out"
}
median() { sort -g "$1" | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

cmd=()
for word in "${peer[@]}"; do
  word=${word//\{in\}/photo.tif}
  cmd+=("${word//\{out\}/peer.tif}")
done
for ((i = 0; i < runs; ++i)); do
  timed ov.txt "$ovhost" apply "$effect" photo.tif ov.tif --quiet "${ovargs[@]}"
  timed peer.txt "${cmd[@]}"
done
ov=$(median ov.txt)
pr=$(median peer.txt)
printf '%s %s (%s), %d alternating runs, 4000 x 3000 %s TIFF: ovhost %s s, peer %s s, ratio %s\n' \
  "$effect" "${ovargs[*]}" "${peer[*]}" "$runs" "$( ((grey)) && echo grey || echo RGB)" "$ov" "$pr" \
  "$(awk -v a="$ov" -v b="$pr" 'BEGIN {printf "%.2f", a / b}')"
