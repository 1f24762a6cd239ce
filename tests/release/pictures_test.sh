#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README's pictures: samples/pictures makes them again from the built
# tools' results, and they must be the committed PNG files byte for byte;
# every picture the README shows is one of them.
#
#   pictures_test.sh SOURCE_DIR BUILD_DIR
set -u
src=${1:?source dir}
build=${2:?build dir}

failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
work=$(mktemp -d "${TMPDIR:-/tmp}/pixpictures-test.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

if ! "$src/samples/pictures" "$build" "$work/made" >"$work/log" 2>&1; then
  cat "$work/log"
  echo "FAIL: samples/pictures $build"
  exit 1
fi
made=$(cd "$work/made" && ls)
committed=$(cd "$src/docs/images" && ls ./*.png 2>/dev/null | sed 's|^\./||')
[ "$made" = "$committed" ] ||
  fail "samples/pictures makes [$(echo $made)], docs/images holds [$(echo $committed)]"
for name in $made; do
  if ! cmp -s "$work/made/$name" "$src/docs/images/$name"; then
    fail "docs/images/$name differs from what samples/pictures makes now (run samples/pictures $build and commit it)"
  fi
done

# The pictures of the README: ![text](path).
shown=$(grep -o '!\[[^]]*\]([^)]*)' "$src/README.md" | sed 's/.*(\(.*\))/\1/' | sort -u)
[ -n "$shown" ] || fail "the README shows no picture"
for path in $shown; do
  case $path in
    docs/images/*.png) [ -f "$src/$path" ] || fail "the README shows $path, which does not exist" ;;
    *) fail "the README shows $path, not a PNG file of docs/images" ;;
  esac
done
for name in $committed; do
  echo "$shown" | grep -qx "docs/images/$name" || fail "docs/images/$name is shown nowhere in the README"
done
[ "$failed" -eq 0 ] && echo "ok: $(echo $made | wc -w) pictures made again equal docs/images, and the README shows them"
exit "$failed"
