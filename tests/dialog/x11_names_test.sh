#!/usr/bin/env bash
# A setting name typed in real X11 windows under Xvfb: letters outside ASCII reach Emboss's Save
# Settings name field as their Windows-1252 bytes (é 0xE9, € 0x80, Š 0x8A), a character the encoding
# cannot hold (日) types nothing, and Backspace takes one whole character. The settings file then
# holds the name "Café €Š" byte for byte. Saving that name again asks to replace it, and ovhost's
# echo of the question shows the name in UTF-8.
# usage: x11_names_test.sh OVHOST EMBOSS_MODULE SAMPLE_IMAGE
set -euo pipefail
ovhost=$1 module=$2 sample=$3
source "$(dirname "$0")/../common/x11_session.sh" 241 300
bind_keysyms eacute EuroSign Scaron U65E5
start_ovhost "$work/out.png"
await "Effect Settings"
xdotool mousemove 1015 760
xdotool key alt+v
await "Save Settings"
xdotool type --delay 50 "Café 日€Šx"
xdotool key BackSpace
xdotool key Return
gone "Save Settings"
xdotool key Escape
finish_ovhost 1
set_file=$(ls "$work"/*.set)
# Entry 1 of the one block: its name at 400 + 2 + 350 + 2.
name=$(od -An -t x1 -j 754 -N 9 "$set_file" | tr -s ' ')
[[ $name == " 43 61 66 e9 20 80 8a 00 00" ]] || { echo "entry 1 holds the bytes$name, not Café €Š"; exit 1; }
echo "Café €Š typed through X events is the settings file's bytes"

# The same name saved again: the question names it, and its echo is UTF-8.
start_ovhost "$work/out2.png"
await "Effect Settings"
xdotool mousemove 1015 760
xdotool key alt+v
await "Save Settings"
xdotool type --delay 50 "Café €Š"
xdotool key Return
await "^Orvanta$"
xdotool key y
gone "^Orvanta$"
gone "Save Settings"
xdotool key Escape
finish_ovhost 1
grep -qxF "ovhost: message: Replace existing 'Café €Š'?" "$work/log" ||
    { echo "the question about Café €Š was not echoed in UTF-8"; exit 1; }
echo "the question about replacing Café €Š is echoed in UTF-8"
