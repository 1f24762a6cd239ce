#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs a build tree into a fresh temporary prefix, then runs each
# installed tool with --version and checks that its manual page landed.
#
#   check_install.sh CMAKE BUILD_DIR config=CONFIG VERSION MANDIR TOOL...
#
# TOOL... are the tools built in that tree; bin/ must hold exactly these,
# and MANDIR/man1 (relative to the prefix) exactly their pages.
set -u

fail() {
  echo "FAIL: $*"
  exit 1
}

[ $# -ge 5 ] || fail "usage: $0 CMAKE BUILD_DIR config=CONFIG VERSION MANDIR TOOL..."
cmake=$1
build=$2
config=${3#config=}
version=$4
mandir=$5
shift 5
[ $# -ge 1 ] || fail "no tool is built"

work=$(mktemp -d "${TMPDIR:-/tmp}/pixinstall.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

# A DESTDIR from the caller's environment would move the files elsewhere.
if ! (
  unset DESTDIR
  if [ -n "$config" ]; then
    exec "$cmake" --install "$build" --prefix "$prefix" --config "$config"
  else
    exec "$cmake" --install "$build" --prefix "$prefix"
  fi
) >"$work/install.log" 2>&1; then
  cat "$work/install.log"
  fail "cmake --install $build --prefix $prefix"
fi

# From a directory of its own, so nothing is found by a relative path.
mkdir "$work/run" && cd "$work/run" || exit 1
for tool in "$@"; do
  exe=$prefix/bin/$tool
  [ -x "$exe" ] || fail "$tool is not installed in $prefix/bin"
  out=$("$exe" --version 2>"$work/err")
  status=$?
  [ "$status" -eq 0 ] || fail "$tool --version: status $status"
  [ "$out" = "$tool $version" ] ||
    fail "$tool --version printed '$out', not '$tool $version'"
  page=$prefix/$mandir/man1/$tool.1
  [ -f "$page" ] || fail "no manual page $mandir/man1/$tool.1"
  grep -q "^\.TH .*\"pixtools $version\"" "$page" ||
    fail "$mandir/man1/$tool.1 is not the page of version $version"
  echo "ok: $tool --version = '$out', $mandir/man1/$tool.1"
done

# Nothing else is installed: no test programs, no pages of missing tools.
expected=$(for tool in "$@"; do echo "$tool"; done | sort)
[ "$(ls "$prefix/bin" | sort)" = "$expected" ] ||
  fail "bin/ holds $(ls "$prefix/bin" | tr '\n' ' '), expected $*"
[ "$(ls "$prefix/$mandir/man1" | sed 's/\.1$//' | sort)" = "$expected" ] ||
  fail "$mandir/man1 holds $(ls "$prefix/$mandir/man1" | tr '\n' ' ')"
echo "ok: $(echo "$expected" | wc -l | tr -d ' ') tool(s) installed in a fresh prefix"
