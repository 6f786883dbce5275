#!/usr/bin/env bash
# Makes (once) a minimal Debian system in a folder and prints the folder:
# mmdebstrap's minbase variant (the essential packages and apt) of Debian 12
# (bookworm, the default) or Debian 11 (bullseye) plus the packages named on
# the command line, nothing else. The archive test runs the Linux archive in
# such systems, and the release build compiles in one (scripts/build-root.sh).
#
#   tests/dist/debian-root.sh [--suite bookworm|bullseye] PACKAGE...
#
# The folder is kept under ${XDG_CACHE_HOME:-$HOME/.cache}/quorbel/, named
# after the release and a hash of the suite, the variant and the sorted
# package list, so every run on this machine that asks for the same list takes
# it from there; a different list makes a folder of its own. Concurrent runs
# wait for one another under a lock; a folder is complete once it carries the
# marker file, so an interrupted run leaves nothing that a later one would take.
#
# Needs root (mmdebstrap's root mode). The mirror is the machine's own
# (scripts/debian-mirror.sh); the log of a build goes to <folder>.log.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
suite=bookworm
if [ "${1:-}" = --suite ]; then
  suite=${2:-}
  shift 2 || true
fi
case "$suite" in
  bookworm) release=debian12 ;;
  bullseye) release=debian11 ;;
  *)
    echo "error: no minimal system for suite '$suite' (bookworm or bullseye)" >&2
    exit 2
    ;;
esac
variant=minbase
# Raise when what this script puts into the folder changes.
recipe=1

if [ $# -eq 0 ]; then
  echo "usage: $0 [--suite bookworm|bullseye] PACKAGE..." >&2
  exit 2
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "error: making the minimal system needs root (mmdebstrap --mode=root)" >&2
  exit 1
fi

packages=$(printf '%s\n' "$@" | sort -u | paste -sd, -)
key=$(printf 'recipe=%s suite=%s variant=%s packages=%s\n' "$recipe" "$suite" "$variant" "$packages" |
  sha256sum | cut -c 1-16)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/quorbel
folder=$cache/$release-$variant-$key
marker=$folder/.quorbel-root-complete

if [ -f "$marker" ]; then
  echo "$folder"
  exit 0
fi

mkdir -p "$cache"
exec 9>"$folder.lock"
flock 9
if [ ! -f "$marker" ]; then
  mirror=$("$here/../../scripts/debian-mirror.sh" "$suite")
  keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  signed=""
  [ -f "$keyring" ] && signed="[signed-by=$keyring] "
  partial=$folder.partial
  rm -rf "$partial" "$folder"
  started=$(date +%s)
  if ! mmdebstrap --mode=root --variant="$variant" --format=directory \
    --include="$packages" "$suite" "$partial" "deb $signed$mirror $suite main" \
    >"$folder.log" 2>&1; then
    tail -n 30 "$folder.log" >&2
    echo "error: mmdebstrap failed, whole log: $folder.log" >&2
    exit 1
  fi
  # Mount points for the X server's socket folder, which a test binds in.
  mkdir -p "$partial/tmp/.X11-unix"
  chmod 1777 "$partial/tmp"
  printf '%s\n' "suite=$suite" "variant=$variant" "packages=$packages" >"$partial/.quorbel-root-complete"
  mv "$partial" "$folder"
  echo "made $folder in $(($(date +%s) - started)) s" >&2
fi
echo "$folder"
