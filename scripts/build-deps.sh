#!/usr/bin/env bash
# Builds the libraries that Quorbel's self-contained programs link statically,
# each from Debian bookworm's own source package at a fixed upstream version,
# for one target system:
#
#   scripts/build-deps.sh windows [PREFIX]   (default: build-windows/deps)
#   scripts/build-deps.sh linux [PREFIX]     (default: build-static/deps)
#
# windows: x86_64-w64-mingw32 with mingw-w64: SDL2, FreeType, libpng and
#   libjpeg-turbo; zlib is Debian's libz-mingw-w64-dev. A project is then
#   configured with -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#   -DQUORBEL_WINDOWS_PREFIX=PREFIX.
# linux: x86_64, position-independent: the same four, plus xkbcommon with its
#   X11 part and zlib. SDL keeps loading the X11 libraries itself when it runs,
#   and xkbcommon-x11 calls libxcb and libxcb-xkb, so a program linked with
#   these needs only glibc and the X11 client libraries. They are compiled
#   inside the Debian 11 build system (scripts/build-root.sh), with its gcc 10
#   and glibc 2.31 headers, for a program built there too: such a program asks
#   glibc for no symbol version newer than 2.31. A project is then configured
#   there with -DQUORBEL_LINUX_PREFIX=PREFIX. Needs root, as that system does.
#
# scripts/install-deps.sh --windows or --static installs the tools (for linux,
# those that fetch the sources and make the build system, which has the rest
# inside). The libraries go into PREFIX (lib/, include/, lib/pkgconfig/, lib/cmake/).
# PREFIX/quorbel-deps.stamp records what was built; while it matches what this
# script would build, nothing is fetched or built again. Each library's licence
# files go into PREFIX/licenses/<package>/; a prefix that lacks them gets them
# from the sources (fetched again if they are gone), without a new build.
#
# The sources come through apt-get with a source list, package lists and cache
# of this script's own, in PREFIX.work/apt, so the machine's apt configuration
# and state are only read, never changed (root is not needed for that part).
# They are fetched and unpacked on this machine for both systems; for linux the
# script then runs its build half again inside the build system, with the
# source tree, PREFIX and PREFIX.work bound there at their own paths. The
# mirror is the one the machine's own apt sources use for bookworm
# (scripts/debian-mirror.sh; QUORBEL_DEBIAN_MIRROR overrides it). Sources,
# build trees and logs stay in PREFIX.work.
set -euo pipefail

# CDPATH emptied: cd must not print the folder it went to.
root=$(CDPATH= cd -- "$(dirname -- "${BASH_SOURCE[0]}")/.." && pwd)
system=${1:-}
case "$system" in
  windows) default_prefix=$root/build-windows/deps ;;
  linux) default_prefix=$root/build-static/deps ;;
  *)
    echo "usage: $0 windows|linux [PREFIX]" >&2
    exit 2
    ;;
esac
prefix=${2:-$default_prefix}
mkdir -p "$prefix"
prefix=$(CDPATH= cd -- "$prefix" && pwd)
work=$prefix.work
jobs=${JOBS:-$(nproc)}
suite=bookworm

# Source package and the upstream version taken from it. Debian's revision
# (its own patches, security fixes) is whatever the suite has for that version.
declare -A upstream=(
  [libsdl2]=2.26.5
  [freetype]=2.12.1
  [libpng1.6]=1.6.39
  [libjpeg-turbo]=2.1.5
  [libxkbcommon]=1.5.0
  [zlib]=1.2.13
)
if [ "$system" = windows ]; then
  packages=(libsdl2 freetype libpng1.6 libjpeg-turbo)
  triple=x86_64-w64-mingw32
  compiler=$("$triple-gcc-posix" --version | head -n 1)
  # Raise when the build options below change, so that existing prefixes are rebuilt.
  recipe=2
else
  packages=(zlib libjpeg-turbo libpng1.6 freetype libxkbcommon libsdl2)
  recipe=3
fi
# Set inside the build system, where the build half runs.
inside=${QUORBEL_IN_BUILD_ROOT:-}
stamp=$prefix/quorbel-deps.stamp
started=${QUORBEL_DEPS_STARTED:-$(date +%s.%N)}
elapsed() { # seconds since $1, one decimal
  awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }'
}
declare -A srcdir
for p in "${packages[@]}"; do srcdir[$p]=$work/src/$p; done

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

# --- licence texts -----------------------------------------------------------

