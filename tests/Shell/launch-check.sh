#!/usr/bin/env bash
# Drives the real program in an X server of its own: start on a folder of
# three notes, the window's size and minimum, typing into the second note and
# leaving by Ctrl+Q or SIGTERM (the word must be on disk), a folder of hostile
# entries (FIFOs, links to devices and nowhere, giant lines, a tag of 50,000
# levels, a name of markup) that still opens about as fast as a plain one, in
# bounded memory, and still quits on SIGTERM, and a
# second launch handing its folder to the running one, and a shared folder's
# address at launch and from a second launch.
#   launch-check.sh PROGRAM        (runs itself again under xvfb-run)
# Exit 77 when xvfb-run or xdotool is missing, so CTest skips it.
set -euo pipefail

check=launch-check
needs="xdotool xprop"
source "$(dirname "${BASH_SOURCE[0]}")/../support/x-check.sh"

# Waits until the command succeeds; fails after `seconds`.
wait_for() {
  local seconds=$1 what=$2
  shift 2
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    ((SECONDS < deadline)) || fail "timed out waiting for $what"
    sleep 0.05
  done
}

lines() { grep -c -- "$1" "$WENK_TIMING_FILE" 2>/dev/null || true; }
at_least() { (($(lines "$1") >= $2)); }
holds() { grep -q -- "$2" "$1" 2>/dev/null; }
# The note the editor shows, as the window remembers it.
showing() { holds "$XDG_CONFIG_HOME/fm.dask.wenkhalvira.json" "\"lastOpenNote\": \"$notes/$1\""; }

# A user of their own: home, XDG folders (the single-instance socket lives in
# the private runtime folder), TMPDIR and the timing file, new for each run.
fresh_user() {
  local home=$work/home-$1
  rm -rf "$home"
  mkdir -p "$home/config" "$home/data" "$home/cache" "$home/tmp" "$home/runtime"
  chmod 700 "$home/runtime"
  export HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache XDG_RUNTIME_DIR=$home/runtime
  export TMPDIR=$home/tmp WENK_TIMING_FILE=$home/timing.log
}

# Three notes, the newest first in the list.
notes=$work/notes
mkdir -p "$notes"
write_notes() {
  printf '# Alpha\n\nFirst note.\n' >"$notes/Alpha.md"
  printf '# Beta\n\nSecond note.\n' >"$notes/Beta.md"
  printf '# Gamma\n\nThird note.\n' >"$notes/Gamma.md"
  touch -d '2026-01-03 10:00' "$notes/Alpha.md"
  touch -d '2026-01-02 10:00' "$notes/Beta.md"
  touch -d '2026-01-01 10:00' "$notes/Gamma.md"
}

# Sets `opened` to the milliseconds from launch until the library shows.
start() {
  local began=${EPOCHREALTIME/./}
  "$program" "$@" >"$work/app.out" 2>&1 &
  app_pid=$!
  # Asked again until it answers: xdotool gives up on a window that closes
  # while it looks (a launch's short-lived windows on a loaded machine).
  window=
  local tries
  for ((tries = 0; tries < 100; tries++)); do
    window=$(xdotool search --onlyvisible --name '^Wenk Halvira$' 2>/dev/null | head -1) || true
    [[ -n $window ]] && break
    sleep 0.2
  done
  [[ -n $window ]] || fail "no window"
  # The newest note is in the editor once the library has loaded.
  wait_for 20 "the first note" showing Alpha.md
  opened=$(((${EPOCHREALTIME/./} - began) / 1000))
}

# The running program's peak memory in MB.
peak_mb() { awk '/^VmHWM:/ { print int($2 / 1024) }' "/proc/$app_pid/status"; }

stop_expecting() {
  local want=$1 rc=0
  wait "$app_pid" || rc=$?
  app_pid=
  ((rc == want)) || fail "the program ended with $rc"
}

