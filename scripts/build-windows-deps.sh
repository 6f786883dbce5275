#!/usr/bin/env bash
# Builds the libraries of the Windows build as static libraries for
# x86_64-w64-mingw32: SDL2, FreeType, libpng and libjpeg-turbo, each from
# Debian bookworm's own source package at a fixed upstream version. zlib is
# Debian's libz-mingw-w64-dev. scripts/install-deps.sh --windows installs the tools.
#
#   scripts/build-windows-deps.sh [PREFIX]      (default: build-windows/deps)
#
# The libraries are installed into PREFIX (lib/, include/, lib/pkgconfig/,
# lib/cmake/); a project is then configured with
#   -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DQUORBEL_WINDOWS_PREFIX=PREFIX
# PREFIX/quorbel-deps.stamp records what was built; while it matches what this
# script would build, nothing is fetched or built again.
#
# The sources come through apt-get with a source list, package lists and cache
# of this script's own, in PREFIX.work/apt, so the machine's apt configuration
# and state are only read, never changed, and root is not needed. The mirror is
# the one the machine's own apt sources use for bookworm (QUORBEL_DEBIAN_MIRROR
# overrides it). Sources, build trees and logs stay in PREFIX.work.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
toolchain=$root/cmake/mingw-w64-x86_64.cmake
prefix=${1:-$root/build-windows/deps}
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)
work=$prefix.work
jobs=${JOBS:-$(nproc)}
suite=bookworm
triple=x86_64-w64-mingw32

# Source package and the upstream version taken from it. Debian's revision
# (its own patches, security fixes) is whatever the suite has for that version.
packages=(libsdl2 freetype libpng1.6 libjpeg-turbo)
declare -A upstream=(
  [libsdl2]=2.26.5
  [freetype]=2.12.1
  [libpng1.6]=1.6.39
  [libjpeg-turbo]=2.1.5
)
# Raise when the build options below change, so that existing prefixes are rebuilt.
recipe=1

compiler=$("$triple-gcc-posix" --version | head -n 1)
wanted=$(
  echo "recipe=$recipe"
  echo "compiler=$compiler"
  for p in "${packages[@]}"; do echo "$p=${upstream[$p]}"; done
)
stamp=$prefix/quorbel-deps.stamp
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then
  echo "Windows libraries are up to date in $prefix"
  exit 0
fi

started=$(date +%s.%N)
elapsed() { # seconds since $1, one decimal
  awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }'
}

# Only a folder that this script made is emptied: a marker says so.
marker=$prefix/.made-by-build-windows-deps
if [ -n "$(ls -A "$prefix")" ] && [ ! -f "$marker" ]; then
  echo "error: $prefix is not empty and was not made by this script" >&2
  exit 1
fi
rm -rf "$prefix" "$work/build" "$work/src" "$work/logs"
mkdir -p "$prefix" "$work/build" "$work/src" "$work/logs"
touch "$marker"
# Nothing that the builds below may write beside themselves lands in the caller's folder.
cd "$work"

# Runs a step with its output in a log; on failure shows the end of the log.
step() { # name command...
  local name=$1 t0 log=$work/logs/$1.log
  shift
  t0=$(date +%s.%N)
  printf '%-28s' "$name"
  if ! "$@" >"$log" 2>&1; then
    echo "failed"
    tail -n 40 "$log" >&2
    echo "error: $name failed, whole log: $log" >&2
    exit 1
  fi
  echo "$(elapsed "$t0") s"
}

# --- the sources ------------------------------------------------------------