# The files of each source tree that carry its licence, copied into
# PREFIX/licenses/<package>/ by their paths in the tree: make dist writes the
# third-party notices from them (scripts/third-party-notices.py).
declare -A license_files=(
  [libsdl2]="LICENSE.txt"
  [freetype]="LICENSE.TXT docs/FTL.TXT"
  [libpng1.6]="LICENSE"
  [libjpeg-turbo]="LICENSE.md README.ijg"
  [libxkbcommon]="LICENSE"
  [zlib]="LICENSE"
)
keep_licenses() {
  local p f
  rm -rf "$prefix/licenses"
  for p in "${packages[@]}"; do
    mkdir -p "$prefix/licenses/$p"
    for f in ${license_files[$p]}; do
      mkdir -p "$prefix/licenses/$p/$(dirname "$f")"
      cp "${srcdir[$p]}/$f" "$prefix/licenses/$p/$f" || return 1
    done
  done
}
licenses_kept() {
  local p f
  for p in "${packages[@]}"; do
    for f in ${license_files[$p]}; do
      [ -f "$prefix/licenses/$p/$f" ] || return 1
    done
  done
}
sources_unpacked() {
  local p
  for p in "${packages[@]}"; do [ -d "${srcdir[$p]}/debian" ] || return 1; done
}

# --- what is wanted, and whether it is there already ------------------------
# (decided outside the build system, which runs only the build half)

if [ -z "$inside" ]; then
  if [ "$system" = linux ]; then
    # The build system is made once (its first use takes a few minutes); the
    # stamp names it by its folder, whose name hashes its package list.
    build_root=$("$root/scripts/build-root.sh" path)
    compiler=$("$root/scripts/build-root.sh" run -- gcc --version | head -n 1)
  fi
  wanted=$(
    if [ "$system" = linux ]; then
      echo "system=$system"
      echo "build-root=$(basename "$build_root")"
    fi
    echo "recipe=$recipe"
    echo "compiler=$compiler"
    for p in "${packages[@]}"; do echo "$p=${upstream[$p]}"; done
  )
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then
    echo "$system libraries are up to date in $prefix"
    licenses_kept && exit 0
    # A prefix built before its licence texts were kept: they are taken from
    # the sources below, without building anything again.
    only_licenses=1
  fi
fi
if [ -z "$inside" ] && [ -z "${only_licenses:-}" ]; then
  # Only a folder that this script made is emptied: a marker says so (the older
  # name is the one the Windows-only version of this script wrote).
  marker=$prefix/.made-by-build-deps
  if [ -n "$(ls -A "$prefix")" ] && [ ! -f "$marker" ] && [ ! -f "$prefix/.made-by-build-windows-deps" ]; then
    echo "error: $prefix is not empty and was not made by this script" >&2
    exit 1
  fi
  rm -rf "$prefix" "$work/build" "$work/src" "$work/logs"
  mkdir -p "$prefix" "$work/build" "$work/src" "$work/logs"
  touch "$marker"
fi
# Nothing that the builds below may write beside themselves lands in the caller's folder.
cd "$work"

# --- the sources ------------------------------------------------------------

# Fetches and unpacks every package's source into $work/src.
fetch_sources() {
  local mirror apt keyring signed p
  mirror=$("$root/scripts/debian-mirror.sh" "$suite")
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
  for p in "${packages[@]}"; do
    step "fetch $p" fetch "$p"
  done
}

