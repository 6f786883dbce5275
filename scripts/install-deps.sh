#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Quorbel need,
# and only those that are missing. Uses sudo when not run as root.
set -euo pipefail

packages=(
  # build
  cmake g++ make pkg-config
  libsdl2-dev libpng-dev libjpeg-dev zlib1g-dev libfreetype-dev
  libxkbcommon-dev libxkbcommon-x11-dev libx11-dev xkb-data
  # tests
  googletest libgtest-dev libgmock-dev
  xvfb xdotool x11-apps x11-utils x11-xkb-utils x11-xserver-utils openbox
  # asset tools
  python3 python3-fonttools python3-pil
  # cjpeg and djpeg: the JPEG test fixtures and their reference decodes
  libjpeg-turbo-progs
  # the Windows stand-in (a mingw-w64 program) that the end-to-end tests run
  # through Wine, as a Linux user runs the Windows vsid.exe and x64.exe
  g++-mingw-w64-x86-64-posix wine wine64
  # the demo game's 6502 code (tools/demo/): cc65's assembler and linker;
  # numpy: the demo tune's test listens to it through FFTs
  cc65 python3-numpy
  # the menu entry of the Linux archive: checked by desktop-file-validate,
  # started the way a desktop starts it by gio launch
  desktop-file-utils libglib2.0-bin
  # the helper program SDL's message box falls back to, as on many desktops:
  # the start-up error must reach stderr whatever it reports
  zenity
)

if [ "${1:-}" = "--windows" ]; then
  packages+=(
    # the cross compilers: the -posix thread model, since the win32 one has
    # no std::thread or std::mutex
    gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
    # zlib for Windows, static and import library, with its zlib.pc
    libz-mingw-w64-dev
    # scripts/build-deps.sh windows: apt-get source unpacks Debian's sources
    # with dpkg-source; nasm assembles libjpeg-turbo's SIMD code
    dpkg-dev nasm
    # make dist packs the Windows program into a zip archive
    zip
  )
fi
if [ "${1:-}" = "--static" ]; then
  packages+=(
    # scripts/build-deps.sh linux: dpkg-source unpacks Debian's sources here;
    # they are built in a Debian 11 system with its own tools
    # (scripts/build-root.sh), which mmdebstrap makes, as it makes the archive
    # test's minimal systems (tests/dist/debian-root.sh)
    dpkg-dev mmdebstrap
  )
fi
if [ "${1:-}" = "--bench" ]; then
  # libxdamage-dev: bench/xwatch.c sees the window's pixels change through DAMAGE
  packages+=(libbenchmark-dev libxdamage-dev)
fi
if [ "${1:-}" = "--fuzz" ]; then
  packages+=(clang-14 libclang-rt-14-dev)
fi
if [ "${1:-}" = "--valgrind" ]; then
  packages+=(valgrind)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# The real tune player and emulator that the end-to-end tests run: Debian's
# vice, from the contrib section through a source list of that script's own,
# after the packages above (whose package lists it starts from).
vice=$(dirname "${BASH_SOURCE[0]}")/install-vice.sh
[ ${#missing[@]} -eq 0 ] && exec "$vice"

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "installing: ${missing[*]}"
# Another install may hold dpkg's lock for a while: wait for it rather than fail.
$sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
  --no-install-recommends "${missing[@]}"
"$vice"
