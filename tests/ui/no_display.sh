#!/usr/bin/env bash
# no_display.sh CORVANE_PROG: the desktop program started where there is no
# display says so in Russian and ends with status 1, instead of Qt's English
# abort.
set -uo pipefail
errors=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$1" 2>&1 >/dev/null)
status=$?
failures=0
[ "$status" -eq 1 ] || { echo "FAIL: exit status $status, not 1" >&2; failures=1; }
grep -q 'нет графического дисплея' <<<"$errors" ||
  { echo "FAIL: no Russian message: $errors" >&2; failures=1; }
grep -q 'qt\.qpa\|Aborted' <<<"$errors" && { echo "FAIL: Qt's own message: $errors" >&2; failures=1; }
exit "$failures"
