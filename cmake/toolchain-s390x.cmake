# SPDX-License-Identifier: MIT
# Cross build for 64-bit s390x Linux, a big-endian machine, with Debian's
# cross compiler (apt-get install g++-s390x-linux-gnu qemu-user):
#
#   cmake -S . -B build-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-s390x.cmake
#
# Every program is linked fully static, so that qemu-user runs it without
# an s390x system root, and the tests of the build run under the emulator
# found here (qemu-s390x or qemu-s390x-static).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)

set(CMAKE_C_COMPILER s390x-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)

# Libraries and headers from the cross compiler's own tree only; programs
# (the emulator, groff, sh) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/s390x-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

find_program(PIX_S390X_EMULATOR NAMES qemu-s390x qemu-s390x-static
             DOC "qemu-user for s390x, which runs the build's tests")
if(PIX_S390X_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PIX_S390X_EMULATOR})
endif()
