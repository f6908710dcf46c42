#!/bin/sh
# wine-run.sh PREFIX PROGRAM ARGS...: runs a Windows program of the cross build
# under Wine, quietly and without the Mono and Gecko installers a fresh prefix
# would ask for. PREFIX is used when WINEPREFIX is not set.
prefix=$1
shift
: "${WINEPREFIX:=$prefix}"
: "${WINEDEBUG:=-all}"
: "${WINEDLLOVERRIDES:=mscoree,mshtml=}"
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES

# Wine leaves the Unix QT_ variables out of a Windows program's environment,
# rightly for most (a Linux Qt's plugin path or theme). The UI tests need two:
# the offscreen platform and its fonts. When either is set, a batch file sets
# them in the program's own environment and runs it; its arguments go through
# cmd's %*, so they must not hold % or &.
qt_variables=$(env | grep -E '^QT_QPA_(PLATFORM|FONTDIR)=' || true)
[ -n "$qt_variables" ] || exec wine "$@"

program=$1
shift
case $program in
  /*) ;;
  *) program=$PWD/$program ;;
esac
batch=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX") || exit 1
trap 'rm -f "$batch" "$batch.cmd"' EXIT
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }  # drive Z: is the root
{
  printf '%s\n' "$qt_variables" | while IFS= read -r variable; do
    printf '@set "%s"\r\n' "$variable"
  done
  printf '@"%s" %%*\r\n@exit /b %%ERRORLEVEL%%\r\n' "$(windows_path "$program")"
} >"$batch.cmd"
wine cmd /c "$(windows_path "$batch.cmd")" "$@"
