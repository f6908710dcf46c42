#!/usr/bin/env bash
# Starts the three simulated boards in a port map of its own and takes the
# program's pictures for docs/ under a virtual X server with a window manager.
#   tests/ui/screenshots.sh BUILD_DIR OUTPUT_DIR
set -euo pipefail
build=$(realpath "$1")
out=$(realpath "$2")
work=$(mktemp -d)
# start_sim runs in a subshell, so the boards' ids go through a file.
cleanup() {
  if [ -f "$work/pids" ]; then kill $(cat "$work/pids") 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
. "$(dirname "$0")/../support/wait_until.sh"
export CORVANE_PORTS_DIR=$work/ports XDG_CONFIG_HOME=$work/config
mkdir -p "$CORVANE_PORTS_DIR" "$XDG_CONFIG_HOME/Corvane Programmer"

start_sim() {  # kind, extra options...; prints the COM number
  "$build/src/cli/corvane" sim "$@" >"$work/$1.out" 2>&1 &
  echo $! >>"$work/pids"
  wait_until grep -q '^COM' "$work/$1.out" || true
  sed -n 's/^COM\([0-9]*\).*/\1/p' "$work/$1.out" | head -1
}
pic24=$(start_sim pic24 --device PIC24FJ64GA006 --protect none --pace 57600)
start_sim stm32 >/dev/null
v20=$(start_sim v20)

# Sixteen rows of firmware at the start of program memory.
hex=$work/firmware/board.hex
mkdir -p "$(dirname "$hex")"
python3 - "$hex" <<'PY'
import sys
with open(sys.argv[1], "w") as f:
    for address in range(0, 0x1000, 16):
        data = [0 if i % 4 == 3 else (0x21 + address + i) & 0xFF for i in range(16)]
        record = [len(data), (address >> 8) & 0xFF, address & 0xFF, 0] + data
        f.write(":" + "".join("%02X" % b for b in record) + "%02X\n" % (-sum(record) & 0xFF))
    f.write(":00000001FF\n")
PY
cat >"$XDG_CONFIG_HOME/Corvane Programmer/corvane_prog.ini" <<INI
[Config]
FirmwareFile=$hex
FirmwarePort=$pic24
Filename1=$hex
INI
"$(dirname "$0")/with_window_manager.sh" "$build/tests/ui/ui_screenshots" "$out" "$v20"
