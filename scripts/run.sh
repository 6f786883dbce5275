#!/usr/bin/env bash
# Starts the launcher for `make run`: in the game's folder when it holds the
# game's tune, otherwise in the demo game's folder that the build makes.
#
# Usage: scripts/run.sh LAUNCHER DEMO_FOLDER [GAME_FOLDER]
#   GAME_FOLDER defaults to the current directory.
#
# With GAME_FOLDER/117.sid the launcher starts there with the environment as
# it is. Otherwise it starts in DEMO_FOLDER, where VICE (the tune player and
# the emulator the launcher starts) is pointed at the demo through the XDG
# folders: it loads its ROMs from $XDG_DATA_HOME/vice/C64 and makes its
# settings and cache folders under $XDG_CONFIG_HOME and $XDG_CACHE_HOME, so
# all three lie in DEMO_FOLDER and nothing is written into HOME. HOME and
# XDG_RUNTIME_DIR stay as they are, so the tune reaches the user's sound
# server; the sound server's cookie and client settings, which its clients
# look for under XDG_CONFIG_HOME, are named to them through PULSE_COOKIE and
# PULSE_CLIENTCONFIG where the user has them and has not named them already.
set -euo pipefail

if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: $0 LAUNCHER DEMO_FOLDER [GAME_FOLDER]" >&2
  exit 2
fi
launcher=$(realpath -- "$1")
demo=$(realpath -- "$2")
game=${3:-.}

if [ -f "$game/117.sid" ]; then
  cd -- "$game"
  exec "$launcher"
fi

for file in 117.sid joltrak16k.crt share/vice/C64/kernal-901227-03.bin \
            share/vice/C64/basic-901226-01.bin share/vice/C64/chargen-901225-01.bin; do
  if [ ! -f "$demo/$file" ]; then
    echo "$0: the demo game is incomplete: $demo/$file is missing (make build makes it)" >&2
    exit 1
  fi
done
echo "no 117.sid in $(realpath -- "$game"): starting the demo game in $demo" >&2

# Where the user's own settings are, before XDG_CONFIG_HOME points elsewhere.
user_config=${XDG_CONFIG_HOME:-${HOME:-}/.config}
if [ -z "${PULSE_COOKIE:-}" ] && [ -f "$user_config/pulse/cookie" ]; then
  export PULSE_COOKIE="$user_config/pulse/cookie"
fi
if [ -z "${PULSE_CLIENTCONFIG:-}" ] && [ -f "$user_config/pulse/client.conf" ]; then
  export PULSE_CLIENTCONFIG="$user_config/pulse/client.conf"
fi

# VICE makes its own folder inside these, not the folders themselves.
mkdir -p "$demo/config" "$demo/cache"
export XDG_DATA_HOME="$demo/share"
export XDG_CONFIG_HOME="$demo/config"
export XDG_CACHE_HOME="$demo/cache"
cd -- "$demo"
exec "$launcher"
