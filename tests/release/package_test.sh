#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian package of a build tree, made by cpack into a folder of its own.
#
#   package_test.sh contents CPACK BUILD_DIR VERSION CHANGELOG_MD TOOL...
#     control fields; the tools stripped; their manual pages gzipped; a
#     completion file per tool; the machine-readable copyright file with the
#     MIT (Expat) text; changelog.gz with an entry for VERSION and every item
#     of its CHANGELOG_MD section, dated with the right weekday
#   package_test.sh lintian CPACK BUILD_DIR
#     lintian reports no error (status 77, a skip, where lintian is not
#     installed)
set -u
mode=${1:?mode}
cpack=${2:?cpack}
build=${3:?build dir}
shift 3

failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

if [ "$mode" = lintian ] && ! command -v lintian >/dev/null 2>&1; then
  echo "SKIPPED: lintian is not installed, so the Debian package was not checked"
  echo "(Debian: apt-get install lintian; .ci/run installs it)"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/pixpackage.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" \
  >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "FAIL: cpack -G DEB"
  exit 1
fi
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || {
  echo "FAIL: cpack made no single .deb: ${debs[*]}"
  exit 1
}
deb=${debs[0]}
echo "package: ${deb##*/}"

if [ "$mode" = lintian ]; then
  lintian --version
  # Every tag down to the informational ones is shown; errors fail.
  lintian -I --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>"$work/lintian.err"
  status=$?
  cat "$work/lintian.txt"
  grep -v 'root privileges' "$work/lintian.err"
  [ "$status" -le 1 ] || fail "lintian could not check the package (status $status)"
  errors=$(grep -c '^E: ' "$work/lintian.txt")
  [ "$errors" -eq 0 ] || fail "lintian reports $errors error(s)"
  [ "$failed" -eq 0 ] && echo "ok: lintian reports no error ($(grep -c '^W: ' "$work/lintian.txt") warning(s))"
  exit "$failed"
fi
[ "$mode" = contents ] || { echo "FAIL: unknown mode '$mode'"; exit 1; }

