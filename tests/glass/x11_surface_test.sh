#!/usr/bin/env bash
# The "Glass Surface Controls" dialog in a real X11 window under Xvfb, driven by real X events:
# Alt+U in the settings dialog opens it, a click on the scaling bar's right arrow moves 100 to 101,
# Alt+I checks "Invert Surface", Enter is OK, and a click on Apply runs the effect. The parameter
# record must then hold scaling 101 and the surface inverted, and the output must be written.
# usage: x11_surface_test.sh OVHOST GLASS_MODULE SAMPLE_IMAGE
set -euo pipefail
ovhost=$1 module=$2 sample=$3
source "$(dirname "$0")/../common/x11_session.sh" 181 240
start_ovhost "$work/out.png" --params "$work/record"
await "Effect Settings"
settings=$window
xdotool key alt+u
await "Glass Surface Controls"
# The window holds 3 pixels of border and a caption of 18 above the client area; at 7 x 14 pixels
# per 4 x 8 dialog units the scaling bar spans 105..210 at 43..61, its right arrow at the right end.
xdotool mousemove --window "$window" 209 73 click 1
sleep 0.3
xdotool key alt+i
sleep 0.3
xdotool key Return
gone "Glass Surface Controls"
# Apply: 428..498 at 350..374 in the settings dialog's client area.
xdotool mousemove --window "$settings" 466 383 click 1
finish_ovhost 0
[[ -s $work/out.png ]] || { echo "no output written"; exit 1; }
read -r kind scale _ invert < <(od -An -t d2 -j 6 -N 8 "$work/record")
[[ $kind == 2 && $scale == 101 && $invert == 1 ]] ||
    { echo "the record holds kind $kind, scaling $scale, invert $invert; not 2, 101, 1"; exit 1; }
echo "scaling 101 and the inverted surface applied through X events"
