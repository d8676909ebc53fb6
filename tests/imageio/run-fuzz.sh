#!/usr/bin/env bash
# Builds the TIFF reader's libFuzzer target with clang (address, undefined and fuzzer sanitizers) and
# runs it for a bounded time, seeded with the real-file corpus. Fails on any crash, leak, timeout or
# out-of-memory. A compiler warning fails the build, as in every other build of the tests.
#
#   run-fuzz.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${1:-$root/build/fuzz}
seconds=${2:-60}
mkdir -p "$out"

clang++ -std=c++20 -g -O1 -Wall -Wextra -Werror -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer \
  -I"$root" "$root/tests/imageio/fuzz_tiff.cpp" "$root"/imageio/*.cpp "$root/platform/memory.cpp" \
  -o "$out/fuzz_tiff"

# New inputs go to a scratch corpus; the committed seeds stay as they are.
work=$out/corpus
rm -rf "$work"
mkdir -p "$work"
log=$out/fuzz.log
status=0
(cd "$out" && ./fuzz_tiff -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
  -print_final_stats=1 "$work" "$root/tests/imageio/corpus") >"$log" 2>&1 || status=$?
grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ *DONE)" "$log" || true
if ((status != 0)); then
  tail -60 "$log"
  echo "fuzz_tiff failed (exit $status); the input that failed is in $out" >&2
  exit "$status"
fi
echo "fuzz_tiff: ran clean for $seconds s"
