#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${OV_TEST_BUILD_DIR:-$root/build/asan}
"$root/tools/setup-deps.sh" --tests
export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

# The records shared with the host must keep their exact byte layout on a 32-bit target.
g++ -m32 -std=c++20 -fsyntax-only -Wall -Wextra -Werror -I"$root" "$root/tests/layout32.cpp"
echo "32-bit layout check passed"

# Both builds are warning-free, and a warning fails them (GCC 12 and clang 14, -Wall -Wextra).
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOV_SANITIZE=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build "$build"
# The TIFF reader's libFuzzer target (clang), seeded with the real-file corpus, for about 60 s.
bash "$root/tests/imageio/run-fuzz.sh" "$build/fuzz" 60
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"

# The same bytes with clang: a Release build of the modules, the host and the tests, and the
# golden-output registry against the same table.
clang_build=${OV_CLANG_BUILD_DIR:-$root/build/clang-release}
cmake -S "$root" -B "$clang_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build "$clang_build"
ctest --test-dir "$clang_build" -R "^(GoldenRegistry|Registry/GoldenOutput)\." --output-on-failure -j "$(nproc)"

# The install of that Release build into a temporary prefix, then the installed ovhost run from there.
bash "$root/tests/check-install.sh" "$clang_build"

# The main job as the README gives it (GCC Release, where some warnings show only with full
# optimisation), in a folder of its own.
OV_BUILD_DIR="${OV_MAIN_JOB_BUILD_DIR:-$root/build/main-job}" bash "$root/tools/main-job.sh"
