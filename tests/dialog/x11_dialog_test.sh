#!/usr/bin/env bash
# The settings dialog of Emboss in a real X11 window under Xvfb, driven by real X pointer events:
# a click on Relief's right arrow, then a click on Apply. The run must write its output and keep
# Relief one step above its default (11) in the parameter record.
# usage: x11_dialog_test.sh OVHOST EMBOSS_MODULE SAMPLE_IMAGE
set -euo pipefail
ovhost=$1 module=$2 sample=$3
work=$(mktemp -d)
cleanup() {
    [[ -n ${host_pid:-} ]] && kill "$host_pid" 2>/dev/null || true
    [[ -n ${x_pid:-} ]] && kill "$x_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
cp "$module" "$work/"

display=""
for n in $(seq 120 180); do
    if [[ ! -e /tmp/.X11-unix/X$n && ! -e /tmp/.X$n-lock ]]; then display=:$n; break; fi
done
[[ -n $display ]] || { echo "no free display number"; exit 1; }
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
x_pid=$!
export DISPLAY=$display
for _ in $(seq 100); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

"$ovhost" apply "$work/$(basename "$module")" "$sample" "$work/out.png" --interactive --params "$work/record" \
    --quiet >"$work/log" 2>&1 &
host_pid=$!
window=""
for _ in $(seq 300); do
    window=$(xdotool search --name "Effect Settings" 2>/dev/null | head -1 || true)
    [[ -n $window ]] && break
    if ! kill -0 "$host_pid" 2>/dev/null; then
        cat "$work/log"
        # A build whose window layer cannot open X displays: reported as skipped, not passed.
        grep -q "needs an X display" "$work/log" && exit 77
        echo "ovhost ended before the dialog appeared"
        exit 1
    fi
    sleep 0.1
done
[[ -n $window ]] || { echo "the dialog did not appear"; cat "$work/log"; exit 1; }
sleep 0.5
# The window holds the dialog's frame: 3 pixels of border and a caption above the client area.
# Client positions at 7 x 14 pixels per 4 x 8 dialog units: Relief's scroll bar spans 148..218 at
# 280..297, Apply 428..498 at 350..374.
xdotool mousemove --window "$window" 214 309 click 1
sleep 0.3
xdotool mousemove --window "$window" 466 383 click 1
status=0
wait "$host_pid" || status=$?
host_pid=""
cat "$work/log"
[[ $status -eq 0 ]] || { echo "ovhost ended with $status"; exit 1; }
[[ -s $work/out.png ]] || { echo "no output written"; exit 1; }
relief=$(od -An -t d2 -N 2 "$work/record" | tr -d ' ')
[[ $relief == 12 ]] || { echo "Relief in the record is $relief, not 12"; exit 1; }
echo "Relief 12 applied through X events"
