#!/usr/bin/env bash
# What bytes that belong to no JPEG segment cost. The bundled photograph saved as a JPEG file (about
# 110 KB), and its arithmetic-coded twin (jpegtran -arithmetic: the same coefficients, so the same
# pixels), are given MEGABYTES of such bytes, applied with `ovhost apply "OV Emboss"` from the disk and
# through a FIFO:
#   zeros, first segment     zero bytes after the first segment
#   zeros, after scan        zero bytes after the scan's data, before the end marker
#   stray markers            the start marker, then "FF 01 41" (a marker without a length and one
#                            byte that belongs to no marker) over and over, then the photograph
#   arithmetic, after scan   zero bytes after the arithmetic-coded scan's data
# Prints a row per run: the case, the bytes added, the input, wall-clock seconds and peak memory. Each
# run must write the plain photograph's output and say djpeg's warning about the same file, once (the
# count of bytes after a Huffman-coded scan may differ by the few that each decoder looked ahead).
# Ends with status 1 when one does not, or when a run peaks above 64 MiB: the reader keeps the image's
# data, never the bytes that belong to no segment.
#
#   bash bench/stray-bench.sh [BUILD_DIR] [MEGABYTES...]     (default build/release, 100 300)
#
# Needs GNU time, djpeg and jpegtran (apt-get install time libjpeg-turbo-progs). The build must be a
# Release build of ovhost and the modules.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
shift || true
sizes=("$@")
((${#sizes[@]})) || sizes=(100 300)
ovhost=$build/bin/ovhost
for tool in /usr/bin/time /usr/bin/djpeg /usr/bin/jpegtran; do
  [[ -x $tool ]] || { echo "stray-bench: $tool is missing (apt-get install time libjpeg-turbo-progs)" >&2; exit 1; }
done
[[ -x $ovhost ]] || { echo "stray-bench: no $ovhost; build it first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

"$ovhost" apply "OV Emboss" "$root/samples/coffee.png" photo.jpg --quiet >/dev/null
jpegtran -arithmetic photo.jpg > arithmetic.jpg
# The first segment after the start marker ends 4 bytes plus its length in; the scan's data ends
# before the end marker, the file's last 2 bytes.
first=$(od -An -tu1 -j4 -N2 photo.jpg | awk '{print 4 + $1 * 256 + $2}')
# 2^20 times "FF 01 41": 3 MiB.
printf '\xff\x01\x41' > markers
for _ in $(seq 20); do cat markers markers > twice && mv twice markers; done

# Writes case $1 with about $2 MB of stray bytes to standard output.
make_input() {
  local mb=$2
  case $1 in
    zeros-first) head -c "$first" photo.jpg; head -c "${mb}M" /dev/zero; tail -c "+$((first + 1))" photo.jpg ;;
    zeros-scan) head -c -2 photo.jpg; head -c "${mb}M" /dev/zero; tail -c 2 photo.jpg ;;
    markers) printf '\xff\xd8'; for ((i = 0; i < (mb + 1) / 3; ++i)); do cat markers; done; tail -c +3 photo.jpg ;;
    arithmetic) head -c -2 arithmetic.jpg; head -c "${mb}M" /dev/zero; tail -c 2 arithmetic.jpg ;;
  esac
}
declare -A names=([zeros-first]="zeros, first segment" [zeros-scan]="zeros, after scan"
                  [markers]="stray markers" [arithmetic]="arithmetic, after scan")

# Runs ovhost on the input $1 and prints its seconds and peak KiB; its messages go to messages.txt.
run() {
  /usr/bin/time -f '%e %M' -o time.txt "$ovhost" apply "OV Emboss" "$1" out.png --quiet >/dev/null 2>messages.txt ||
    { cat messages.txt >&2; exit 1; }
  cat time.txt
}
row() { printf '%-24s %10s %-6s %8s %9s  %s\n' "$@"; }

read -r plain_s plain_kib < <(run photo.jpg)
cp out.png plain.png
row case "bytes" input seconds "peak MiB" "output, warning"
row "photo.jpg alone" "$(stat -c %s photo.jpg)" file "$plain_s" "$(awk -v k="$plain_kib" 'BEGIN {printf "%.1f", k / 1024}')"
status=0
for mb in "${sizes[@]}"; do
  for kind in zeros-first zeros-scan markers arithmetic; do
    make_input "$kind" "$mb" > stray.jpg
    says=$(djpeg -outfile /dev/null stray.jpg 2>&1 | sed -E 's/[0-9]+ extraneous/N extraneous/' || true)
    for input in file fifo; do
      if [[ $input == file ]]; then
        read -r s kib < <(run stray.jpg)
        name=stray.jpg
      else
        read -r s kib < <(run <(make_input "$kind" "$mb"))
        name=$(sed -n 's/^ovhost: \(.*\): warning: .*/\1/p' messages.txt)
      fi
      same=$(cmp -s out.png plain.png && echo same || echo DIFFERENT)
      warned=$([[ $(sed -E 's/[0-9]+ extraneous/N extraneous/' messages.txt) == "ovhost: $name: warning: $says" ]] &&
        echo "djpeg's" || echo "NOT djpeg's")
      base=$([[ $kind == arithmetic ]] && echo arithmetic.jpg || echo photo.jpg)
      row "${names[$kind]}" "$(($(stat -c %s stray.jpg) - $(stat -c %s $base)))" "$input" "$s" \
        "$(awk -v k="$kib" 'BEGIN {printf "%.1f", k / 1024}')" "$same, $warned"
      if [[ $same != same || $warned != "djpeg's" ]] || ((kib > 64 * 1024)); then status=1; fi
    done
    rm -f stray.jpg
  done
done
exit $status
