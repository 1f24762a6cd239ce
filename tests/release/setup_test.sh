#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README's set-up and install commands, run as written (each twice) in
# a copy of the source tree:
# - the main command builds the tools only and runs the demo, on a machine
#   without GoogleTest (CMake is made not to find it);
# - the test command's configure stops with an error there, and works where
#   GoogleTest is, in its own build folder, without touching the other's
#   options (its build and tests are not run here: they are this suite);
# - the install command puts stripped tools and the completion files below
#   $HOME/.local.
#
#   setup_test.sh SOURCE_DIR CMAKE TOOL...
#
# TOOL... are the tools of the build: exactly these are built and installed.
set -u
src=${1:?source dir}
real_cmake=${2:?cmake}
shift 2
[ $# -ge 1 ] || { echo "FAIL: no tool is named"; exit 1; }
tools=("$@")

failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
work=$(mktemp -d "${TMPDIR:-/tmp}/pixsetup.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

# The commands: indented lines of the README.
command_of() {
  local found
  found=$(grep -E "^    $1" "$src/README.md" | sed 's/^    //')
  if [ "$(printf '%s' "$found" | grep -c '^')" -ne 1 ]; then
    fail "the README has not exactly one command line matching '$1': [$found]"
    return 1
  fi
  printf '%s\n' "$found"
}
main_cmd=$(command_of 'cmake -S \. -B build && .*samples/demo build$') || exit 1
test_cmd=$(command_of 'cmake -S \. -B build-test .*ctest --test-dir build-test .*') || exit 1
install_cmd=$(command_of 'cmake -S \. -B build && .*cmake --install build --strip( |$)') || exit 1
case $test_cmd in
  *--no-tests=error*) ;;
  *) fail "the test command's ctest lacks --no-tests=error: $test_cmd" ;;
esac
case $test_cmd in
  *-DPIX_TESTS=ON*) ;;
  *) fail "the test command does not ask for the tests (-DPIX_TESTS=ON): $test_cmd" ;;
esac

# A copy of the sources: the files git knows (tracked, or new and not
# ignored), or outside a git checkout every file but the build trees,
# results and this run's own folder, which may lie inside the checkout.
copy=$work/src
mkdir "$copy"
src=$(cd "$src" && pwd -P) || exit 1
work_real=$(cd "$work" && pwd -P)
list_sources() {
  if git -c safe.directory="$src" -C "$src" rev-parse >/dev/null 2>&1; then
    git -c safe.directory="$src" -C "$src" ls-files -z --cached --others --exclude-standard
  else
    (cd "$src" && find . -path ./.git -prune -o -path './build*' -prune -o -path ./out -prune \
      -o -path ./bench/work -prune -o -path ./fuzz/work -prune \
      -o -path "./${work_real#"$src"/}" -prune -o \( -type f -o -type l \) -printf '%P\0')
  fi
}
# Files deleted in the work tree are left out.
list_sources | (cd "$src" && while IFS= read -r -d '' f; do
  [ -e "$f" ] && printf '%s\0' "$f"
done) | (cd "$src" && tar --null -T - -cf -) | (cd "$copy" && tar -xpf -) ||
  { echo "FAIL: cannot copy $src"; exit 1; }

# `cmake` as the README calls it; with PIX_NO_GTEST set, CMake is made not to
# find GoogleTest, as on a machine without it.
mkdir "$work/wrap"
cat >"$work/wrap/cmake" <<WRAP
#!/bin/sh
if [ -n "\${PIX_NO_GTEST:-}" ] && [ "\$1" = "-S" ]; then
  exec "$real_cmake" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON "\$@"
fi
exec "$real_cmake" "\$@"
WRAP
chmod +x "$work/wrap/cmake"
export PATH=$work/wrap:$PATH

cd "$copy" || exit 1
for round in 1 2; do
  if ! PIX_NO_GTEST=1 bash -c "$main_cmd" >"$work/main-$round.log" 2>&1; then
    tail -n 30 "$work/main-$round.log"
    fail "the main command, run $round, without GoogleTest: $main_cmd"
  fi
done
[ "$(ls -d out/demo-* 2>/dev/null | wc -l)" -eq 2 ] || fail "two demo runs did not leave two result folders"
for tool in "${tools[@]}"; do
  [ -x build/bin/$tool ] || fail "the main command did not build $tool"
done
others=$(ls build/bin | grep -v -x -F -f <(printf '%s\n' "${tools[@]}") | tr '\n' ' ')
[ -z "$others" ] || fail "the main command built more than the tools: $others"
# Asked for tests, that build says it has none, and fails.
if "$real_cmake" -E env ctest --test-dir build >"$work/ctest.log" 2>&1; then
  fail "ctest in the main build ends well without a test: $(cat "$work/ctest.log")"
fi

if PIX_NO_GTEST=1 bash -c "$test_cmd" >"$work/test-nogtest.log" 2>&1; then
  fail "the test command went on without GoogleTest: $(tail -n 5 "$work/test-nogtest.log")"
fi
grep -q 'GTest' "$work/test-nogtest.log" ||
  fail "without GoogleTest, the test command does not say it is missing: $(tail -n 5 "$work/test-nogtest.log")"
grep -q 'No tests were found' "$work/test-nogtest.log" &&
  fail "without GoogleTest, the test command ran ctest"
# Then on a machine with GoogleTest (the other folder's cache holds the
# setting that hid it).
rm -rf build-test
test_configure=${test_cmd%% && *}
for round in 1 2; do
  if ! bash -c "$test_configure" >"$work/test-$round.log" 2>&1; then
    tail -n 30 "$work/test-$round.log"
    fail "the test command's configure, run $round: $test_configure"
  fi
done
grep -q '^PIX_TESTS:BOOL=ON$' build-test/CMakeCache.txt || fail "build-test is not configured with the tests"
grep -q '^PIX_WERROR:BOOL=ON$' build/CMakeCache.txt && fail "the test command's -DPIX_WERROR=ON reached build/"
grep -q '^PIX_TESTS:BOOL=ON$' build/CMakeCache.txt && fail "build/ is configured with the tests"

export HOME=$work/home
mkdir "$HOME"
for round in 1 2; do
  if ! PIX_NO_GTEST=1 bash -c "$install_cmd" >"$work/install-$round.log" 2>&1; then
    tail -n 30 "$work/install-$round.log"
    fail "the install command, run $round: $install_cmd"
  fi
done
command -v readelf >/dev/null 2>&1 || fail "readelf (binutils) is needed to check the installed tools"
for tool in "${tools[@]}"; do
  exe=$HOME/.local/bin/$tool
  if [ ! -x "$exe" ]; then
    fail "the install command did not install $tool in ~/.local/bin"
  elif readelf -S "$exe" | grep -q -e '\.symtab' -e '\.debug_'; then
    fail "~/.local/bin/$tool is not stripped"
  fi
  [ -f "$HOME/.local/share/bash-completion/completions/$tool" ] ||
    fail "no completion file ~/.local/share/bash-completion/completions/$tool"
done
[ "$failed" -eq 0 ] && echo "ok: the README's main, test and install commands work twice, the main one without GoogleTest"
exit "$failed"
