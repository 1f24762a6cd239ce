#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows build's zip, made by cpack into a folder of its own: named
# pixtools-VERSION-win64.zip, one folder of that name holding exactly the
# tools' .exe files, README.md, LICENSE, CHANGELOG.md and man/TOOL.txt; the
# programs stripped, needing no DLL but Windows' own, and each printing its
# --version line under wine; the pages plain text (no escapes, no
# overstrikes) with the tool's name and version.
#
#   zip_test.sh CPACK BUILD_DIR VERSION OBJDUMP TOOL...
#
# wine is $WINE, else wine on PATH; WINEPREFIX is honoured.
set -u
cpack=${1:?cpack}
build=${2:?build dir}
version=${3:?version}
objdump=${4:?objdump of the target}
shift 4
[ $# -ge 1 ] || { echo "FAIL: no tool is built"; exit 1; }
tools=("$@")
wine=${WINE:-wine}
export WINEDEBUG=-all

failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/pixzip.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
if ! "$cpack" -G ZIP --config "$build/CPackConfig.cmake" -B "$work/out" \
  >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "FAIL: cpack -G ZIP"
  exit 1
fi
name=pixtools-$version-win64
zip=$work/out/$name.zip
[ -f "$zip" ] || { echo "FAIL: cpack made no $name.zip:" "$work"/out/*; exit 1; }
echo "package: ${zip##*/}"

# The listing, folders left out.
cmake -E tar tf "$zip" | grep -v '/$' | sort >"$work/listing"
{
  for t in "${tools[@]}"; do
    echo "$name/$t.exe"
    echo "$name/man/$t.txt"
  done
  printf '%s\n' "$name/README.md" "$name/LICENSE" "$name/CHANGELOG.md"
} | sort >"$work/expected"
if ! diff "$work/expected" "$work/listing"; then
  fail "the zip does not hold exactly the files above (< expected, > held)"
fi

mkdir "$work/x"
(cd "$work/x" && cmake -E tar xf "$zip") || { echo "FAIL: cannot unpack $zip"; exit 1; }
top=$work/x/$name
for t in "${tools[@]}"; do
  exe=$top/$t.exe
  [ -f "$exe" ] || continue
  if "$objdump" -h "$exe" | grep -q '\.debug_'; then
    fail "$t.exe is not stripped"
  fi
  # Windows' own DLLs only: the C++ runtime, libgcc and winpthread are
  # linked in.
  dlls=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' |
    tr 'A-Z' 'a-z' | sort -u | tr '\n' ' ')
  for dll in $dlls; do
    case $dll in
      kernel32.dll | msvcrt.dll | bcrypt.dll | shell32.dll | api-ms-win-*) ;;
      *) fail "$t.exe needs $dll (it needs: $dlls)" ;;
    esac
  done
  line=$(cd "$work" && "$wine" "$exe" --version 2>/dev/null)
  if [ "$line" = "$t $version" ]; then
    echo "ok: $t.exe --version: $line"
  else
    fail "$t.exe --version printed '$line', not '$t $version'"
  fi
  page=$top/man/$t.txt
  [ -f "$page" ] || continue
  if LC_ALL=C grep -q "$(printf '[\033\010]')" "$page"; then
    fail "man/$t.txt holds escapes or backspaces"
  fi
  grep -q "^NAME" "$page" && grep -q "^       $t - " "$page" ||
    fail "man/$t.txt has no NAME section for $t"
  grep -q "pixtools $version" "$page" || fail "man/$t.txt does not give pixtools $version"
done
for f in README.md LICENSE CHANGELOG.md; do
  cmp -s "$top/$f" "$(dirname "$0")/../../$f" || fail "$f in the zip is not the source's"
done

[ $failed = 0 ] && echo "ok: $name.zip holds the ${#tools[@]} tools, their pages and the texts"
exit $failed
