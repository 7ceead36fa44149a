#!/usr/bin/env bash
# The alarm panel in a real X server: with "WenkTestNotch" on, two sample
# reminders appear about two seconds after launch at the top centre of the
# screen; the editor keeps the focus and typed keys still reach it; the clear
# part of the panel's window lets the pointer through to the window beneath.
#   alarm-launch-check.sh PROGRAM        (runs itself again under xvfb-run)
# Exit 77 when xvfb-run or xdotool is missing, so CTest skips it.
set -euo pipefail

check=alarm-launch-check
needs="xdotool"
source "$(dirname "${BASH_SOURCE[0]}")/../support/x-check.sh"

home=$work/home
mkdir -p "$home/config" "$home/data" "$home/cache" "$home/tmp" "$home/runtime"
chmod 700 "$home/runtime"
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache XDG_RUNTIME_DIR=$home/runtime
export TMPDIR=$home/tmp
printf '{\n    "WenkTestNotch": true\n}\n' >"$XDG_CONFIG_HOME/fm.dask.wenkhalvira.json"

notes=$work/notes
mkdir -p "$notes"
printf '# Alpha\n\nFirst note.\n' >"$notes/Alpha.md"

"$program" "$notes" >"$work/app.out" 2>&1 &
app_pid=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Wenk Halvira$' | head -1) || fail "no main window"
xdotool windowfocus --sync "$window"
started=$SECONDS

panel=$(timeout 20 xdotool search --sync --onlyvisible --name '^Reminders$' | head -1) || fail "no alarm panel"
((SECONDS - started <= 6)) || fail "the panel took $((SECONDS - started)) s"
# 470 wide, centred on the 1600-wide screen, 6 below the top (no panels here).
geometry=$(xdotool getwindowgeometry "$panel")
[[ $geometry == *"Position: 565,6"* && $geometry == *"Geometry: 470x320"* ]] || fail "panel geometry: $geometry"

# The focus stayed with the main window, and typing reaches the editor.
focus=$(xdotool getwindowfocus)
[[ $focus == "$window" ]] || fail "focus moved to $focus (main window $window)"
# Return from the note list moves into the editor.
xdotool key Return ctrl+End
xdotool type --delay 20 " Zephyr"

# The shape takes the pointer; the clear part of the window does not.
xdotool mousemove 800 40
sleep 0.3
eval "$(xdotool getmouselocation --shell)"
[[ $WINDOW == "$panel" ]] || fail "the shape did not take the pointer (window $WINDOW)"
xdotool mousemove 800 300
sleep 0.3
eval "$(xdotool getmouselocation --shell)"
[[ $WINDOW != "$panel" ]] || fail "the clear part of the panel took the pointer"

xdotool windowfocus --sync "$window"
xdotool key ctrl+q
rc=0
wait "$app_pid" || rc=$?
app_pid=
((rc == 0)) || fail "the program ended with $rc"
grep -q "Zephyr" "$notes/Alpha.md" || fail "typing did not reach the editor: $(cat "$notes/Alpha.md")"
echo "alarm-launch-check: passed"
