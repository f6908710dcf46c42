#!/usr/bin/env bash
# Runs a test program on a virtual X display of its own with a window manager
# (openbox), where windows get frames as on a desktop; the offscreen platform
# has none. Without xvfb-run or openbox the program runs as it is and skips
# what needs them.
#   tests/ui/with_window_manager.sh PROGRAM [ARGUMENTS...]
set -u
if [ -z "${CORVANE_OWN_DISPLAY:-}" ] && command -v xvfb-run >/dev/null &&
  command -v openbox >/dev/null; then
  export CORVANE_OWN_DISPLAY=1
  exec xvfb-run -a -s "-screen 0 1280x900x24" "$0" "$@"
fi
if [ -z "${CORVANE_OWN_DISPLAY:-}" ]; then
  exec "$@"
fi
# On the display xvfb-run made for us: start the window manager and wait until
# it has set up the screen (its work area is the last thing it announces; a
# window mapped before that may stay unframed).
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/wait_until.sh"
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
work_area() { xprop -root _NET_WORKAREA 2>/dev/null | grep -q '='; }
wait_until work_area ||
  echo "with_window_manager.sh: openbox set no work area within $corvane_wait_limit s" >&2
# Under LeakSanitizer, the X11 platform's own leftovers are not the program's.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$here/x11_leaks.supp"
QT_QPA_PLATFORM=xcb "$@"
status=$?
kill "$wm" 2>/dev/null
wait "$wm" 2>/dev/null
exit $status
