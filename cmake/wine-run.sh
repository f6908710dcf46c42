#!/bin/sh
# Runs a Windows program of the cross build under Wine, quietly and without
# the Mono and Gecko installers a fresh prefix would otherwise ask for.
# WINEPREFIX comes from the caller (scripts/test-windows.sh sets one per build).
: "${WINEDEBUG:=-all}"
: "${WINEDLLOVERRIDES:=mscoree,mshtml=}"
export WINEDEBUG WINEDLLOVERRIDES
exec wine "$@"