version=${1:?version}
changelog_md=${2:?CHANGELOG.md}
shift 2
[ $# -ge 1 ] || { echo "FAIL: no tool is built"; exit 1; }

mkdir "$work/deb" "$work/control" "$work/root"
(cd "$work/deb" && cmake -E tar xf "$deb") || { echo "FAIL: $deb is no ar archive"; exit 1; }
(cd "$work/control" && cmake -E tar xf "$work"/deb/control.tar.*) &&
  (cd "$work/root" && cmake -E tar xf "$work"/deb/data.tar.*) ||
  { echo "FAIL: cannot unpack the package's archives"; exit 1; }
[ "$(cat "$work/deb/debian-binary")" = "2.0" ] || fail "debian-binary is not 2.0"

control=$work/control/control
field() { sed -n "s/^$1: //p" "$control"; }
[ "$(field Package)" = pixtools ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), not $version"
[ "$(field Section)" = graphics ] || fail "Section: $(field Section)"
[ "$(field Priority)" = optional ] || fail "Priority: $(field Priority)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
summary=$(field Description)
[ -n "$summary" ] || fail "no Description"
for tool in "$@"; do
  grep -q "^ .*$tool" "$control" || fail "the long description does not name $tool"
done

root=$work/root
expected=$(printf '%s\n' "$@" | sort)
[ "$(ls "$root/usr/bin" | sort)" = "$expected" ] ||
  fail "usr/bin holds $(ls "$root/usr/bin" | tr '\n' ' '), expected $*"
command -v readelf >/dev/null 2>&1 || fail "readelf (binutils) is needed to check the binaries"
for tool in "$@"; do
  exe=$root/usr/bin/$tool
  [ -x "$exe" ] || continue
  if readelf -S "$exe" | grep -q -e '\.symtab' -e '\.debug_'; then
    fail "usr/bin/$tool is not stripped"
  fi
  page=$root/usr/share/man/man1/$tool.1.gz
  if ! gzip -t "$page" 2>/dev/null; then
    fail "usr/share/man/man1/$tool.1.gz is missing or not gzipped"
  elif ! gzip -dc "$page" | grep -q "^\.TH .*\"pixtools $version\""; then
    fail "usr/share/man/man1/$tool.1.gz is not the page of version $version"
  fi
  [ -f "$root/usr/share/bash-completion/completions/$tool" ] ||
    fail "no usr/share/bash-completion/completions/$tool"
done
[ -z "$(ls "$root/usr/share/man/man1" | grep -v '\.1\.gz$')" ] ||
  fail "usr/share/man/man1 holds pages that are not gzipped"

doc=$root/usr/share/doc/pixtools
[ "$(ls "$doc" 2>/dev/null | tr '\n' ' ')" = "changelog.gz copyright " ] ||
  fail "usr/share/doc/pixtools holds '$(ls "$doc" 2>/dev/null | tr '\n' ' ')', not changelog.gz and copyright"
copyright=$doc/copyright
if [ -f "$copyright" ]; then
  head -n 1 "$copyright" |
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "copyright does not begin with the machine-readable Format line"
  grep -qx 'Files: \*' "$copyright" || fail "copyright has no 'Files: *' paragraph"
  grep -q '^Copyright: [0-9]* the pixtools authors$' "$copyright" ||
    fail "copyright does not name the pixtools authors"
  [ "$(grep -c '^License: Expat$' "$copyright")" -eq 2 ] ||
    fail "copyright lacks the Expat (MIT) license reference and text"
  grep -q '^ Permission is hereby granted, free of charge' "$copyright" ||
    fail "copyright does not hold the license text"
fi

changes=$doc/changelog.gz
if ! gzip -t "$changes" 2>/dev/null; then
  fail "changelog.gz is missing or not gzipped"
else
  gzip -dc "$changes" >"$work/changelog"
  head -n 1 "$work/changelog" |
    grep -qx "pixtools ($version) [a-z-]*; urgency=[a-z]*" ||
    fail "changelog's first line is '$(head -n 1 "$work/changelog")', not an entry of $version"
  trailer=$(grep -m 1 '^ -- ' "$work/changelog")
  date=${trailer#*>  }
  if ! [[ $trailer =~ ^\ --\ .+\ \<.+@.+\>\ \ [A-Z][a-z][a-z],\ [0-9]{2}\ [A-Z][a-z][a-z]\ [0-9]{4}\ [0-9]{2}:[0-9]{2}:[0-9]{2}\ [+-][0-9]{4}$ ]]; then
    fail "changelog's first trailer line is malformed: '$trailer'"
  elif [ "$(LC_ALL=C date -u -R -d "$date" 2>/dev/null)" != "$date" ]; then
    fail "changelog's date '$date' is not a real date with its weekday"
  fi
  # As many items as the CHANGELOG.md section of the version has.
  md_items=$(awk -v v="$version" '/^## / { in_sec = index($0, "## " v " (") == 1; next }
                                  in_sec && /^- / { n++ } END { print n + 0 }' "$changelog_md")
  deb_items=$(awk '/^ -- / { exit } /^  \* / { n++ } END { print n + 0 }' "$work/changelog")
  [ "$md_items" -gt 0 ] || fail "CHANGELOG.md has no items under '## $version (date)'"
  [ "$deb_items" -eq "$md_items" ] ||
    fail "changelog.gz has $deb_items items for $version, CHANGELOG.md $md_items"
  awk '/^  / && length > 80 { exit 1 }' "$work/changelog" ||
    fail "changelog has item lines over 80 characters"
fi

[ "$failed" -eq 0 ] && echo "ok: ${deb##*/} holds the tools, pages, completions, copyright and changelog"
exit "$failed"
