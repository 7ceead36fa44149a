#!/bin/sh
# Runs a test program on a private session bus where the desktop's calendar
# service starts on demand, in a temporary home: eds-test.sh <test-program>
# Exits 77 (skipped) only when the bus or the service is not installed.
set -u
if ! command -v dbus-run-session >/dev/null 2>&1; then
  echo "dbus-run-session is missing (scripts/setup installs dbus-daemon)" >&2
  exit 77
fi
if [ ! -f /usr/share/dbus-1/services/org.gnome.evolution.dataserver.Sources5.service ]; then
  echo "the calendar service is missing (scripts/setup installs evolution-data-server)" >&2
  exit 77
fi
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
export HOME="$dir/home" XDG_CONFIG_HOME="$dir/config" XDG_DATA_HOME="$dir/data" XDG_CACHE_HOME="$dir/cache"
export XDG_RUNTIME_DIR="$dir/runtime" GSETTINGS_BACKEND=memory
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
dbus-run-session -- "$@"
