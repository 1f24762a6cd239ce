#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks of a generated manual page, run by ctest.
#
#   check_page.sh render PAGE      sections and statuses present, no
#                                  placeholder left, and groff renders the
#                                  page without a warning (status 77, a
#                                  skip, when groff is not installed)
#   check_page.sh usage PAGE TOOL [RUNNER...]
#                                  the lines that TOOL prints for --help
#                                  stand, in order, in the page's SYNOPSIS;
#                                  its --version line and banner are the
#                                  page's (TOOL runs through RUNNER..., such
#                                  as wine, where given)
set -u

fail() {
  echo "FAIL ($page): $*"
  exit 1
}

# Roff source to plain text: font changes and escapes as a reader sees
# them, runs of white space (tabs included) as one space.
plain() {
  sed -e 's/\\f[BIRP]//g' -e 's/\\f([A-Z][A-Z]//g' -e 's/\\f\[[^]]*\]//g' \
    -e 's/\\-/-/g' -e 's/\\(dq/"/g' -e 's/\\(aq/'"'"'/g' -e 's/\\&//g' \
    -e 's/\\c//g' -e 's/\\ / /g' -e 's/\\e/\\/g' |
    sed -e 's/[[:space:]][[:space:]]*/ /g' -e 's/^ //' -e 's/ $//'
}

# The text lines (no requests) of section $1 of the page.
section() {
  awk -v want="$1" '
    /^\.SH / { sub(/^\.SH +/, ""); gsub(/"/, ""); in_sec = ($0 == want); next }
    in_sec && !/^[.'"'"']/ { print }' "$page"
}

check_render() {
  for name in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" DIAGNOSTICS \
    EXAMPLES NOTES "SEE ALSO"; do
    grep -q "^\.SH \"*$name\"*\$" "$page" || fail "no section $name"
  done
  if grep -n '@[A-Za-z_]*@' "$page"; then
    fail "a configure placeholder is left"
  fi
  # Every status of the shared table has its own entry; 6 to 9 may share one.
  statuses=$(awk '/^\.SH / { in_sec = ($0 ~ /EXIT STATUS/); next }
                  in_sec && /^\.B [0-9]/ { print $2 }' "$page")
  for s in 0 1 2 3 4 5 10 11 12 13 14 15 16 17 255; do
    echo "$statuses" | grep -qx "$s" || fail "EXIT STATUS has no entry $s"
  done
  if ! echo "$statuses" | grep -qx '6\\(en9'; then
    for s in 6 7 8 9; do
      echo "$statuses" | grep -qx "$s" || fail "EXIT STATUS has no entry $s"
    done
  fi

  if ! command -v groff >/dev/null 2>&1; then
    echo "SKIPPED: groff is not installed, so $page was not rendered"
    echo "(Debian: apt-get install groff-base)"
    exit 77
  fi
  # The default device, as `groff -ww -z -man` uses it, and the terminal
  # device that man(1) uses.
  for device in "" -Tutf8; do
    warnings=$(groff -ww -z -man $device "$page" 2>&1)
    status=$?
    if [ "$status" -ne 0 ] || [ -n "$warnings" ]; then
      echo "$warnings"
      fail "groff -ww -z -man $device: status $status"
    fi
  done
  echo "ok: $page renders without warnings"
}

check_usage() {
  tool=$1
  shift
  name=$(basename "$page" .1)
  work=$(mktemp -d "${TMPDIR:-/tmp}/pixpage.XXXXXX") || exit 1
  trap 'rm -rf "$work"' EXIT

  "$@" "$tool" --help >"$work/help" 2>/dev/null || fail "$tool --help failed"
  [ -s "$work/help" ] || fail "$tool --help printed nothing"
  plain <"$work/help" >"$work/help.txt"
  section SYNOPSIS | plain >"$work/synopsis.txt"
  if ! awk 'NR == FNR { h[++n] = $0; next } { p[++m] = $0 }
            END {
              for (i = 1; i + n - 1 <= m; i++) {
                for (j = 1; j <= n && p[i + j - 1] == h[j]; j++) {}
                if (j > n) exit 0
              }
              exit 1
            }' "$work/help.txt" "$work/synopsis.txt"; then
    echo "--- $tool --help (white space folded):"
    cat "$work/help.txt"
    echo "--- SYNOPSIS of the page (white space folded):"
    cat "$work/synopsis.txt"
    fail "the usage text of --help is not in the SYNOPSIS"
  fi

  version_line=$("$@" "$tool" --version 2>"$work/banner") ||
    fail "$tool --version failed"
  case $version_line in
    "$name "[0-9]*) ;;
    *) fail "--version printed '$version_line', not '$name <version>'" ;;
  esac
  version=${version_line#"$name "}
  grep -q "^\.TH .*\"pixtools $version\"" "$page" ||
    fail "the title line does not give pixtools $version"
  plain <"$page" >"$work/page.txt"
  grep -qF -- "$version_line" "$work/page.txt" ||
    fail "the page does not show the --version line '$version_line'"
  banner=$(head -n 1 "$work/banner")
  grep -qF -- "$banner" "$page" ||
    fail "the page does not show the banner '$banner'"
  echo "ok: $page matches $tool --help and --version ($version)"
}

mode=${1:-}
page=${2:-}
[ -f "$page" ] || fail "no such page"
case $mode in
  render) check_render ;;
  usage)
    [ $# -ge 3 ] || fail "no tool"
    shift 2
    check_usage "$@"
    ;;
  *) fail "unknown mode '$mode'" ;;
esac
