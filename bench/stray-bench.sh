#!/usr/bin/env bash
# What bytes that belong to no JPEG segment cost: the bundled photograph saved as a JPEG file
# (about 110 KB), with MEGABYTES of zero bytes after its first segment, and after its scan's data,
# applied with `ovhost apply "OV Emboss"` from the disk and through a FIFO. Prints each run's
# wall-clock seconds and peak memory beside the plain file's, checks that the output is the plain
# file's and that the run warned once, and ends with status 1 when a run of 100 MB or less of such
# bytes peaks at 64 MiB or more (the reader drops these bytes as it reads them; only their count is
# kept, for the warning).
#
#   bash bench/stray-bench.sh [BUILD_DIR] [MEGABYTES...]     (default build/release, 100 300)
#
# Needs GNU time (apt-get install time). The build must be a Release build of ovhost and the modules.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
shift || true
sizes=("$@")
((${#sizes[@]})) || sizes=(100 300)
ovhost=$build/bin/ovhost
[[ -x /usr/bin/time ]] || { echo "stray-bench: /usr/bin/time is missing (apt-get install time)" >&2; exit 1; }
[[ -x $ovhost ]] || { echo "stray-bench: no $ovhost; build it first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

"$ovhost" apply "OV Emboss" "$root/samples/coffee.png" photo.jpg --quiet >/dev/null
# The first segment after the start marker ends 4 bytes plus its length in; the scan's data ends
# before the end marker, the file's last 2 bytes.
first=$(od -An -tu1 -j4 -N2 photo.jpg | awk '{print 4 + $1 * 256 + $2}')
scan=$(($(stat -c %s photo.jpg) - 2))
# The photograph with $2 MB of zero bytes after its first $1 bytes.
stray() { head -c "$1" photo.jpg; head -c "${2}M" /dev/zero; tail -c "+$(($1 + 1))" photo.jpg; }

# Runs ovhost on the input $1 and prints its seconds and peak KiB; its messages go to messages.txt.
run() {
  /usr/bin/time -f '%e %M' -o time.txt "$ovhost" apply "OV Emboss" "$1" out.png --quiet >/dev/null 2>messages.txt ||
    { cat messages.txt >&2; exit 1; }
  cat time.txt
}

read -r plain_s plain_kib < <(run photo.jpg)
cp out.png plain.png
printf 'photo.jpg (%d bytes) with zero bytes in it, OV Emboss to PNG\n' "$(stat -c %s photo.jpg)"
printf '%-12s %-14s %-6s %9s %12s %8s  %s\n' "zero bytes" after input seconds "peak" "x plain" "output, warning"
printf '%-12s %-14s %-6s %9s %8d KiB %8s\n' none "" file "$plain_s" "$plain_kib" 1.00
status=0
for mb in "${sizes[@]}"; do
  for place in first-segment scan-data; do
    at=$([[ $place == first-segment ]] && echo "$first" || echo "$scan")
    stray "$at" "$mb" > stray.jpg
    for input in file fifo; do
      if [[ $input == file ]]; then
        read -r s kib < <(run stray.jpg)
      else
        read -r s kib < <(run <(stray "$at" "$mb"))
      fi
      same=$(cmp -s out.png plain.png && echo same || echo DIFFERENT)
      warned=$(grep -c 'warning: Corrupt JPEG data: .* extraneous bytes before marker' messages.txt || true)
      printf '%-12s %-14s %-6s %9s %8d KiB %8.2f  %s, %s warning line\n' "$mb MB" "$place" "$input" "$s" "$kib" \
        "$(awk -v a="$kib" -v b="$plain_kib" 'BEGIN {print a / b}')" "$same" "$warned"
      if [[ $same != same || $warned != 1 ]] || ((mb <= 100 && kib >= 64 * 1024)); then status=1; fi
    done
    rm -f stray.jpg
  done
done
exit $status