# Down to the second note, Return into the editor, the word at the end.
type_into_second_note() {
  local word=$1
  xdotool windowfocus --sync "$window"
  xdotool key Down
  wait_for 10 "the second note" showing Beta.md
  xdotool key Return ctrl+End
  xdotool type --delay 20 " $word"
  wait_for 10 "the typing" at_least "→ typed: +" $((${#word} + 1))
}

# ---- Start: title, size and minimum size ----
write_notes
fresh_user quit
start "$notes"
geometry=$(xdotool getwindowgeometry "$window")
[[ $geometry == *"Geometry: 1260x820"* ]] || fail "window geometry: $geometry"
hints=$(xprop -id "$window" WM_NORMAL_HINTS)
[[ $hints == *"program specified minimum size: 860 by 540"* ]] || fail "size hints: $hints"

# ---- Ctrl+Q writes what was typed ----
type_into_second_note Zephyr
xdotool key ctrl+q
stop_expecting 0
holds "$notes/Beta.md" "Zephyr" || fail "Ctrl+Q: Beta.md is $(cat "$notes/Beta.md")"

# ---- SIGTERM 0.2 s after typing, before the delayed save ----
write_notes
fresh_user term
start "$notes"
plain_opened=$opened
type_into_second_note Quokka
plain_peak=$(peak_mb)
sleep 0.2
kill -TERM "$app_pid"
stop_expecting 0
holds "$notes/Beta.md" "Quokka" || fail "SIGTERM: Beta.md is $(cat "$notes/Beta.md")"

# ---- Hostile entries: the rest is listed, each one named once, SIGTERM quits ----
plain=$notes
notes=$work/hostile
mkdir -p "$notes"
write_notes
mkfifo "$notes/Pipe.md"
ln -s "$notes/Pipe.md" "$notes/Pipe link.md"
ln -s /dev/zero "$notes/Zero.md"
ln -s "$notes/nowhere.md" "$notes/Dangling.md"
ln -s "$notes/Loop.md" "$notes/Loop.md"
head -c 5000000 /dev/zero | tr '\0' x >"$notes/Long line.md"
{ printf '# Deep\n#'; printf 'a/%.0s' $(seq 49999); printf 'a\n'; } >"$notes/Deep tag.md"
{ printf '# Links\n'; printf '[a](%.0s' $(seq 50000); } >"$notes/Links.md"
{ printf '# Reminders\n- [ ] '; printf '@remind(%.0s' $(seq 100000); } >"$notes/Reminders.md"
printf '# Named\n' >"$notes/<img src=\"%2Fdev%2Fzero\">.md"
# Binary files under a note's name are no notes: never listed, never written.
printf '\x89PNG\r\n\x1a\n\0\0\0\rIHDR #tag #ff0000' >"$notes/Picture.md"
printf '# Looks like text\0 #tag' >"$notes/Nul.md"
cp "$notes/Picture.md" "$work/Picture.original"
for file in "Long line.md" "Deep tag.md" Links.md Reminders.md '<img src="%2Fdev%2Fzero">.md'; do
  touch -c -d '2025-06-01 10:00' "$notes/$file"
done
fresh_user hostile
start "$notes"
# The rest opens about as fast as a plain folder (within a second on an idle
# machine; twice the plain time and a second more, so a loaded one passes and
# a freeze of tens of seconds still fails), in bounded memory.
((opened <= 2 * plain_opened + 1000)) || fail "hostile folder opened in $opened ms, a plain one in $plain_opened ms"
# Rescans meet the same entries again (on activation, every 30 s).
xdotool windowfocus --sync "$window"
sleep 0.5
peak=$(peak_mb)
((peak <= plain_peak + 256)) || fail "hostile folder peaked at $peak MB, a plain one at $plain_peak MB"
echo "launch-check: plain folder opened in $plain_opened ms (peak $plain_peak MB), hostile in $opened ms (peak $peak MB)"
kill -TERM "$app_pid"
stop_expecting 0
for name in Pipe.md "Pipe link.md" Zero.md Dangling.md Loop.md Picture.md Nul.md; do
  count=$(grep -cF -- "left out $notes/$name:" "$work/app.out" || true)
  ((count == 1)) || fail "$name was named $count times: $(cat "$work/app.out")"
done
cmp -s "$notes/Picture.md" "$work/Picture.original" || fail "Picture.md was written"
notes=$plain

# ---- --help and --version answer and end; no option is a path ----
fresh_user options
help=$(timeout 20 "$program" --help) || fail "--help ended with $?"
[[ $help == *"Usage:"*"[folder]"* ]] || fail "--help printed: $help"
version=$(timeout 20 "$program" --version) || fail "--version ended with $?"
[[ $version == "Wenk Halvira "* ]] || fail "--version printed: $version"
! timeout 5 xdotool search --onlyvisible --name "Wenk Halvira" >/dev/null 2>&1 || fail "--help left a window"

# ---- A path that can't be opened: the last library's window, the message in it, SIGTERM quits ----
write_notes
fresh_user badpath
start "$notes"
xdotool key ctrl+q
stop_expecting 0
start /nonexistent
timeout 20 xdotool search --sync --onlyvisible --name "can't open this" >/dev/null || fail "no message for /nonexistent"
kill -TERM "$app_pid"
timeout 10 tail --pid="$app_pid" -f /dev/null || fail "SIGTERM left the program running under its message"
stop_expecting 0

# ---- A second launch hands its folder over and ends ----
other=$work/other
mkdir -p "$other"
printf '# Delta\n' >"$other/Delta.md"
write_notes
fresh_user second
start "$notes"
config=$XDG_CONFIG_HOME/fm.dask.wenkhalvira.json
timeout 20 "$program" "$other" >/dev/null 2>&1 || fail "the second launch ended with $?"
wait_for 20 "the library switch" holds "$config" "\"lastFolder\": \"$other\""
# "/" is no library: the running program says so and keeps its folder.
timeout 20 "$program" / >/dev/null 2>&1 || fail "the second launch with / ended with $?"
timeout 20 xdotool search --sync --onlyvisible --name "can't open this" >/dev/null || fail "no message for /"
holds "$config" "\"lastFolder\": \"$other\"" || fail "/ changed the library: $(cat "$config")"
kill -TERM "$app_pid"
stop_expecting 0

# ---- A shared folder's address, at launch and from a second launch: never
# read as a path, its secret in no message, output or file ----
write_notes
fresh_user share
start "$notes"
xdotool key ctrl+q
stop_expecting 0
secret=Zk3pQ9vX
# Without sync set up the share opener says it can't open the folder.
link_messages() { xdotool search --onlyvisible --name "^Couldn’t open the shared folder$" 2>/dev/null | wc -l; }
start "wenk-share:owner/Share-1#$secret"
wait_for 20 "the message for the link" test "$(link_messages)" -ge 1
timeout 20 "$program" "WENK-SHARE:owner/Share 2#$secret" >"$work/second.out" 2>&1 || fail "the second launch ended with $?"
wait_for 20 "the message for the second link" test "$(link_messages)" -ge 2
! xdotool search --onlyvisible --name "^Wenk Halvira can't open this$" >/dev/null 2>&1 || fail "a link was read as a path"
kill -TERM "$app_pid"
stop_expecting 0
! grep -rl -- "$secret" "$work/app.out" "$work/second.out" "$HOME" || fail "the link's secret was kept or shown"
echo "launch-check: passed"
