#!/usr/bin/env bash
# Runs the test command (scripts/test.sh, or the command given) while every
# processor is kept busy by a loop of its own, as on a machine where other work
# takes the cores: a test that holds only on a quiet machine fails here. The
# busy loops start before the command and end with this script, however it
# ends. Exits with the command's status and says how long it took.
#
#   scripts/test-under-load.sh                 # scripts/test.sh under load
#   scripts/test-under-load.sh COMMAND [ARGS]  # another command, e.g. one ctest
set -uo pipefail
cd "$(dirname "$0")/.." || exit

[ $# -gt 0 ] || set -- scripts/test.sh

loops=()
stop_loops() {
  for pid in "${loops[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${loops[@]}"; do wait "$pid" 2>/dev/null; done
  loops=()
}
trap stop_loops EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

cores=$(nproc)
for _ in $(seq "$cores"); do
  while :; do :; done &
  loops+=($!)
done
echo "== under load: $cores busy loops beside: $*"

started=$SECONDS
"$@"
status=$?
took=$((SECONDS - started))
stop_loops
echo "== under load: $* ended with status $status after $((took / 60)) min $((took % 60)) s"
exit $status
