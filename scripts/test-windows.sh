#!/usr/bin/env bash
# The Windows step of the test command: cross-builds the core, the command and
# the tests with mingw-w64 into build/win64, runs the tests under Wine with
# ctest, then runs corvane.exe under Wine against the native simulated boards
# (each board's pseudo-terminal mapped into the Wine prefix as its COM port)
# and checks that it prints the same log lines and exits with the same status
# as the native command on the same cases. Leaves build/win64/corvane-windows.zip.
# When Qt for Windows is built (scripts/build-qt-windows.sh), also the desktop
# program, its tests and its installer (scripts/test-windows-desktop.sh);
# otherwise one line says that step was left out.
#
#   scripts/test-windows.sh [NATIVE_BUILD]    (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
. tests/support/wait_until.sh
native=${1:-build/release}
win=build/win64
jobs=$(nproc)

native_corvane=$root/$native/src/cli/corvane
[ -x "$native_corvane" ] || { echo "No native corvane in $native: build it first" >&2; exit 1; }

export WINEPREFIX=$root/$win/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export CCACHE_BASEDIR=$root

work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-win.XXXXXX")
boards=()
cleanup() {
  for pid in "${boards[@]}"; do kill "$pid" 2>/dev/null || true; done
  # Ends the server of this prefix only (started below), not any other Wine.
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

started=$SECONDS
phase() { echo "== Windows: $1 (at $((SECONDS - started)) s)"; }
phase "Wine prefix"
mkdir -p "$win"
# A new prefix takes seconds; a running server makes every later start fast.
# The server is made persistent only once the prefix exists (before that it
# cannot start), and with its output going nowhere: a server that a run starts
# itself writes into that run's output.
wine cmd.exe /c exit 0 >/dev/null 2>&1 || true
timeout "$corvane_wait_limit" wineserver -w >/dev/null 2>&1 || true  # the first server ends by itself once the prefix is made
wineserver -p >/dev/null 2>&1 || true
# Wine's own background processes start with the first program a server runs
# and keep its output open as long as they live: let that be this one.
wine cmd.exe /c exit 0 >/dev/null 2>&1 || true

phase "cross build (mingw-w64)"
cmake -S . -B "$win" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DCORVANE_WERROR=ON -DCORVANE_BUILD_UI=OFF
cmake --build "$win" -j "$jobs"

phase "tests under Wine"
ctest --test-dir "$win" --output-on-failure -j "$jobs"

phase "corvane.exe against the simulated boards"
exe=$root/$win/src/cli/corvane.exe
export CORVANE_PORTS_DIR=$work/ports
mkdir -p "$CORVANE_PORTS_DIR"
cases=0
failures=0

# start_board KIND ARGS...: serves a native simulated board; sets board_pid,
# board_com (its number) and maps its tty into the prefix as that COM port.
# COM12: Wine may claim the low numbers for the machine's own serial ports,
# and from 10 up a port is reached only through the device namespace.
start_board() {
  local out=$work/board.out
  "$native_corvane" sim "$@" --number 12 >"$out" 2>"$work/board.err" &
  board_pid=$!
  boards+=("$board_pid")
  local line=""
  board_line() { line=$(head -n 1 "$out" 2>/dev/null || true); [[ $line == COM*" "* ]]; }
  wait_until board_line || true
  [[ $line == COM*" "* ]] || { echo "board did not start: $*" >&2; cat "$work/board.err" >&2; exit 1; }
  board_com=${line%% *}
  board_com=${board_com#COM}
  ln -sfn "${line#* }" "$WINEPREFIX/dosdevices/com$board_com"
}

stop_board() {
  kill -INT "$board_pid" 2>/dev/null || true
  wait "$board_pid" 2>/dev/null || true
  rm -f "$WINEPREFIX/dosdevices/com$board_com"
}

# The log lines without their time stamps, the summary's timing, the CR of a
# Windows line end, and the port's description in the advice after a silent
# board («Симулятор PIC24F — pts/0 (COM12)» natively; Wine's list has none).
normalise() {
  sed -e 's/\r$//' -e 's/^[0-9][0-9]:[0-9][0-9]:[0-9][0-9]  //' \
    -e 's/ за [0-9][0-9,]* с\( ([0-9]* байт\/с)\)\?$//' \
    -e '/^Проверьте: /s/ («[^»]*»)//' "$1"
}

# run_side SIDE PROGRAM ARGS...: one run; its output in $work/SIDE.out/.err/.rc.
# "@PORT" in the arguments becomes the board's port number.
run_side() {
  local side=$1 program=$2
  shift 2
  local args=("${@//@PORT/$board_com}")
  local rc=0
  "$program" "${args[@]}" >"$work/$side.out" 2>"$work/$side.err" </dev/null || rc=$?
  echo "$rc" >"$work/$side.rc"
}

# check NAME "BOARD ARGS" EXPECTED_RC ARGS...: the same case with a fresh board
# for the native command and for corvane.exe under Wine; both must exit with
# EXPECTED_RC and print the same lines.
check() {
  local name=$1 board=$2 expected=$3
  shift 3
  cases=$((cases + 1))
  local side
  for side in native windows; do
    # shellcheck disable=SC2086
    start_board $board
    if [ $side = native ]; then
      run_side native "$native_corvane" "$@"
    else
      run_side windows wine "$exe" "$@"
    fi
    stop_board
  done
  local ok=1
  [ "$(cat "$work/native.rc")" = "$expected" ] || ok=0
  [ "$(cat "$work/windows.rc")" = "$expected" ] || ok=0
  diff <(normalise "$work/native.out") <(normalise "$work/windows.out") >"$work/diff" || ok=0
  diff <(normalise "$work/native.err") <(normalise "$work/windows.err") >>"$work/diff" || ok=0
  if [ $ok = 1 ]; then
    echo "ok    $name (exit $expected, $(wc -l <"$work/native.out") lines)"
  else
    failures=$((failures + 1))
    echo "FAIL  $name: exit native $(cat "$work/native.rc"), windows $(cat "$work/windows.rc"), expected $expected"
    sed 's/^/      /' "$work/diff"
  fi
}

pic24_hex=$root/samples/pic24fj_demo.hex
stm32_hex=$root/samples/stm32_app.hex
printf 'k3y-of-the-net\n' >"$work/key.txt"

check "PIC24F write" "pic24" 0 write "$pic24_hex" --port=@PORT
check "PIC24F verify of a blank board (mismatch)" "pic24" 1 verify "$pic24_hex" --port=@PORT
check "PIC24F write, a cell that does not program" "pic24 --fault stuck:0x1500" 1 \
  write "$pic24_hex" --port=@PORT
check "PIC24F silent board" "pic24 --fault silent:0" 1 write "$pic24_hex" --port=@PORT
check "PIC24F unplugged mid-run" "pic24 --fault unplug:6000" 1 write "$pic24_hex" --port=@PORT
check "STM32 write" "stm32" 0 write "$stm32_hex" --port=@PORT
check "V20 Wi-Fi setup" "v20" 0 wifi --port=@PORT --ssid brookmill --interface rsgate \
  --key-file "$work/key.txt"
check "V20 silent console" "v20 --fault silent" 1 wifi --port=@PORT --ssid brookmill \
  --interface pppos

# No board: a file named in Cyrillic under a path that begins with "/" (UTF-8
# arguments; no Windows-style "/option"), and a usage error.
check_plain() {
  local name=$1 expected=$2
  shift 2
  cases=$((cases + 1))
  run_side native "$native_corvane" "$@"
  run_side windows wine "$exe" "$@"
  local ok=1
  [ "$(cat "$work/native.rc")" = "$expected" ] && [ "$(cat "$work/windows.rc")" = "$expected" ] || ok=0
  diff <(normalise "$work/native.out") <(normalise "$work/windows.out") >"$work/diff" || ok=0
  if [ $ok = 1 ]; then
    echo "ok    $name (exit $expected)"
  else
    failures=$((failures + 1))
    echo "FAIL  $name: exit native $(cat "$work/native.rc"), windows $(cat "$work/windows.rc"), expected $expected"
    sed 's/^/      /' "$work/diff"
  fi
}
cp "$pic24_hex" "$work/прошивка.hex"
check_plain "info of a Cyrillic file name under /" 0 info "$work/прошивка.hex"
check_plain "write without a file (usage error)" 2 write --port 5

# A port with nothing behind it: the run's own line, then the system's reason.
cases=$((cases + 1))
board_com=13
run_side windows wine "$exe" write "$pic24_hex" --port=@PORT
# Error lines go to standard error.
if [ "$(cat "$work/windows.rc")" = 1 ] && normalise "$work/windows.err" | grep -q "^Не могу открыть порт COM13" &&
  [ "$(normalise "$work/windows.err" | wc -l)" -ge 2 ]; then
  echo "ok    a port with no device"
else
  failures=$((failures + 1))
  echo "FAIL  a port with no device: exit $(cat "$work/windows.rc")"
  normalise "$work/windows.err" | sed 's/^/      /'
fi

# Verify after a write on the same board.
cases=$((cases + 1))
start_board pic24
run_side write wine "$exe" write "$pic24_hex" --port=@PORT
run_side verify wine "$exe" verify "$pic24_hex" --port=@PORT
stop_board
if [ "$(cat "$work/write.rc")$(cat "$work/verify.rc")" = 00 ]; then
  echo "ok    PIC24F write, then verify on the same board"
else
  failures=$((failures + 1))
  echo "FAIL  PIC24F write, then verify: exit $(cat "$work/write.rc") and $(cat "$work/verify.rc")"
  normalise "$work/verify.out" | sed 's/^/      /'
fi

# Discovery: SetupAPI lists no port under Wine, so the ports come from the
# SERIALCOMM key, which Wine fills from its own port list at start.
cases=$((cases + 1))
wine reg add 'HKLM\Software\Wine\Ports' /v COM12 /d /dev/null /f >/dev/null 2>&1
wineserver -k || true
timeout "$corvane_wait_limit" wineserver -w || true
wineserver -p >/dev/null 2>&1 || true
wine cmd.exe /c exit 0 >/dev/null 2>&1 || true
board_com=12
run_side windows wine "$exe" ports --json
wine reg delete 'HKLM\Software\Wine\Ports' /v COM12 /f >/dev/null 2>&1 || true
if [ "$(cat "$work/windows.rc")" = 0 ] &&
  grep -q '"COM12"' "$work/windows.out" && grep -q ' (COM12)"' "$work/windows.out"; then
  echo "ok    ports lists COM12 from SERIALCOMM"
else
  failures=$((failures + 1))
  echo "FAIL  ports --json: exit $(cat "$work/windows.rc")"
  sed 's/^/      /' "$work/windows.out"
fi

phase "$cases cases, $failures failed"

# The artifact: corvane.exe with the README, not committed.
rm -f "$win/corvane-windows.zip"
(cd "$work" && cp "$exe" "$root/README.md" . && cmake -E tar cf "$root/$win/corvane-windows.zip" \
  --format=zip corvane.exe README.md)
echo "== Windows: $win/corvane-windows.zip"

# The desktop program's step needs Qt for Windows, half an hour to build once: a
# first run without it stays within its time and says how to add the step.
desktop=0
if qt=$(scripts/build-qt-windows.sh --check 2>/dev/null); then
  phase "the desktop program (scripts/test-windows-desktop.sh)"
  scripts/test-windows-desktop.sh "$qt" "$native" || desktop=1
else
  echo "== Windows: desktop program left out: no Qt for Windows yet (scripts/build-qt-windows.sh builds it once, in about half an hour)"
fi
phase "done"
[ "$failures" -eq 0 ] && [ "$desktop" -eq 0 ]
