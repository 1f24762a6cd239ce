# SPDX-License-Identifier: MIT
# Cross-builds the tools for Windows x86-64 on Debian with MinGW-w64 (the
# POSIX-threads flavour, packages g++-mingw-w64-x86-64-posix and, to run the
# tests, wine):
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake
#   cmake --build build-win
#
# makes build-win/bin/pixpeek.exe and the others, each one file that needs
# no DLL beyond Windows' own: the C++ runtime, libgcc and winpthread are
# linked in. The toolkit's layer is then PIX_PLATFORM=windows. Programs of
# the build (the tests) run under wine, in a Wine prefix of the build
# folder's own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(pix_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${pix_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${pix_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${pix_mingw}-windres)
set(CMAKE_AR ${pix_mingw}-gcc-ar-posix CACHE FILEPATH "archiver")
set(CMAKE_RANLIB ${pix_mingw}-gcc-ranlib-posix CACHE FILEPATH "ranlib")
# The binutils of the target, also for cpack's stripping.
set(CMAKE_STRIP ${pix_mingw}-strip CACHE FILEPATH "strip")
set(CMAKE_OBJDUMP ${pix_mingw}-objdump CACHE FILEPATH "objdump")

set(CMAKE_FIND_ROOT_PATH /usr/${pix_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything linked in: no libstdc++-6.dll, libgcc_s_seh-1.dll or
# libwinpthread-1.dll to ship.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# ctest runs the build's Windows programs under wine, with a Wine prefix in
# the build folder (made at the first run) and without Wine's debug output.
find_program(PIX_WINE NAMES wine wine64)
set(PIX_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
if(PIX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      env WINEPREFIX=${PIX_WINEPREFIX} WINEDEBUG=-all ${PIX_WINE})
endif()
