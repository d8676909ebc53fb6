#!/usr/bin/env bash
# The main job: build the modules and the host stand-in, then apply Emboss to the bundled sample.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${OV_BUILD_DIR:-$root/build/release}
"$root/tools/setup-deps.sh"
# A warning fails the build (OV_WERROR=OFF lets it pass, e.g. with a newer compiler than GCC 12).
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOV_BUILD_TESTS=OFF \
  -DCMAKE_COMPILE_WARNING_AS_ERROR="${OV_WERROR:-ON}" >/dev/null
cmake --build "$build"
"$build/bin/ovhost" list
output=$build/output/coffee-emboss.png
mkdir -p "$(dirname "$output")"
"$build/bin/ovhost" apply "OV Emboss" "$root/samples/coffee.png" "$output" --quiet
echo "The embossed photograph is $output"
