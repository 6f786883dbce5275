#!/bin/sh
# Runs a Windows program of the cross build under 64-bit Wine: the emulator
# that CTest and try_run() put before every test program.
#
# Wine's settings come from the environment, with quiet defaults: the prefix
# QUORBEL_WINE_PREFIX (else build-windows/wine beside this tree's build), no
# debug output, and no Mono or Gecko installer prompts. The first run makes
# the prefix (about 10 s); runs in parallel wait for it under a lock. The
# prefix counts as made once .quorbel-made is in it, written when wineboot has
# returned (Wine writes its registry files later, and a server that
# cmake/wine-server.sh keeps up holds them for a while), or once it has a
# system.reg (a prefix made before the marker existed).
here=$(cd "$(dirname "$0")/.." && pwd)
: "${WINEPREFIX:=${QUORBEL_WINE_PREFIX:-$here/build-windows/wine}}"
: "${WINEDEBUG:=-all}"
: "${WINEDLLOVERRIDES:=mscoree,mshtml=}"
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
made() {
  [ -f "$WINEPREFIX/.quorbel-made" ] || [ -f "$WINEPREFIX/system.reg" ]
}
if ! made; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    # The lock's descriptor is closed for wineboot: the background programs
    # it starts may live as long as Wine's server, and must not hold the lock.
    made || { DISPLAY= wine wineboot --init 9>&- >/dev/null 2>&1 && touch "$WINEPREFIX/.quorbel-made"; }
  ) 9>"$WINEPREFIX.lock"
fi
exec wine "$@"
