# Sourced by the tests that drive a module's dialogs in real X11 windows under Xvfb, with $ovhost,
# $module and $sample set. Sets up a scratch folder ($work) holding a copy of the module, a private
# Xvfb display on the first free number from $1 to $2 (DISPLAY), and removes both, and stops the
# ovhost run started in the background ($host_pid), on exit.
# start_ovhost OUTPUT [OPTIONS...] starts `ovhost apply` with the dialog in X11 windows and
# finish_ovhost STATUS waits for it to end with that status; save_holding_lock OUTPUT and
# check_not_saved LINE check a save that the settings file's lock held at the close keeps out; await NAME
# waits for a window of that name (its id in $window); gone NAME for it to close. Both show the
# run's output ($work/log) when they give up.
# The X server, xdotool and xmodmap come with tools/setup-deps.sh --tests: a test without them fails.
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "$tool is missing; tools/setup-deps.sh --tests installs it"; exit 1; }
done
work=$(mktemp -d)
x11_cleanup() {
    [[ -n ${host_pid:-} ]] && kill "$host_pid" 2>/dev/null || true
    [[ -n ${x_pid:-} ]] && kill "$x_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap x11_cleanup EXIT

display=""
for n in $(seq "$1" "$2"); do
    if [[ ! -e /tmp/.X11-unix/X$n && ! -e /tmp/.X$n-lock ]]; then display=:$n; break; fi
done
[[ -n $display ]] || { echo "no free display number"; exit 1; }
# Starts the X server (again, after a test ended it). -noreset: a server resets when its last
# client leaves (an ovhost run, an xdotool call), and a connection made during the reset is refused.
start_x() {
    Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    x_pid=$!
    for _ in $(seq 600); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done
}
export DISPLAY=$display
start_x
cp "$module" "$work/"

# Binds each keysym named (eacute, EuroSign, U65E5) to a keycode that has none, before ovhost
# starts. xdotool types a character missing from the keyboard map by binding it for the one key and
# unbinding it after; a client that reads the unbinding together with the key (a loaded machine)
# looks the key up in the map restored already and gets nothing. Characters on the map are typed as
# they are.
bind_keysyms() {
    command -v xmodmap >/dev/null || { echo "xmodmap is missing; tools/setup-deps.sh --tests installs it"; exit 1; }
    local free
    free=($(xmodmap -pke | awk '$1 == "keycode" && NF == 3 && $2 > 8 { print $2 }'))
    ((${#free[@]} >= $#)) || { echo "no free keycodes for $*"; exit 1; }
    local i=0 sym
    for sym in "$@"; do
        xmodmap -e "keycode ${free[i]} = $sym"
        i=$((i + 1))
    done
}

# A background job of a script starts with SIGINT ignored, which ovhost keeps ignored; the run gets
# SIGINT back as a program started from a terminal has it, so that Ctrl-C can be sent to it.
start_ovhost() {
    env --default-signal=INT "$ovhost" apply "$work/$(basename "$module")" "$sample" "$@" --interactive --quiet >"$work/log" 2>&1 &
    host_pid=$!
}

# Waits for the ovhost run to end, shows its output, and fails unless it ended with status $1.
finish_ovhost() {
    local status=0
    wait "$host_pid" || status=$?
    host_pid=""
    cat "$work/log"
    [[ $status -eq $1 ]] || { echo "ovhost ended with $status, not $1"; exit 1; }
}

# Waits for a window whose name matches; its id in $window.
await() {
    window=""
    for _ in $(seq 300); do
        window=$(xdotool search --name "$1" 2>/dev/null | head -1 || true)
        [[ -n $window ]] && break
        if ! kill -0 "$host_pid" 2>/dev/null; then
            cat "$work/log"
            echo "ovhost ended before the window '$1' appeared"
            exit 1
        fi
        sleep 0.1
    done
    [[ -n $window ]] || { echo "the window '$1' did not appear"; cat "$work/log"; exit 1; }
    sleep 0.5
}
# Waits until no window's name matches (the keys that follow are meant for the window below).
gone() {
    for _ in $(seq 300); do
        [[ -z $(xdotool search --name "$1" 2>/dev/null | head -1 || true) ]] && { sleep 0.3; return; }
        sleep 0.1
    done
    echo "the window '$1' did not close"
    cat "$work/log"
    exit 1
}

# Starts ovhost writing $1, saves the name "Held" in its dialog and takes the settings file's lock
# ($set_file) as another run would, so that the dialog's close cannot write the name.
save_holding_lock() {
    set_file=$(ls "$work"/*.set)
    kept=$(cksum <"$set_file")
    start_ovhost "$1"
    await "Effect Settings"
    xdotool key alt+v
    await "Save Settings"
    xdotool type --delay 50 Held
    xdotool key Return
    gone "Save Settings"
    exec {lock}<"$set_file"
    flock -n "$lock" || { echo "the settings file's lock could not be taken"; exit 1; }
}
# Once the run ended with status 1 after the 10-second wait for the lock: its last lines must be
# that the setting was not saved, then $1, and the settings file must be as it was.
check_not_saved() {
    finish_ovhost 1
    exec {lock}<&-
    local not_saved="ovhost: the setting \"Held\" was not saved in $set_file: another run has held its lock for more than 10 seconds"
    [[ $(tail -2 "$work/log") == "$not_saved"$'\n'"$1" ]] || { echo "ovhost did not end with the lines: $not_saved / $1"; exit 1; }
    [[ $(cksum <"$set_file") == "$kept" ]] || { echo "the settings file changed"; exit 1; }
}
