#!/usr/bin/env bash
# Runs a command (the Windows build's ctest) with one Wine server up for the
# prefix that wine-run.sh gives the test programs, from before the command
# starts until after it has ended, and ends that server afterwards, whatever
# the command's result:
#
#   cmake/wine-server.sh ctest --test-dir build-windows/quorbel ...
#
# Left to itself, Wine starts a server with the first program of a prefix and
# ends it 3 s after the last one; a test program that connects while it is
# going away fails with "recvmsg: Connection reset by peer". A server started
# here with -p stays until it is told to go, so no test program ever meets one
# that is shutting down. It is started outside the command, with every
# descriptor beyond 0-2 closed and those on /dev/null: a server that held
# make's jobserver pipe, or the pipe a test runner reads a test's output from,
# would keep its reader waiting for as long as it runs.
#
# The prefix is chosen as wine-run.sh chooses it (WINEPREFIX, else
# QUORBEL_WINE_PREFIX, else build-windows/wine); the command's environment is
# left as it is. Exit status: the command's; 1 when the command succeeded but
# the server did not last until its end.
set -uo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
prefix=${WINEPREFIX:-${QUORBEL_WINE_PREFIX:-$here/build-windows/wine}}
server() {
  WINEPREFIX=$prefix WINEDEBUG=-all wineserver "$@"
}

if [ $# -eq 0 ]; then
  echo "usage: $0 COMMAND [ARGUMENT...]" >&2
  exit 2
fi

# The server of this prefix: a wineserver process whose environment names it.
server_pid() {
  local p
  for p in /proc/[0-9]*; do
    case "$(readlink "$p/exe" 2>/dev/null)" in
      */wineserver*) ;;
      *) continue ;;
    esac
    if tr '\0' '\n' 2>/dev/null <"$p/environ" | grep -qxF "WINEPREFIX=$prefix"; then
      echo "${p#/proc/}"
      return 0
    fi
  done
  return 1
}

# Runs a command with every descriptor beyond 0-2 closed and those on
# /dev/null: what it starts may live as long as Wine's server.
detached() {
  (
    for fd in /proc/$BASHPID/fd/*; do
      fd=${fd##*/}
      [ "$fd" -gt 2 ] && eval "exec $fd>&-"
    done
    "$@"
  ) </dev/null >/dev/null 2>&1
}
boot_prefix() {
  WINEPREFIX=$prefix DISPLAY= "$here/cmake/wine-run.sh" wineboot --init
}

# A server left from earlier (a run that was killed, or one in its last 3 s)
# goes first, so that the one started below is the only one.
server -k >/dev/null 2>&1
server -w >/dev/null 2>&1
# The prefix is made (wine-run.sh does it when it is new) or brought up to
# date on a server of its own, which is then waited for: once it has ended,
# nothing of the making or the update runs any more when the tests start.
mkdir -p "$prefix"
detached boot_prefix
server -w >/dev/null 2>&1
# Returns once the server listens; the server itself runs on in the background.
detached server -p
# Wine's own background programs (services.exe, the services and drivers it
# starts, explorer.exe's desktop) are started by the first program of a
# prefix and then live as long as the server. Started here, they hold
# /dev/null; started by a test program under CTest, they would hold the
# pipes CTest reads that program's output from, and CTest would wait for
# them until its timeout.
detached boot_prefix
pid=$(server_pid) || {
  echo "error: Wine's server for $prefix did not start" >&2
  exit 1
}
echo "Wine's server for $prefix: pid $pid"

stop() {
  server -k >/dev/null 2>&1
  server -w >/dev/null 2>&1
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

"$@"
status=$?
if [ "$(server_pid)" != "$pid" ]; then
  echo "error: Wine's server (pid $pid) did not last until the end of the tests" >&2
  [ "$status" -eq 0 ] && status=1
fi
exit "$status"
