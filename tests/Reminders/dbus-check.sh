#!/bin/sh
# Runs a test program on a private session bus beside the fake notification
# service: dbus-check.sh <fake-service> <test-program> [arguments]
set -u
if ! command -v dbus-run-session >/dev/null 2>&1; then
  echo "dbus-run-session is missing (scripts/setup installs dbus-daemon)" >&2
  exit 77
fi
exec dbus-run-session -- sh -c '
  service=$1; shift
  "$service" &
  pid=$!
  "$@"
  rc=$?
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  exit $rc
' sh "$@"
