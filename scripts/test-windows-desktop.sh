#!/usr/bin/env bash
# The desktop program's part of the Windows step (scripts/test-windows.sh runs
# it when Qt for Windows is built; scripts/build-qt-windows.sh builds it):
#  - cross-builds corvane_prog.exe, its UI tests and the installer against the
#    static Qt into build/win64-qt (Qt's toolchain file chain-loading ours);
#  - runs the UI tests under Wine on the offscreen platform;
#  - a whole write through the program's window (tests/ui/window_run.cpp) under
#    Wine against the native simulated PIC24F board, linked into the Wine
#    prefix as COM12, and the same natively: both must end "Успешно" and "Итог: …" with the
#    same log lines, and the board must then hold the file;
#  - the installer: a silent install into a fresh Wine prefix, the installed
#    programs, a silent uninstall that leaves nothing of ours but the settings.
#
#   scripts/test-windows-desktop.sh QT_PREFIX [NATIVE_BUILD]   (default build/release)
#
# Uses the Wine prefix in WINEPREFIX (default build/win64/wine). Leaves the
# picture of the window after the run in build/win64-qt/window-after-run.png
# (docs/corvane_prog_write_done_wine.png is one).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
. tests/support/wait_until.sh
qt=${1:?usage: scripts/test-windows-desktop.sh QT_PREFIX [NATIVE_BUILD]}
native=${2:-build/release}
build=build/win64-qt
jobs=$(nproc)

native_corvane=$root/$native/src/cli/corvane
native_window_run=$root/$native/tests/ui/ui_window_run
for program in "$native_corvane" "$native_window_run"; do
  [ -x "$program" ] || { echo "No $program: build $native first" >&2; exit 1; }
done

