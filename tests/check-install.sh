#!/usr/bin/env bash
# The install: `cmake --install` of a Release build into a temporary prefix, the tree then moved
# elsewhere (every path the installed files use is relative to them), and the installed ovhost,
# with neither --modules nor $OV_MODULES, lists its modules and applies Emboss to its own sample
# photograph; the image must be the build tree's to the byte.
#
#   bash tests/check-install.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check-install: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/installed" >/dev/null
mv "$work/installed" "$work/moved"
ovhost=$work/moved/bin/ovhost
unset OV_MODULES

# Every installed module is listed, each on one line.
modules=$(find "$work/moved" -name '*.q7f' | wc -l)
((modules > 0)) || fail "no module was installed"
"$ovhost" list > "$work/list.txt" || fail "ovhost list failed with status $?"
listed=$(grep -c '\.q7f$' "$work/list.txt" || true)
((listed == modules)) || fail "ovhost list shows $listed modules of the $modules installed"

# Without INPUT the installed sample photograph is filtered; the bytes are the build tree's.
mkdir "$work/run"
(cd "$work/run" && "$ovhost" apply Emboss --quiet) || fail "ovhost apply failed with status $?"
[[ -s $work/run/coffee-emboss.png ]] || fail "ovhost apply wrote no coffee-emboss.png"
sample=$(find "$work/moved/share" -name coffee.png)
[[ -n $sample ]] || fail "the sample photograph was not installed"
"$build/bin/ovhost" apply Emboss "$sample" "$work/expected.png" --quiet
cmp -s "$work/run/coffee-emboss.png" "$work/expected.png" || fail "the installed ovhost's image differs from the build's"
echo "install check passed: $modules modules listed, Emboss applied from $work/moved"
