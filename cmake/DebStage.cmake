# SPDX-License-Identifier: MIT
# Run by cpack on the staged tree before a package is built (its checksums
# are taken after). For the Debian package: the manual pages gzipped, the
# copyright file and the gzipped changelog in /usr/share/doc/<package>/ in
# place of the LICENSE that `cmake --install` puts there.
#
# Uses CPACK_PIX_GZIP, CPACK_PIX_DEBIAN_DIR (holding the copyright and
# changelog files) and CPACK_PIX_DOC_DIR (the doc folder below the prefix).
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
if(NOT CPACK_PIX_GZIP)
  message(FATAL_ERROR "the Debian package needs gzip, which was not found")
endif()

set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT IS_DIRECTORY "${root}")
  message(FATAL_ERROR "no staged tree at ${root}")
endif()

# gzip -n keeps the name and time out of the file, so equal pages give
# equal bytes.
function(pix_gzip file)
  execute_process(COMMAND "${CPACK_PIX_GZIP}" -9nf "${file}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${file} failed")
  endif()
endfunction()

file(GLOB_RECURSE pages "${root}/*.1")
list(FILTER pages INCLUDE REGEX "/man/man1/[^/]+[.]1$")
foreach(page IN LISTS pages)
  pix_gzip("${page}")
endforeach()

set(doc "${root}/${CPACK_PIX_DOC_DIR}")
file(REMOVE "${doc}/LICENSE")
file(COPY "${CPACK_PIX_DEBIAN_DIR}/copyright" "${CPACK_PIX_DEBIAN_DIR}/changelog"
     DESTINATION "${doc}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
pix_gzip("${doc}/changelog")