# Prints the first http(s) URI that the machine's apt sources give for the
# suite, from deb822 .sources files and from one-line .list files.
machine_mirror() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v suite="$suite" '
      function flush() {
        if (types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " suite " ") && enabled != "no")
          for (i = 1; i <= n; i++) if (uri[i] ~ /^https?:\/\//) { print uri[i]; break }
        types = ""; suites = ""; enabled = ""; n = 0
      }
      /^[ \t]*$/ { flush(); next }
      /^[ \t]*#/ { next }
      /^Types:/   { sub(/^Types:[ \t]*/, "");   types = $0 }
      /^Suites:/  { sub(/^Suites:[ \t]*/, "");  suites = $0 }
      /^Enabled:/ { sub(/^Enabled:[ \t]*/, ""); enabled = tolower($0) }
      /^URIs:/    { sub(/^URIs:[ \t]*/, "");    n = split($0, uri, /[ \t]+/) }
      END { flush() }' "$f"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -e 's/#.*//' -e 's/\[[^]]*\]//' "$f" |
      awk -v suite="$suite" '$1 == "deb" && $3 == suite && $2 ~ /^https?:\/\// { print $2 }'
  done
}

mirror=${QUORBEL_DEBIAN_MIRROR:-$(machine_mirror | head -n 1)}
if [ -z "$mirror" ]; then
  echo "error: no http(s) mirror for $suite in /etc/apt; set QUORBEL_DEBIAN_MIRROR" >&2
  exit 1
fi
apt=$work/apt
mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/state"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
signed=""
[ -f "$keyring" ] && signed="[signed-by=$keyring] "
# The main suite only: the security suite's source lists do not resolve here.
echo "deb-src $signed$mirror $suite main" >"$apt/sources.list"
apt_private=(
  -o Dir::Etc::SourceList="$apt/sources.list"
  -o Dir::Etc::SourceParts=/dev/null
  -o Dir::State="$apt/state"
  -o Dir::State::Lists="$apt/lists"
  -o Dir::Cache="$apt/cache"
  -o APT::Sandbox::User="$(id -un)"
)

step "apt-get update (private)" apt-get "${apt_private[@]}" update

# Prints the suite's Debian version of package $1 whose upstream version is $2.
debian_version() {
  apt-cache "${apt_private[@]}" showsrc --only-source "$1" |
    awk '/^Version:/ { print $2 }' |
    while read -r v; do
      u=${v#*:}        # epoch
      u=${u%-*}        # Debian revision
      u=${u%%[+~]*}    # +dfsg and the like
      [ "$u" = "$2" ] && echo "$v"
    done |
    sort -V | tail -n 1
}

declare -A srcdir
fetch() { # package
  local p=$1 v
  v=$(debian_version "$p" "${upstream[$p]}")
  if [ -z "$v" ]; then
    echo "error: $suite has no source of $p at ${upstream[$p]}" >&2
    return 1
  fi
  echo "$p=$v" >>"$prefix/debian-sources.txt"
  (cd "$work/src" && apt-get "${apt_private[@]}" source --download-only "$p=$v" &&
    dpkg-source -x "${p}_${v#*:}.dsc" "$p")
}
for p in "${packages[@]}"; do
  step "fetch $p" fetch "$p"
  srcdir[$p]=$work/src/$p
done

# --- the builds -------------------------------------------------------------

cmake_common=(
  -DCMAKE_TOOLCHAIN_FILE="$toolchain"
  -DQUORBEL_WINDOWS_PREFIX="$prefix"
  -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_INSTALL_PREFIX="$prefix"
  # Typed: libjpeg-turbo declares it a PATH, and CMake would make an untyped
  # relative value absolute against the current folder.
  -DCMAKE_INSTALL_LIBDIR:PATH=lib
  -DBUILD_SHARED_LIBS=OFF
  -DZLIB_USE_STATIC_LIBS=ON
)
build() { # package cmake-options...
  local p=$1 b=$work/build/$1
  shift
  cmake -S "${srcdir[$p]}" -B "$b" "${cmake_common[@]}" "$@" &&
    cmake --build "$b" -j "$jobs" &&
    cmake --install "$b"
}

# libjpeg 6.2 interface, as Debian's libjpeg62-turbo on Linux; SIMD through nasm.
step "build libjpeg-turbo" build libjpeg-turbo \
  -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF \
  -DWITH_SIMD=ON -DREQUIRE_SIMD=ON
step "build libpng1.6" build libpng1.6 \
  -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
# The system zlib (FT_REQUIRE_ZLIB), nothing else: glyphs come from plain
# TrueType fonts, so no PNG bitmaps, HarfBuzz hinting, Brotli or bzip2.
step "build freetype" build freetype \
  -DFT_REQUIRE_ZLIB=ON -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON \
  -DFT_DISABLE_BROTLI=ON -DFT_DISABLE_BZIP2=ON
# Static SDL with SDL2main. The launcher uses video and events only: audio
# (the tune player owns the sound device), joysticks and sensors are left out.
step "build libsdl2" build libsdl2 \
  -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF \
  -DSDL_AUDIO=OFF -DSDL_JOYSTICK=OFF -DSDL_HAPTIC=OFF -DSDL_HIDAPI=OFF \
  -DSDL_SENSOR=OFF -DSDL_POWER=OFF

echo "$wanted" >"$stamp"
echo "Windows libraries built into $prefix in $(elapsed "$started") s"
