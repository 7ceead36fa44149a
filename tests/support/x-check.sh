# Sourced by the checks that drive the real program in an X server of its own.
# Set `check` (the name in messages) and `needs` (commands beyond xvfb-run)
# first. Runs the calling script again under xvfb-run (exit 77, so CTest
# skips, when a command is missing), then gives it `program`, a `work`
# folder removed at exit (KEEP=1 keeps it), `app_pid` killed at exit, and
# `fail`, which prints the program's output. The program runs on X (xcb).
program=$(realpath "$1")
if [[ -z ${WENK_LAUNCH_CHECK_IN_X:-} ]]; then
  for command in xvfb-run ${needs:-}; do
    command -v "$command" >/dev/null || {
      echo "$check: $command missing; skipped"
      exit 77
    }
  done
  WENK_LAUNCH_CHECK_IN_X=1 exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$@"
fi

# The program runs in the X server above, whatever platform the caller's
# environment names (the test environment may ask for offscreen).
export QT_QPA_PLATFORM=xcb

work=$(mktemp -d)
app_pid=
cleanup() {
  [[ -n $app_pid ]] && kill -KILL "$app_pid" 2>/dev/null || true
  [[ -n ${KEEP:-} ]] || rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "$check: $*" >&2
  [[ -f $work/app.out ]] && sed 's/^/  app: /' "$work/app.out" >&2
  exit 1
}