# Prints the suite's Debian version of package $1 whose upstream version is $2.
debian_version() {
  apt-cache "${apt_private[@]}" showsrc --only-source "$1" |
    awk '/^Version:/ { print $2 }' |
    while read -r v; do
      u=${v#*:}        # epoch
      u=${u%-*}        # Debian revision
      u=${u%%[+~]*}    # +dfsg and the like
      u=${u%.dfsg*}    # zlib's .dfsg
      [ "$u" = "$2" ] && echo "$v"
    done |
    sort -V | tail -n 1
}

fetch() { # package
  local p=$1 v
  v=$(debian_version "$p" "${upstream[$p]}")
  if [ -z "$v" ]; then
    echo "error: $suite has no source of $p at ${upstream[$p]}" >&2
    return 1
  fi
  # Sources fetched again for their licence texts are those already listed.
  [ -n "${only_licenses:-}" ] || echo "$p=$v" >>"$prefix/debian-sources.txt"
  (cd "$work/src" && apt-get "${apt_private[@]}" source --download-only "$p=$v" &&
    dpkg-source -x "${p}_${v#*:}.dsc" "$p")
}

if [ -n "${only_licenses:-}" ]; then
  # From the unpacked sources, fetched and unpacked again when they are gone.
  mkdir -p "$work/logs"
  if ! sources_unpacked; then
    rm -rf "$work/src" && mkdir -p "$work/src"
    fetch_sources
  fi
  step "keep licence texts" keep_licenses
  exit 0
fi
if [ -z "$inside" ]; then
  fetch_sources
  step "keep licence texts" keep_licenses
  if [ "$system" = linux ]; then
    # The build half, again, inside the build system.
    "$root/scripts/build-root.sh" run --bind "$root" --bind "$prefix" --bind "$work" --cd "$work" -- \
      env QUORBEL_IN_BUILD_ROOT=1 QUORBEL_DEPS_STARTED="$started" "$root/scripts/build-deps.sh" linux "$prefix"
    echo "$wanted" >"$stamp"
    echo "$system libraries built into $prefix in $(elapsed "$started") s"
    exit 0
  fi
fi

# --- the builds -------------------------------------------------------------

cmake_common=(
  -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_INSTALL_PREFIX="$prefix"
  # Typed: libjpeg-turbo declares it a PATH, and CMake would make an untyped
  # relative value absolute against the current folder.
  -DCMAKE_INSTALL_LIBDIR:PATH=lib
  -DBUILD_SHARED_LIBS=OFF
  -DZLIB_USE_STATIC_LIBS=ON
)
if [ "$system" = windows ]; then
  cmake_common+=(
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"
    -DQUORBEL_WINDOWS_PREFIX="$prefix"
  )
else
  # Position-independent code, for the PIE that links them; the prefix is
  # searched first, so libpng and FreeType take its zlib.
  cmake_common+=(
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON
    -DCMAKE_PREFIX_PATH="$prefix"
  )
fi
build() { # package cmake-options...
  local p=$1 b=$work/build/$1
  shift
  cmake -S "${srcdir[$p]}" -B "$b" "${cmake_common[@]}" "$@" &&
    cmake --build "$b" -j "$jobs" &&
    cmake --install "$b"
}

if [ "$system" = linux ]; then
  # zlib's own configure, static only (its CMake build always adds the shared
  # library, which a lookup could then take instead).
  build_zlib() (
    cp -a "${srcdir[zlib]}" "$work/build/zlib" &&
      cd "$work/build/zlib" &&
      CFLAGS="-O2 -fPIC" ./configure --static --prefix="$prefix" --libdir="$prefix/lib" &&
      make -j "$jobs" libz.a &&
      make install
  )
  step "build zlib" build_zlib
fi

# libjpeg 6.2 interface, as Debian's libjpeg62-turbo on Linux; SIMD through nasm.
step "build libjpeg-turbo" build libjpeg-turbo \
  -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF \
  -DWITH_SIMD=ON -DREQUIRE_SIMD=ON
step "build libpng1.6" build libpng1.6 \
  -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
# zlib (FT_REQUIRE_ZLIB), nothing else: glyphs come from plain TrueType fonts,
# so no PNG bitmaps, HarfBuzz hinting, Brotli or bzip2.
step "build freetype" build freetype \
  -DFT_REQUIRE_ZLIB=ON -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON \
  -DFT_DISABLE_BROTLI=ON -DFT_DISABLE_BZIP2=ON

if [ "$system" = linux ]; then
  # The library and its X11 part only. The keymap comes compiled from the X
  # server, but the data paths still point where Debian keeps them, should
  # anything ever read them.
  build_xkbcommon() {
    meson setup "$work/build/libxkbcommon" "${srcdir[libxkbcommon]}" \
      --prefix="$prefix" --libdir=lib --buildtype=release \
      --default-library=static -Db_staticpic=true \
      -Denable-x11=true -Denable-wayland=false -Denable-xkbregistry=false \
      -Denable-tools=false -Denable-docs=false \
      -Dxkb-config-root=/usr/share/X11/xkb -Dx-locale-root=/usr/share/X11/locale &&
      ninja -C "$work/build/libxkbcommon" -j "$jobs" &&
      meson install -C "$work/build/libxkbcommon"
  }
  step "build libxkbcommon" build_xkbcommon
fi

# Static SDL (with SDL2main on Windows). The launcher uses video, events and
# the game controllers (joysticks with SDL's mappings; HIDAPI brings its
# drivers for the common pads and the virtual pad that the tests plug in):
# audio (the tune player owns the sound device), force feedback and sensors
# are left out.
sdl_options=(
  -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF
  -DSDL_AUDIO=OFF -DSDL_JOYSTICK=ON -DSDL_HIDAPI=ON -DSDL_VIRTUAL_JOYSTICK=ON -DSDL_HAPTIC=OFF
  -DSDL_SENSOR=OFF -DSDL_POWER=OFF
)
if [ "$system" = linux ]; then
  # The X11 driver, which loads libX11, libXext and the optional extensions'
  # libraries when it starts (SDL_X11_SHARED), so they are not linked in.
  # Wayland and KMS/DRM are left out: the launcher asks for X11 (on Wayland
  # through XWayland).
  sdl_options+=(
    -DSDL_STATIC_PIC=ON
    -DSDL_X11=ON -DSDL_X11_SHARED=ON
    -DSDL_WAYLAND=OFF -DSDL_KMSDRM=OFF -DSDL_RPI=OFF -DSDL_VIVANTE=OFF
  )
fi
step "build libsdl2" build libsdl2 "${sdl_options[@]}"

# Inside the build system the caller, outside it, writes the stamp.
[ -n "$inside" ] && exit 0
echo "$wanted" >"$stamp"
echo "$system libraries built into $prefix in $(elapsed "$started") s"
