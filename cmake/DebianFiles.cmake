# SPDX-License-Identifier: MIT
# The two files every Debian package carries in /usr/share/doc/<package>/,
# written at configure time from the project's own LICENSE and CHANGELOG.md:
#
#   pix_debian_copyright(LICENSE OUT)
#     OUT in the machine-readable copyright format: the copyright line and
#     the license text of LICENSE (its first line is the license's name, its
#     "Copyright (c) YEAR HOLDER" line gives the holder).
#   pix_debian_changelog(CHANGELOG_MD PACKAGE MAINTAINER OUT TOP_VERSION)
#     OUT as a Debian changelog: an entry per "## VERSION (YYYY-MM-DD)"
#     section of CHANGELOG_MD (the "Unreleased" section has no version, so
#     it stays out), its "- " items as "  * " items. TOP_VERSION receives the
#     version of the newest entry ("" when there is none).

# Debian's continuation form of a text: each line one space in, an empty line
# as " .".
function(_pix_debian_indent text out)
  string(REGEX REPLACE "\n+$" "" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(result "")
  foreach(line IN LISTS lines)
    if(line STREQUAL "")
      string(APPEND result " .\n")
    else()
      string(APPEND result " ${line}\n")
    endif()
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

function(pix_debian_copyright license out)
  file(READ ${license} text)
  if(NOT text MATCHES "Copyright \\(c\\) ([0-9]+) ([^\n]+)\n")
    message(FATAL_ERROR "${license} has no \"Copyright (c) YEAR HOLDER\" line")
  endif()
  set(year ${CMAKE_MATCH_1})
  set(holder ${CMAKE_MATCH_2})
  # The permission text: what follows the copyright line.
  string(REGEX REPLACE "^.*Copyright \\(c\\) [^\n]*\n\n" "" body "${text}")
  _pix_debian_indent("${body}" body)
  file(WRITE ${out}
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "Upstream-Name: ${PROJECT_NAME}\n"
    "\n"
    "Files: *\n"
    "Copyright: ${year} ${holder}\n"
    "License: Expat\n"
    "Comment: the MIT license (SPDX identifier MIT), Expat by its Debian name\n"
    "\n"
    "License: Expat\n"
    "${body}")
endfunction()

# The day of the week of a date, as "Mon" to "Sun".
function(_pix_weekday year month day out)
  # Sakamoto's method: the month offsets count from March, so January and
  # February belong to the year before.
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR m "${month} - 1")
  list(GET offsets ${m} offset)
  if(month LESS 3)
    math(EXPR year "${year} - 1")
  endif()
  math(EXPR w "(${year} + ${year} / 4 - ${year} / 100 + ${year} / 400 + ${offset} + ${day}) % 7")
  set(names Sun Mon Tue Wed Thu Fri Sat)
  list(GET names ${w} name)
  set(${out} ${name} PARENT_SCOPE)
endfunction()

function(pix_debian_changelog changelog_md package maintainer out top_version_var)
  file(STRINGS ${changelog_md} lines ENCODING UTF-8)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  set(result "")
  set(version "")
  set(top_version "")
  set(trailer "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^## ")
      # The previous entry ends where the next section begins.
      if(NOT version STREQUAL "")
        string(APPEND result "\n${trailer}\n")
        set(version "")
      endif()
      if(line MATCHES "^## ([0-9][0-9.]*) \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\)$")
        set(version ${CMAKE_MATCH_1})
        set(year ${CMAKE_MATCH_2})
        math(EXPR month "${CMAKE_MATCH_3}")  # no leading zero
        math(EXPR day "${CMAKE_MATCH_4}")
        if(top_version STREQUAL "")
          set(top_version ${version})
        endif()
        _pix_weekday(${year} ${month} ${day} weekday)
        math(EXPR m "${month} - 1")
        list(GET months ${m} month_name)
        if(result STREQUAL "")
          set(gap "")
        else()
          set(gap "\n")
        endif()
        string(APPEND result "${gap}${package} (${version}) unstable; urgency=medium\n\n")
        set(trailer " -- ${maintainer}  ${weekday}, ${CMAKE_MATCH_4} ${month_name} ${year} 12:00:00 +0000")
      endif()
    elseif(NOT version STREQUAL "")
      # Markdown that reads the same as plain text once its marks are gone.
      string(REPLACE "`" "" line "${line}")
      string(REPLACE "**" "" line "${line}")
      if(line MATCHES "^- (.*)$")
        string(APPEND result "  * ${CMAKE_MATCH_1}\n")
      elseif(line MATCHES "^  +([^ ].*)$")
        string(APPEND result "    ${CMAKE_MATCH_1}\n")
      endif()
    endif()
  endforeach()
  if(NOT version STREQUAL "")
    string(APPEND result "\n${trailer}\n")
  endif()
  file(WRITE ${out} "${result}")
  set(${top_version_var} "${top_version}" PARENT_SCOPE)
endfunction()
