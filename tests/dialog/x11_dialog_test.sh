#!/usr/bin/env bash
# The settings dialog of Emboss in real X11 windows under Xvfb, driven by real X events.
# 1. The pointer: a click on Relief's right arrow, then a click on Apply. The run must write its
#    output and keep Relief one step above its default (11) in the parameter record.
# 2. The keyboard alone, with the pointer parked away from every window: Alt+V (Save As), the name
#    "defaults" refused by a message box closed with Enter, "Mine" typed over the selected name
#    (in pieces, with the caret moved by Home and End and a letter typed over a Shift selection),
#    Alt+R (Remove) answered with the Y key, Escape. The keys must reach each box and, after it,
#    the dialog below: the question names "Mine", the settings file holds no "Mine" (saved and
#    removed again, it changed nothing), and ovhost says the dialog was cancelled.
# 3. Help from the keyboard: Tab to Relief, Alt+H. Help must stand beside the dialog and take the
#    keyboard: Escape closes it (gone from the screen too) and leaves the dialog open with the focus
#    back on Relief, so Right and Enter then apply Relief 12. Screenshots of the screen with help
#    open and after Escape are kept in $OV_X11_SHOTS when it is set.
# 4. Letters in Light Position's list (Top Right at first): a click opens it and Escape closes it,
#    "a" (Apply's letter) must leave the dialog open, "b" selects Bot. Right; Alt+Down opens the
#    list, "b" twice goes round to Bottom and on to Bot. Left, Alt+Up closes on it and Enter
#    applies: Light Position 1 in the record.
# 5. Ctrl-C (SIGINT) with Save Settings open above the dialog: both close, ovhost says "stopped",
#    ends with 130 at once and writes nothing.
# 6. A quick drag while ovhost is stopped (SIGSTOP), as when it is behind: in Save Settings, over a
#    name longer than the field, a press at its end, two moves past the field's left edge and a
#    release, then (after SIGCONT) "Z". The press must be handled before the moves, so the drag
#    selects the whole name and "Z" replaces it: the settings file holds "Z".
# 7. A name saved, then Escape while this script holds the settings file's lock: ovhost must say the
#    wait once it passes a second; Enter typed during the wait must not answer the message that
#    follows it; after the 10-second wait ovhost must say, before the line that the dialog was
#    cancelled, that the setting was not saved, and the file must stay as it was.
# usage: x11_dialog_test.sh OVHOST EMBOSS_MODULE SAMPLE_IMAGE
set -euo pipefail
ovhost=$1 module=$2 sample=$3
source "$(dirname "$0")/../common/x11_session.sh" 120 180
start_ovhost "$work/out.png" --params "$work/record"
await "Effect Settings"
# The window holds the dialog's frame: 3 pixels of border and a caption above the client area.
# Client positions at 7 x 14 pixels per 4 x 8 dialog units: Relief's scroll bar spans 148..218 at
# 280..297, Apply 428..498 at 350..374.
xdotool mousemove --window "$window" 214 309 click 1
sleep 0.3
xdotool mousemove --window "$window" 466 383 click 1
finish_ovhost 0
[[ -s $work/out.png ]] || { echo "no output written"; exit 1; }
relief=$(od -An -t d2 -N 2 "$work/record" | tr -d ' ')
[[ $relief == 12 ]] || { echo "Relief in the record is $relief, not 12"; exit 1; }
echo "Relief 12 applied through X events"

