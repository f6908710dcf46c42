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
exec wine "$@"