export WINEPREFIX=${WINEPREFIX:-$root/build/win64/wine} WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export CCACHE_BASEDIR=$root
work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-win-desktop.XXXXXX")
board_pid=""
cleanup() {
  [ -z "$board_pid" ] || kill "$board_pid" 2>/dev/null || true
  # The installer's prefix is this script's own: end its server, then drop it.
  WINEPREFIX=$work/setup-prefix wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

started=$SECONDS
phase() { echo "== Windows desktop: $1 (at $((SECONDS - started)) s)"; }
failures=0
pass() { echo "ok    $1"; }
fail() {
  failures=$((failures + 1))
  echo "FAIL  $1"
}

phase "cross build against Qt in $qt"
# Compiled as build/win64 is, warnings as errors, so that its objects come
# from ccache. Qt's toolchain file puts its prefix before ours in
# CMAKE_FIND_ROOT_PATH, where our file's CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY
# looks for packages.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_WERROR=ON \
  -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
  -DQT_CHAINLOAD_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" >"$work/configure.log" ||
  { cat "$work/configure.log"; exit 1; }
# Only what this step uses: the core's own tests ran in build/win64.
cmake --build "$build" -j "$jobs" --target corvane_prog ui_parts_test ui_window_test \
  ui_pages_test ui_window_run

phase "UI tests under Wine"
# Qt's offscreen platform draws with FreeType from QT_QPA_FONTDIR: Wine's fonts.
export QT_QPA_FONTDIR=/usr/share/wine/fonts
ctest --test-dir "$build" --output-on-failure -j "$jobs" -R '^ui_' || fail "UI tests under Wine"

phase "a write through the window, under Wine and natively"
export CORVANE_PORTS_DIR=$work/ports
mkdir -p "$CORVANE_PORTS_DIR"
hex=$root/samples/pic24fj_demo.hex
port=12

# restart_wine: ends the prefix's server and starts it again, persistent, with
# the output of Wine's own background processes going nowhere.
restart_wine() {
  wineserver -k 2>/dev/null || true
  timeout "$corvane_wait_limit" wineserver -w 2>/dev/null || true
  wineserver -p >/dev/null 2>&1 || true
  wine cmd.exe /c exit 0 >/dev/null 2>&1 || true
}

# start_board [wine]: a native simulated PIC24F board as COM12 of the port
# map. With "wine", also a port of the Wine prefix: Wine lists a port in
# SERIALCOMM, where Windows programs look for ports, only when it finds it as
# it starts, so the board goes into Wine's own port list and the prefix's
# server starts again.
start_board() {
  "$native_corvane" sim pic24 --number $port >"$work/board.out" 2>"$work/board.err" &
  board_pid=$!
  local line=""
  board_line() { line=$(head -n 1 "$work/board.out" 2>/dev/null || true); [[ $line == COM$port" "* ]]; }
  wait_until board_line || true
  [[ $line == COM$port" "* ]] || { echo "board did not start" >&2; cat "$work/board.err" >&2; exit 1; }
  if [ "${1:-}" = wine ]; then
    wine reg add 'HKLM\Software\Wine\Ports' /v COM$port /d "${line#* }" /f >/dev/null 2>&1
    restart_wine
  fi
}
stop_board() {
  kill -INT "$board_pid" 2>/dev/null || true
  wait "$board_pid" 2>/dev/null || true
  board_pid=""
}
unlink_board() {
  wine reg delete 'HKLM\Software\Wine\Ports' /v COM$port /f >/dev/null 2>&1 || true
  rm -f "$WINEPREFIX/dosdevices/com$port"
}

# Each program starts with the file and the board's port chosen in its profile,
# as a user's last session left them. The Linux program: an INI file.
start_board
mkdir -p "$work/config/Corvane Programmer"
printf '[Config]\nFirmwareFile=%s\nFirmwarePort=%d\n' "$hex" $port \
  >"$work/config/Corvane Programmer/corvane_prog.ini"
native_rc=0
XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=offscreen \
  "$native_window_run" >"$work/native.out" 2>"$work/native.err" || native_rc=$?
stop_board

# The Windows program: its profile in the registry of the prefix. Its window
# goes through Qt's Windows platform, in a Wine desktop of its own (Wine draws
# the frame there) on a virtual X display, and is pictured after the run.
start_board wine
profile='HKCU\Software\Corvane Programmer\corvane_prog'
wine reg delete "$profile" /f >/dev/null 2>&1 || true
wine reg add "$profile\\Config" /v FirmwareFile /t REG_SZ /d "$(winepath -w "$hex")" /f >/dev/null 2>&1
wine reg add "$profile\\Config" /v FirmwarePort /t REG_DWORD /d $port /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v corvane /d 800x600 /f >/dev/null 2>&1
# Text smoothed as Windows smooths it out of the box (ClearType); Wine's own
# default draws small text without it, strokes missing.
wine reg add 'HKCU\Control Panel\Desktop' /v FontSmoothing /d 2 /f >/dev/null 2>&1
wine reg add 'HKCU\Control Panel\Desktop' /v FontSmoothingType /t REG_DWORD /d 2 /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\AppDefaults\ui_window_run.exe\Explorer' /v Desktop /d corvane \
  /f >/dev/null 2>&1
# Wine's own fonts (the frame's buttons are a font): Debian's Wine 8 reads them
# only from the prefix.
fonts=$WINEPREFIX/drive_c/windows/Fonts
[ -f "$fonts/marlett.ttf" ] || { mkdir -p "$fonts" && cp /usr/share/wine/fonts/* "$fonts/"; }
picture=$root/$build/window-after-run.png
rm -f "$picture"
windows_rc=0
xvfb-run -a -s "-screen 0 1024x768x24" \
  wine "$build/tests/ui/ui_window_run.exe" --screenshot "$(winepath -w "$picture")" \
  >"$work/windows.out" 2>"$work/windows.err" </dev/null || windows_rc=$?
# What the window left on the board, read back by the native command.
verify_rc=0
"$native_corvane" verify "$hex" --port $port --quiet >"$work/verify.out" 2>&1 || verify_rc=$?
stop_board
unlink_board
wine reg delete "$profile" /f >/dev/null 2>&1 || true

# The file's folder differs (Z:\...), and the closing line's time and rate;
# the lines are otherwise the same.
normalise() {
  sed -e 's/\r$//' -e "s|$(winepath -w "$root/samples" | sed 's/\\/\\\\/g')|SAMPLES|g" \
    -e "s|$root/samples|SAMPLES|g" -e 's/ за [0-9]*,[0-9]* с ([0-9]* байт\/с)/ за …/' "$1"
}
if [ $native_rc = 0 ] && [ $windows_rc = 0 ] &&
  diff <(normalise "$work/native.out") <(normalise "$work/windows.out") >"$work/diff"; then
  pass "write through the window: \"$(tail -n 1 "$work/windows.out")\", $(wc -l <"$work/windows.out") log lines as on Linux"
  [ -f "$picture" ] || fail "no picture of the window after the run"
else
  fail "write through the window: exit native $native_rc, windows $windows_rc"
  sed 's/^/      /' "$work/diff" "$work/windows.err" "$work/native.err" 2>/dev/null || true
  sed 's/^/      windows: /' "$work/windows.out"
fi
if [ $verify_rc = 0 ]; then
  pass "the board holds the file after the Windows program's write"
else
  fail "the board does not hold the file after the Windows program's write (verify: exit $verify_rc)"
  sed 's/^/      /' "$work/verify.out"
fi

phase "the installer: built, then a silent install and uninstall in a fresh Wine prefix"
cmake --build "$build" -j "$jobs" --target installer
setup=$(ls "$root/$build"/corvane-programmer-*-setup.exe)
ls -l "$build/src/ui/corvane_prog.exe" "$build"/packaging/windows/staging/*.exe "$setup" | awk '{ printf "      %s: %.1f MB\n", $NF, $5 / 1048576 }'
fresh=$work/setup-prefix
in_fresh() { WINEPREFIX=$fresh "$@"; }
# Our files in the fresh prefix (the prefix's own path has our name in it).
ours_in_fresh() { (cd "$fresh/drive_c" && find . -ipath '*corvane*'); }
program_files=$fresh/drive_c/"Program Files"/"Corvane Programmer"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Corvane Programmer'
settings_key='HKCU\Software\Corvane Programmer\corvane_prog\Config'
version_wanted=$("$native_corvane" --version)
setup_rc=0
in_fresh wine "$setup" /S >"$work/setup.log" 2>&1 || setup_rc=$?
version=$(in_fresh wine "$program_files/corvane.exe" --version 2>&1 | tr -d '\r' || true)
if [ $setup_rc = 0 ] && [ "$version" = "$version_wanted" ] &&
  [ -f "$program_files/corvane_prog.exe" ] &&
  [ -f "$fresh/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Программатор Corvane.lnk" ] &&
  in_fresh wine reg query "$uninstall_key" /v UninstallString >/dev/null 2>&1; then
  pass "silent install: \"$version\", corvane_prog.exe, the Start-menu entry, the uninstaller in Apps"
else
  fail "silent install: exit $setup_rc, corvane.exe --version said \"$version\""
  ours_in_fresh | sed 's/^/      /'
fi
# Settings of the program's own, as a run leaves them.
in_fresh wine reg add "$settings_key" /v FirmwarePort /t REG_DWORD /d 3 /f >/dev/null 2>&1
# The uninstaller goes on from a copy of itself: wait for the prefix's last process.
in_fresh wine "$program_files/uninstall.exe" /S >>"$work/setup.log" 2>&1 || true
in_fresh timeout "$corvane_wait_limit" wineserver -w || true
left=$(ours_in_fresh)
if [ -z "$left" ] && ! in_fresh wine reg query "$uninstall_key" >/dev/null 2>&1 &&
  in_fresh wine reg query "$settings_key" /v FirmwarePort >/dev/null 2>&1; then
  pass "silent uninstall: the programs, the entry and the Apps key are gone, the settings stay"
else
  fail "silent uninstall: left files, the Apps key or lost the settings"
  echo "$left" | sed 's/^/      /'
fi

# The installer beside the command's zip.
cp "$setup" build/win64/
echo "== Windows desktop: build/win64/$(basename "$setup")"
phase "done, $failures failed"
[ "$failures" -eq 0 ]
