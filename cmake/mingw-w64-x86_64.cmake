# CMake toolchain for the Windows build of Quorbel (64-bit, x86_64-w64-mingw32),
# cross-compiled on Debian with mingw-w64 and run under Wine.
#
#   cmake -S . -B build-windows/quorbel \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DQUORBEL_WINDOWS_PREFIX=$PWD/build-windows/deps
#
# QUORBEL_WINDOWS_PREFIX is where `scripts/build-deps.sh windows` installed the
# static SDL2, FreeType, libpng and libjpeg-turbo. find_package() and
# find_library() look only there and in the mingw-w64 system root, never in
# the host's /usr, so a Linux library can never end up in a Windows link.
#
# The compilers are the -posix ones: the win32 thread model has no std::thread
# or std::mutex. Every program is linked with -static, so libgcc, libstdc++,
# libwinpthread and zlib are linked in and the .exe needs only Windows' own DLLs.
#
# CTest runs test programs through Wine (CMAKE_CROSSCOMPILING_EMULATOR, the
# script wine-run.sh): its prefix is build-windows/wine unless WINEPREFIX or
# QUORBEL_WINE_PREFIX says otherwise. Programs that open windows need an X
# server in DISPLAY.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUORBEL_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUORBEL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUORBEL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QUORBEL_MINGW_TRIPLE}-windres)

# The prefix of the cross-built libraries. CMake reads this file again in each
# try_compile project, where the cache is not there: the variable is passed on
# to them by name, and the environment is the fallback for both.
set(QUORBEL_WINDOWS_PREFIX "$ENV{QUORBEL_WINDOWS_PREFIX}" CACHE PATH
    "where scripts/build-deps.sh windows installed the static Windows libraries")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUORBEL_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${QUORBEL_MINGW_TRIPLE})
if(QUORBEL_WINDOWS_PREFIX)
  list(PREPEND CMAKE_FIND_ROOT_PATH "${QUORBEL_WINDOWS_PREFIX}")
endif()
# Programs (generators, wine) come from the host; everything that is linked or
# included comes from the roots above only.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config (FindPkgConfig) reads the Windows .pc files only: the prefix's
# and mingw-w64's own (zlib.pc), with paths as written in them.
set(_quorbel_pc_dirs /usr/${QUORBEL_MINGW_TRIPLE}/lib/pkgconfig)
if(QUORBEL_WINDOWS_PREFIX)
  list(PREPEND _quorbel_pc_dirs "${QUORBEL_WINDOWS_PREFIX}/lib/pkgconfig")
endif()
list(JOIN _quorbel_pc_dirs ":" _quorbel_pc_path)
set(ENV{PKG_CONFIG_LIBDIR} "${_quorbel_pc_path}")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
unset(_quorbel_pc_dirs)
unset(_quorbel_pc_path)

# A static link wherever a static library exists: zlib's import library
# libz.dll.a would otherwise be taken before libz.a.
set(ZLIB_USE_STATIC_LIBS ON)

# libgcc, libstdc++ and libwinpthread go into each program and DLL.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Test programs and try_run() run through Wine, by way of wine-run.sh beside
# this file, which gives Wine a prefix of its own and quiet settings.
# /usr/bin/wine picks the 64-bit loader when the 32-bit one is not installed.
find_program(QUORBEL_WINE NAMES wine wine64 PATHS /usr/lib/wine)
if(QUORBEL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh")
endif()
