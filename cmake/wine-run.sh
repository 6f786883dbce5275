#!/bin/sh
# Runs a Windows program of the cross build under 64-bit Wine: the emulator
# that CTest and try_run() put before every test program.
#
# Wine's settings come from the environment, with quiet defaults: the prefix
# QUORBEL_WINE_PREFIX (else build-windows/wine beside this tree's build), no
# debug output, and no Mono or Gecko installer prompts. The first run makes
# the prefix (about 10 s); runs in parallel wait for it under a lock.
here=$(cd "$(dirname "$0")/.." && pwd)
: "${WINEPREFIX:=${QUORBEL_WINE_PREFIX:-$here/build-windows/wine}}"
: "${WINEDEBUG:=-all}"
: "${WINEDLLOVERRIDES:=mscoree,mshtml=}"
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    [ -f "$WINEPREFIX/system.reg" ] || DISPLAY= wine wineboot --init >/dev/null 2>&1
  ) 9>"$WINEPREFIX.lock"
fi
exec wine "$@"
