#!/bin/sh
# Runs a test program against a real Secret Service: a private session bus
# with gnome-keyring, its keyrings in a temporary folder, unlocked with an
# empty password. Never touches the user's own bus or keyrings.
set -eu
program=$1
shift
tmp=$(mktemp -d "${TMPDIR:-/tmp}/wenk-keyring-XXXXXX")
trap 'rm -rf "$tmp"' EXIT INT TERM
mkdir -p "$tmp/home" "$tmp/data" "$tmp/config" "$tmp/cache" "$tmp/runtime"
chmod 700 "$tmp/runtime"
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" \
  XDG_CACHE_HOME="$tmp/cache" XDG_RUNTIME_DIR="$tmp/runtime"
# qtkeychain chooses its backend by desktop: the Secret Service everywhere here.
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION KDE_SESSION_VERSION GNOME_KEYRING_CONTROL
unset DBUS_SESSION_BUS_ADDRESS

status=0
dbus-run-session -- sh -c '
  # A bare line feed is an empty password: the login keyring is made unlocked.
  echo "" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  # The daemon takes its name on the bus a moment after it forks.
  i=0
  until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; do
    i=$((i + 1))
    if [ "$i" -gt 100 ]; then echo "keyring-test: no Secret Service on the bus" >&2; exit 1; fi
    sleep 0.1
  done
  exec "$@"
' keyring-test "$program" "$@" || status=$?
exit "$status"
