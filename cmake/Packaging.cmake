# Debian package of what `cmake --install` puts in place: the tools in
# /usr/bin and their manual pages in /usr/share/man/man1.
#
#   cmake --build build && (cd build && cpack -G DEB)
#
# writes build/pixtools_<version>_<arch>.deb.
set(PIX_PACKAGE_MAINTAINER "pixtools maintainers <maintainers@example.org>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_PACKAGE_NAME pixtools)
set(CPACK_PACKAGE_VENDOR "pixtools")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${PIX_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Lines of the long description, as the package shows them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Four small command-line tools for uncompressed BMP images with 1, 4, 8"
  "or 24 bits per pixel: pixpeek prints the headers and the palette, pixtrim"
  "cuts out a rectangle, pixweld joins two images side by side or one above"
  "the other, and pixslim rewrites an image with only the colors it uses."
  "They work row by row in constant memory and never overwrite a file.")
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES TRUE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PIX_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The run-time libraries come from the binaries themselves where
# dpkg-shlibdeps is there to find them; otherwise what a C++ program of the
# GNU toolchain needs.
find_program(PIX_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(PIX_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()

# Debian ships manual pages compressed: the package gets them gzipped, while
# `cmake --install` keeps them plain. The script runs on the staged tree,
# before the package's checksums are taken.
find_program(PIX_GZIP gzip)
if(PIX_GZIP)
  set(PIX_GZIP_PAGES_SCRIPT ${PROJECT_BINARY_DIR}/GzipManPages.cmake)
  file(WRITE ${PIX_GZIP_PAGES_SCRIPT} "\
if(CPACK_GENERATOR STREQUAL \"DEB\")
  file(GLOB_RECURSE pages \"\${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.1\")
  list(FILTER pages INCLUDE REGEX \"/man/man1/[^/]+[.]1$\")
  foreach(page IN LISTS pages)
    execute_process(COMMAND \"${PIX_GZIP}\" -9nf \"\${page}\"
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR \"gzip \${page} failed\")
    endif()
  endforeach()
endif()
")
  set(CPACK_PRE_BUILD_SCRIPTS ${PIX_GZIP_PAGES_SCRIPT})
endif()

# A source archive without build trees and results.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/[.]git/" "/build[^/]*/" "/out/" "/bench/work/"
    "/fuzz/work/")

include(CPack)
