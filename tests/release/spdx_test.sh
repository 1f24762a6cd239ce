#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every source, script and build file names its license in its first five
# lines ("SPDX-License-Identifier: MIT"), and LICENSE holds the MIT license
# of the pixtools authors.
#
#   spdx_test.sh SOURCE_DIR
#
# The files are those git knows (tracked, or new and not ignored); in a tree
# that is not a git checkout, every file outside the build and work folders.
# Sources are *.c, *.cc, *.cpp, *.h, *.hpp; scripts are files beginning with
# "#!"; build files are CMakeLists.txt and *.cmake.
set -u
src=${1:?source dir}
cd "$src" || exit 1

fail=0
if ! grep -q '^MIT License$' LICENSE 2>/dev/null ||
  ! grep -q '^Copyright (c) [0-9]* the pixtools authors$' LICENSE ||
  ! grep -q 'Permission is hereby granted, free of charge' LICENSE; then
  echo "FAIL: LICENSE is missing or is not the MIT license of the pixtools authors"
  fail=1
fi

list_files() {
  # A checkout owned by another user is still read (as root in CI).
  if git -c safe.directory="$PWD" rev-parse --show-toplevel >/dev/null 2>&1; then
    git -c safe.directory="$PWD" ls-files -z --cached --others --exclude-standard
  else
    find . -path ./.git -prune -o -path './build*' -prune -o -path ./out -prune \
      -o -path ./bench/work -prune -o -path ./fuzz/work -prune \
      -o -type f -printf '%P\0'
  fi
}

checked=0
missing=()
while IFS= read -r -d '' file; do
  [ -f "$file" ] || continue  # deleted in the work tree
  case ${file##*/} in
    *.c | *.cc | *.cpp | *.h | *.hpp | CMakeLists.txt | *.cmake) ;;
    *) [ "$(head -c 2 "$file")" = "#!" ] || continue ;;
  esac
  checked=$((checked + 1))
  head -n 5 "$file" | grep -q 'SPDX-License-Identifier: MIT' || missing+=("$file")
done < <(list_files)

if [ "$checked" -eq 0 ]; then
  echo "FAIL: no source file found under $src"
  exit 1
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "FAIL: ${#missing[@]} of $checked files lack 'SPDX-License-Identifier: MIT' in their first five lines:"
  printf '  %s\n' "${missing[@]}"
  fail=1
fi
[ "$fail" -eq 0 ] && echo "ok: all $checked source, script and build files carry the MIT SPDX line"
exit "$fail"
