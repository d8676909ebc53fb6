#!/usr/bin/env bash
# A setting saved in real X11 windows under Xvfb, then the X server goes away with the dialog still
# open, as when a remote session closes.
# 1. The name is typed with a dead key, on the US international layout where the apostrophe key is
#    dead_acute (when setxkbmap is there to set it; else the key symbol is sent as it is):
#    "Caf", dead_acute, a click on the box's caption (which ends the sequence), dead_acute, "e" must
#    reach Save Settings as "Café". Enter after another dead_acute must end that sequence and close
#    the box, the name unchanged.
# 2. With the save made, the Xvfb is ended. ovhost must end with status 1 and one line saying that
#    the display was lost and the output was not written, and the saved setting must be in the
#    settings file, written as when the dialog is cancelled: "Café" byte for byte.
# 3. On a new X server, a name saved, then the display ended while this script holds the settings
#    file's lock: after the 10-second wait ovhost must say that the setting was not saved, then
#    that the display was lost, and the file must stay as it was.
# usage: x11_lost_display_test.sh OVHOST EMBOSS_MODULE SAMPLE_IMAGE
set -euo pipefail
ovhost=$1 module=$2 sample=$3
source "$(dirname "$0")/../common/x11_session.sh" 421 480
if command -v setxkbmap >/dev/null; then setxkbmap -layout us -variant intl; fi
start_ovhost "$work/out.png"
await "Effect Settings"
xdotool mousemove 1015 760
xdotool key alt+v
await "Save Settings"
xdotool type --delay 50 Caf
xdotool key dead_acute
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + 8)) click 1 mousemove 1015 760
xdotool key --delay 50 dead_acute e dead_acute Return
gone "Save Settings"
kill "$x_pid"
wait "$x_pid" || true
x_pid=""
finish_ovhost 1
line="ovhost: the X display was lost; $work/out.png was not written"
[[ $(cat "$work/log") == "$line" ]] || { echo "ovhost's output is not the one line: $line"; exit 1; }
[[ ! -e $work/out.png ]] || { echo "the output was written"; exit 1; }
set_file=$(ls "$work"/*.set 2>/dev/null || true)
[[ -n $set_file ]] || { echo "no settings file was written"; exit 1; }
# Entry 1 of the one block: its name at 400 + 2 + 350 + 2.
name=$(od -An -t x1 -j 754 -N 5 "$set_file" | tr -s ' ')
[[ $name == " 43 61 66 e9 00" ]] || { echo "entry 1 holds the bytes$name, not Café"; exit 1; }
echo "Café typed with a dead key was saved, and the lost display stopped the run"

# 3. The display lost while the settings file's lock is held elsewhere.
start_x
save_holding_lock "$work/out2.png"
kill "$x_pid"
wait "$x_pid" || true
x_pid=""
check_not_saved "ovhost: the X display was lost; $work/out2.png was not written"
echo "a setting that the lost display's close could not save was said to be lost"
