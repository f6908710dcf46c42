#!/bin/sh
# wine-qtest.sh PREFIX PROGRAM ARGS...: runs a QTest program of the cross build
# under Wine as wine-run.sh does, its report written to a file and printed from
# there: a report that a Qt program under Wine writes into a pipe is lost.
# Wine's own output goes to a file too: a window program may start Wine's
# desktop process, which would keep CTest's pipe open for minutes after the
# test has ended.
prefix=$1
program=$2
shift 2
log=$(mktemp "${TMPDIR:-/tmp}/qtest.XXXXXX") || exit 1
trap 'rm -f "$log" "$log.wine"' EXIT
# Wine's drive Z: is the root of the file system.
"$(dirname "$0")/wine-run.sh" "$prefix" "$program" -o "Z:$log,txt" "$@" >"$log.wine" 2>&1
status=$?
cat "$log.wine" "$log"
exit $status
