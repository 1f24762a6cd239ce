# SPDX-License-Identifier: MIT
# GoogleTest for the test suite: the build machine's installed one
# (libgtest-dev), or, in a cross build, one built from Debian's sources
# (googletest, in /usr/src/googletest) with the cross compiler. Either way
# the suite links GTest::gtest and GTest::gtest_main.
if(NOT CMAKE_CROSSCOMPILING)
  find_package(GTest REQUIRED)
  return()
endif()

if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  message(FATAL_ERROR "The tests of a cross build run under an emulator: "
                      "set CMAKE_CROSSCOMPILING_EMULATOR (the toolchain files "
                      "in cmake/ find qemu-user's).")
endif()
set(PIX_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH
    "GoogleTest's sources, built with the cross compiler")
if(NOT EXISTS ${PIX_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${PIX_GOOGLETEST_SOURCE} "
                      "(Debian: apt-get install googletest)")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${PIX_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest
                 EXCLUDE_FROM_ALL SYSTEM)
# Its code is not the project's: it is built without the project's warnings.
foreach(target gtest gtest_main)
  get_target_property(options ${target} COMPILE_OPTIONS)
  if(options)
    list(FILTER options EXCLUDE REGEX "^-W")
    set_target_properties(${target} PROPERTIES COMPILE_OPTIONS "${options}")
  endif()
  if(NOT TARGET GTest::${target})
    add_library(GTest::${target} ALIAS ${target})
  endif()
endforeach()
