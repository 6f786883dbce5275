#!/usr/bin/env bash
# Starts the launcher for `make run`: in the game's folder when it holds a
# game file (the tune or the cartridge, as the launcher itself takes it),
# otherwise in the demo game's folder that the build makes.
#
# Usage: scripts/run.sh LAUNCHER DEMO_FOLDER [GAME_FOLDER]
#   GAME_FOLDER defaults to the current directory.
#
# With GAME_FOLDER/117.sid or GAME_FOLDER/joltrak16k.crt the launcher starts
# there with the environment as it is. Otherwise it starts in DEMO_FOLDER, and so do the tune player and the
# emulator it starts (VICE), which are pointed at the demo through their
# environment: VICE loads its ROMs from $XDG_DATA_HOME/vice/C64 and makes its
# settings and cache folders under $XDG_CONFIG_HOME and $XDG_CACHE_HOME, and
# also makes .config and .cache in HOME when they are missing. All of these
# lie in DEMO_FOLDER (HOME is DEMO_FOLDER/home), so nothing is written into
# the user's home. What needs the user's own files is shown them through
# variables of its own, where the user has the files and has not named them
# already: the X server's authority file (XAUTHORITY), and the sound server's
# cookie and client settings (PULSE_COOKIE, PULSE_CLIENTCONFIG; the server
# itself is found through XDG_RUNTIME_DIR, which stays as it is), so the
# tune is heard on the user's desktop.
set -euo pipefail

if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: $0 LAUNCHER DEMO_FOLDER [GAME_FOLDER]" >&2
  exit 2
fi
launcher=$(realpath -- "$1")
demo=$(realpath -- "$2")
game=${3:-.}

# An empty CDPATH: a relative GAME_FOLDER is the one here, not a namesake
# in a folder that CDPATH lists.
if [ -f "$game/117.sid" ] || [ -f "$game/joltrak16k.crt" ]; then
  CDPATH= cd -- "$game"
  exec "$launcher"
fi

for file in 117.sid joltrak16k.crt share/vice/C64/kernal-901227-03.bin \
            share/vice/C64/basic-901226-01.bin share/vice/C64/chargen-901225-01.bin; do
  if [ ! -f "$demo/$file" ]; then
    echo "$0: the demo game is incomplete: $demo/$file is missing (make build makes it)" >&2
    exit 1
  fi
done
echo "neither 117.sid nor joltrak16k.crt in $(realpath -m -- "$game"): starting the demo game in $demo" >&2

# The user's files, named before HOME and XDG_CONFIG_HOME point elsewhere.
user_home=${HOME:-}
user_config=${XDG_CONFIG_HOME:-$user_home/.config}
if [ -z "${XAUTHORITY:-}" ] && [ -n "$user_home" ] && [ -f "$user_home/.Xauthority" ]; then
  export XAUTHORITY="$user_home/.Xauthority"
fi
if [ -z "${PULSE_COOKIE:-}" ] && [ -f "$user_config/pulse/cookie" ]; then
  export PULSE_COOKIE="$user_config/pulse/cookie"
fi
if [ -z "${PULSE_CLIENTCONFIG:-}" ] && [ -f "$user_config/pulse/client.conf" ]; then
  export PULSE_CLIENTCONFIG="$user_config/pulse/client.conf"
fi

# VICE makes its own folders inside these, but not these themselves.
mkdir -p "$demo/home" "$demo/config" "$demo/cache"
export HOME="$demo/home"
export XDG_DATA_HOME="$demo/share"
export XDG_CONFIG_HOME="$demo/config"
export XDG_CACHE_HOME="$demo/cache"
CDPATH= cd -- "$demo"
exec "$launcher"
