#!/usr/bin/env bash
# The Debian 11 system that the Linux release binary and its static libraries
# are built in: Debian 11's own gcc 10, binutils, glibc 2.31 headers and X11
# headers, so that the binary asks glibc for no symbol version newer than
# Debian 11 has, and runs on every system with that glibc or a later one.
#
#   scripts/build-root.sh path
#       makes the system once and prints its folder
#   scripts/build-root.sh run [--bind DIR]... [--cd DIR] -- COMMAND [ARG]...
#       runs COMMAND inside it, with each DIR of this machine bound at the same
#       path there, in DIR of --cd (default: /), and exits with its status
#
# The system is mmdebstrap's minbase variant plus the build tools below, made
# by tests/dist/debian-root.sh (the maker of the archive test's minimal
# systems) and kept in the same cache, under a name that hashes this package
# list: made once per machine and reused while the list is unchanged.
#
# A run enters it the way the archive test enters its systems: a mount
# namespace of its own (the mounts go with its last process), /proc and /dev
# bound in, then chroot. The folders are bound by their real paths and also
# appear under those paths inside, so a build tree configured there names the
# same files as seen from this machine (ctest runs its tests from here). The
# environment inside is a plain one: PATH, HOME, LANG and, when set, JOBS;
# COMMAND may be `env NAME=VALUE ... PROGRAM` for more.
#
# Needs root (mmdebstrap's root mode, mount, chroot), as the archive test does.
set -euo pipefail

# CDPATH emptied: cd must not print the folder it went to.
root=$(CDPATH= cd -- "$(dirname -- "${BASH_SOURCE[0]}")/.." && pwd)

# What the builds need: the compilers and linker, the build systems of the
# libraries (CMake, Meson with Ninja, zlib's configure with make), nasm for
# libjpeg-turbo's SIMD code, bison for xkbcommon's parser, and the X11
# headers that SDL's X11 driver and xkbcommon-x11 are compiled against.
packages=(
  build-essential cmake meson ninja-build nasm pkg-config bison
  libx11-dev libxext-dev libxcursor-dev libxi-dev libxfixes-dev libxrandr-dev libxss-dev
  libxcb1-dev libxcb-xkb-dev
)

usage() {
  echo "usage: $0 path | run [--bind DIR]... [--cd DIR] -- COMMAND [ARG]..." >&2
  exit 2
}

folder() {
  "$root/tests/dist/debian-root.sh" --suite bullseye "${packages[@]}"
}

case "${1:-}" in
  path)
    folder
    ;;
  run)
    shift
    binds=()
    cwd=/
    while [ $# -gt 0 ]; do
      case "$1" in
        --bind)
          [ $# -ge 2 ] && [ -d "$2" ] || { echo "error: --bind needs an existing folder" >&2; exit 2; }
          binds+=("$(realpath "$2")")
          shift 2
          ;;
        --cd)
          [ $# -ge 2 ] || usage
          cwd=$2
          shift 2
          ;;
        --)
          shift
          break
          ;;
        *) usage ;;
      esac
    done
    [ $# -gt 0 ] || usage
    if [ "$(id -u)" -ne 0 ]; then
      echo "error: building in the Debian 11 system needs root (mount, chroot)" >&2
      exit 1
    fi
    system=$(folder)
    # Made here, before the namespace: the system's own folders stay as
    # mmdebstrap made them, beside empty mount points.
    for dir in "${binds[@]}"; do
      mkdir -p "$system$dir"
    done
    environment=(PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8)
    [ -n "${JOBS:-}" ] && environment+=("JOBS=$JOBS")
    # Inside the new namespace: $1 the system, $2 the folder to start in, $3
    # the number of folders to bind, then those folders, then the command.
    inner='
      system=$1 cwd=$2 count=$3
      shift 3
      mount -t proc proc "$system/proc"
      mount --rbind /dev "$system/dev"
      while [ "$count" -gt 0 ]; do
        mount --bind "$1" "$system$1"
        shift
        count=$((count - 1))
      done
      exec chroot "$system" /bin/sh -c '"'"'cd "$1" && shift && exec "$@"'"'"' sh "$cwd" "$@"'
    exec unshare --mount --propagation private -- /bin/sh -ec "$inner" sh \
      "$system" "$cwd" "${#binds[@]}" "${binds[@]}" env -i "${environment[@]}" "$@"
    ;;
  *) usage ;;
esac