# 2. The keyboard alone.
rm -f "$work"/*.set
start_ovhost "$work/out2.png"
await "Effect Settings"
xdotool mousemove 1015 760
xdotool key alt+v
await "Save Settings"
xdotool type --delay 50 defaults
xdotool key Return
await "^Error$"
xdotool key Return
gone "^Error$"
# "Xi" over the selected name, then Home, Shift+Right and "M" over the X, End and "ne": "Mine".
xdotool type --delay 50 Xi
xdotool key --delay 50 Home shift+Right
xdotool type --delay 50 M
xdotool key --delay 50 End
xdotool type --delay 50 ne
xdotool key Return
gone "Save Settings"
xdotool key alt+r
await "^Orvanta$"  # the question's caption is empty: the X window carries the layer's name
xdotool key y
gone "^Orvanta$"
xdotool key Escape
finish_ovhost 1
grep -q "cancelled in the dialog" "$work/log" || { echo "ovhost did not say that the dialog was cancelled"; exit 1; }
[[ ! -e $work/out2.png ]] || { echo "a cancelled run wrote its output"; exit 1; }
grep -q "ovhost: message: Are you sure you want to remove 'Mine'?" "$work/log" || { echo "the name typed was not Mine"; exit 1; }
set_file=$(ls "$work"/*.set)
# Entry 1 of the one block: the in-use word at 400 + 2 + 350.
in_use=$(od -An -t d2 -j 752 -N 2 "$set_file" | tr -d ' ')
[[ $in_use == 0 ]] || { echo "Mine is in the file (in use: $in_use)"; exit 1; }
echo "Save As, a refused name, Remove and Cancel by keys alone"

# 3. Help takes the keyboard and Escape gives it back.
shots=${OV_X11_SHOTS:-$work}
pixel() { convert "$1" -format "%[pixel:p{$2,$3}]" info:; }
cp "$(dirname "$0")/../../resources/editions/Pelmar1.hlp" "$work/"
rm -f "$work/record" "$work/out3.png"
start_ovhost "$work/out3.png" --params "$work/record"
await "Effect Settings"
dialog=$window
xdotool key Tab
sleep 0.3
xdotool key alt+h
await "^Help - "
eval "$(xdotool getwindowgeometry --shell "$dialog" | sed 's/^/D/')"
eval "$(xdotool getwindowgeometry --shell "$window" | sed 's/^/H/')"
(( HX >= DX + DWIDTH || HX + HWIDTH <= DX )) ||
    { echo "help ($HX,$HY ${HWIDTH}x$HHEIGHT) is not beside the dialog ($DX,$DY ${DWIDTH}x$DHEIGHT)"; exit 1; }
# A point of help's white text area, and one of the dialog's caption.
help_x=$((HX + 8)) help_y=$((HY + 30)) caption_x=$((DX + DWIDTH / 2)) caption_y=$((DY + 8))
import -window root "$shots/help-open.png"
[[ $(pixel "$shots/help-open.png" $help_x $help_y) == "srgb(255,255,255)" ]] || { echo "help is not on the screen"; exit 1; }
xdotool key Escape
gone "^Help - "
xdotool search --name "Effect Settings" >/dev/null || { echo "Escape closed the dialog with help"; cat "$work/log"; exit 1; }
import -window root "$shots/help-closed.png"
[[ $(pixel "$shots/help-closed.png" $help_x $help_y) != "srgb(255,255,255)" ]] || { echo "help is still on the screen"; exit 1; }
[[ $(pixel "$shots/help-closed.png" $caption_x $caption_y) == "srgb(0,0,128)" ]] || { echo "the dialog is not on the screen"; exit 1; }
xdotool key Right
sleep 0.3
xdotool key Return
finish_ovhost 0
relief=$(od -An -t d2 -N 2 "$work/record" | tr -d ' ')
[[ $relief == 12 ]] || { echo "Relief in the record is $relief, not 12: Right did not reach the slider"; exit 1; }
echo "Help closed with Escape, then Relief 12 applied by keys"

# 4. Letters in a list select its items and press no button.
rm -f "$work/record" "$work/out4.png"
start_ovhost "$work/out4.png" --params "$work/record"
await "Effect Settings"
# Light Position's list: 148..245 at 304..324 in the client area.
xdotool mousemove --window "$window" 170 335 click 1
sleep 0.3
xdotool key Escape
sleep 0.3
xdotool key a
sleep 0.5
kill -0 "$host_pid" 2>/dev/null || { cat "$work/log"; echo "the letter a in the list ended the dialog"; exit 1; }
xdotool key b
sleep 0.3
xdotool key alt+Down
sleep 0.3
xdotool key b
sleep 0.3
xdotool key b
sleep 0.3
xdotool key alt+Up
sleep 0.3
xdotool key Return
finish_ovhost 0
position=$(od -An -t d2 -j 2 -N 2 "$work/record" | tr -d ' ')
[[ $position == 1 ]] || { echo "Light Position in the record is $position, not 1 (Bot. Left)"; exit 1; }
echo "letters chose Bot. Left in the list and Enter applied it"

# 5. Ctrl-C while the dialogs wait for the person.
start_ovhost "$work/out5.png"
await "Effect Settings"
xdotool key alt+v
await "Save Settings"
kill -INT "$host_pid"
# The dialog waits for ever: 30 seconds leave a loaded machine's run the time to end.
for _ in $(seq 300); do kill -0 "$host_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$host_pid" 2>/dev/null && { echo "ovhost went on after Ctrl-C"; cat "$work/log"; exit 1; }
finish_ovhost 130
grep -qx "ovhost: stopped; $work/out5.png was not written" "$work/log" || { echo "ovhost did not say that it stopped"; exit 1; }
[[ -z $(xdotool search --name "Effect Settings|Save Settings" 2>/dev/null || true) ]] || { echo "a dialog stayed open"; exit 1; }
[[ ! -e $work/out5.png ]] || { echo "a stopped run wrote its output"; exit 1; }
echo "Ctrl-C closed the dialogs and stopped the run"

# 6. A drag made while ovhost is stopped keeps its order.
rm -f "$work"/*.set
start_ovhost "$work/out6.png"
await "Effect Settings"
xdotool key alt+v
await "Save Settings"
long_name=MWMWMWMWMWMWMWMWMWMWMWMWMWMW  # 280 pixels in a field of 242
xdotool type --delay 50 "$long_name"
sleep 0.3
# The name field: 14..266 at 35..56 in the client area; its text ends at the right of the field.
eval "$(xdotool getwindowgeometry --shell "$window" | sed 's/^/S/')"
kill -STOP "$host_pid"
xdotool mousemove --window "$window" 265 66 mousedown 1
xdotool mousemove --window "$window" 8 66
xdotool mousemove $((SX - 150)) $((SY + 66)) mouseup 1
kill -CONT "$host_pid"
xdotool type --delay 50 Z
xdotool key Return
gone "Save Settings"
xdotool key Escape
finish_ovhost 1
name=$(dd if="$(ls "$work"/*.set)" bs=1 skip=754 count=33 2>/dev/null | tr '\0' '\n' | sed -n 1p)
[[ $name == Z ]] || { echo "the name saved is '$name', not Z: the drag did not select the name"; exit 1; }
echo "a drag made while ovhost was stopped selected the whole name"

# 7. Cancel while another run holds the settings file's lock.
save_holding_lock "$work/out7.png"
xdotool key Escape
for _ in $(seq 300); do grep -q "^ovhost: waiting for another run to let go of $set_file\$" "$work/log" && break; sleep 0.1; done
grep -q "^ovhost: waiting for another run to let go of $set_file\$" "$work/log" || { echo "the wait was not said"; cat "$work/log"; exit 1; }
xdotool key Return
await "^Error$"
# The Enter typed during the wait left the message on the screen: the run still waits on it.
[[ $(grep -c "cancelled in the dialog" "$work/log") == 0 ]] || { echo "a key typed during the wait answered the message"; exit 1; }
xdotool search --name "^Error$" >/dev/null || { echo "a key typed during the wait answered the message"; exit 1; }
xdotool key Return
check_not_saved "ovhost: the effect was cancelled in the dialog; $work/out7.png was not written"
echo "a setting that Cancel could not save was said to be lost"
