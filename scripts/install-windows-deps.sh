#!/usr/bin/env bash
# Installs the Debian packages that the Windows cross build of Quorbel and its
# tests under Wine need, and only those that are missing. Uses sudo when not
# run as root. scripts/build-windows-deps.sh then builds SDL2, FreeType, libpng
# and libjpeg-turbo from Debian's sources with these tools.
set -euo pipefail

packages=(
  # the cross compilers: the -posix thread model, since the win32 one has no
  # std::thread or std::mutex
  gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix
  binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
  # zlib for Windows, static and import library, with its zlib.pc
  libz-mingw-w64-dev
  # building the libraries from their Debian sources: apt-get source unpacks
  # them with dpkg-source; nasm assembles libjpeg-turbo's SIMD code
  cmake make pkg-config dpkg-dev nasm
  # running the .exe files: 64-bit Wine only, on a private X server; xwd reads
  # the screen back
  wine wine64 xvfb x11-apps
  # make dist packs the Windows program into a zip archive
  zip
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "installing: ${missing[*]}"
# Another install may hold dpkg's lock for a while: wait for it rather than fail.
$sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
  --no-install-recommends "${missing[@]}"
