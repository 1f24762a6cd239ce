# SPDX-License-Identifier: MIT
# Debian package of what `cmake --install` puts in place: the tools in
# /usr/bin, their manual pages (gzipped) in /usr/share/man/man1, their bash
# completion in /usr/share/bash-completion/completions, and the copyright
# file and changelog in /usr/share/doc/pixtools.
#
#   cmake --build build && (cd build && cpack -G DEB)
#
# writes build/pixtools_<version>_<arch>.deb. The version has no Debian
# revision, so the package is a native one: its changelog is changelog.gz.
#
# The Windows build makes a zip instead, of one folder pixtools-<version>-win64
# with the .exe files, README.md, LICENSE, CHANGELOG.md and the manual pages
# as text (man/<tool>.txt):
#
#   cmake --build build-win && (cd build-win && cpack -G ZIP)
include(GNUInstallDirs)

set(PIX_PACKAGE_MAINTAINER "pixtools maintainers <maintainers@example.org>"
    CACHE STRING "Maintainer field of the Debian package")

if(WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
                ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION .)
else()
  include(${CMAKE_CURRENT_LIST_DIR}/DebianFiles.cmake)

  # The license goes with every install; the Debian package holds it in its
  # copyright file instead (cmake/DebStage.cmake).
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

  set(PIX_DEBIAN_DIR ${PROJECT_BINARY_DIR}/debian)
  pix_debian_copyright(${PROJECT_SOURCE_DIR}/LICENSE ${PIX_DEBIAN_DIR}/copyright)
  pix_debian_changelog(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_NAME}
                       "${PIX_PACKAGE_MAINTAINER}" ${PIX_DEBIAN_DIR}/changelog
                       pix_changelog_version)
  if(NOT pix_changelog_version STREQUAL PROJECT_VERSION)
    message(WARNING "CHANGELOG.md has no dated section for ${PROJECT_VERSION} "
                    "(its newest is '${pix_changelog_version}'): the Debian "
                    "package's changelog does not match its version")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
endif()

set(CPACK_PACKAGE_NAME pixtools)
set(CPACK_PACKAGE_VENDOR "the pixtools authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${PIX_PACKAGE_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RPM_PACKAGE_LICENSE MIT)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "inspect, crop, join and slim BMP images")
# Lines of the long description, as the package shows them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Four small command-line tools for BMP images with 1, 4, 8, 16, 24 or 32"
  "bits per pixel, run-length encoded and OS/2 ones too: pixpeek prints the"
  "headers and the palette, pixtrim cuts out a rectangle, pixweld joins two"
  "images side by side or one above the other, and pixslim rewrites an image"
  "with only the colors it uses."
  "They work row by row in constant memory and never overwrite a file."
  "Released under the MIT license.")
set(CPACK_STRIP_FILES TRUE)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-win64)
else()
  set(CPACK_GENERATOR DEB)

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

  # The Debian files and gzipped pages are put into the staged tree before the
  # package's checksums are taken.
  find_program(PIX_GZIP gzip)
  set(CPACK_PIX_GZIP "${PIX_GZIP}")
  set(CPACK_PIX_DEBIAN_DIR ${PIX_DEBIAN_DIR})
  set(CPACK_PIX_DOC_DIR ${CMAKE_INSTALL_DOCDIR})
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebStage.cmake)
endif()

# A source archive without build trees and results.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/[.]git/" "/build[^/]*/" "/out/" "/bench/work/"
    "/fuzz/work/")

include(CPack)
