#!/usr/bin/env bash
# Drives the window's Files dialog with real clicks on Xvfb (xdotool), against the simulated
# instrument with MicroPython: Put of a script through the dialog and Qt's file dialog, then
# Run of it, whose output shows in the console; takes a picture of the window and the dialog,
# and checks with the command line that the file on the instrument is the one put there.
# Usage: repl-files-screenshot.sh [OUT.png [BUILD]]; default docs/repl-files.png and build/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$(realpath -m "${1:-$root/docs/repl-files.png}")"
build="$(cd "${2:-$root/build}" && pwd)"
"$root/scripts/deps.sh" xvfb xdotool imagemagick

# shellcheck source=harness.sh
source "$root/scripts/harness.sh"
harness_start filesshot
harness_xvfb 1280x720
mkdir -p "$work/run"
harness_sim "$build" --micropython "$build/micropython"
cat >"$work/run/blink.py" <<'PY'
def blink(times):
    for i in range(times):
        print('marker', i, 'on' if i % 2 == 0 else 'off')

blink(4)
print('blink.py done')
PY
export VRT520_PORT_DIR="$work/ports" XDG_CONFIG_HOME="$work/config"
(cd "$work/run" && exec "$build/bin/vrt520") &
apppid=$!
harness_track "$apppid"

# Waits for a window whose name matches and prints its id.
window() {
    for _ in $(seq 200); do
        id="$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)"
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    echo "no window \"$1\"" >&2
    return 1
}
# Clicks at x,y inside window $1.
click() {
    xdotool mousemove --window "$1" "$2" "$3" click 1
    sleep 0.3
}

main="$(window 'VRT52000 Exerciser')"
xdotool windowmove "$main" 0 0
sleep 8 # the start-up scan finds COM1 and sets the first clock
click "$main" 237 64         # the REPL tab
click "$main" 110 415        # Files…
dialog="$(window 'Files on the VRT52000')"
xdotool windowmove "$dialog" 808 80
sleep 4 # the listing comes through the raw REPL
# Put… is the second button of the dialog's column, at its right edge.
eval "$(xdotool getwindowgeometry --shell "$dialog")"
dw=$WIDTH
click "$dialog" $((dw - 50)) 49 # Put…
chooser="$(window 'Put a file on the instrument')"
xdotool type --window "$chooser" --delay 20 "$work/run/blink.py"
xdotool key --window "$chooser" Return
sleep 5 # put, checked, renamed; the listing again, blink.py selected
click "$dialog" $((dw - 50)) 133 # Run
sleep 4
import -window root -crop 1232x600+0+0 "$out"
mogrify +repage "$out"

kill "$apppid"; wait "$apppid" 2>/dev/null || true; apppid=
# The file on the instrument is the one put there.
(cd "$work/run" && "$build/bin/vrt520" fs cat blink.py) | cmp - "$work/run/blink.py"
echo "$out"
