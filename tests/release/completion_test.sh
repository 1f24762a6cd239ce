#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Bash completion as installed: `cmake --install` puts a completion file
# under each tool's name in share/bash-completion/completions/, and each one,
# sourced on its own as bash-completion does, registers every tool and gives
# the candidates of its tool for the words typed so far.
#
#   completion_test.sh CMAKE BUILD_DIR config=CONFIG TOOL...
#
# TOOL... are the tools of the build.
set -u
cmake=${1:?cmake}
build=${2:?build dir}
config=${3#config=}
shift 3
[ $# -ge 1 ] || { echo "FAIL: no tool is named"; exit 1; }
tools=("$@")

fail() {
  echo "FAIL: $*"
  failed=1
}
failed=0
work=$(mktemp -d "${TMPDIR:-/tmp}/pixcomplete.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

args=(--install "$build" --prefix "$work/prefix")
[ -n "$config" ] && args+=(--config "$config")
if ! (unset DESTDIR && "$cmake" "${args[@]}") >"$work/install.log" 2>&1; then
  cat "$work/install.log"
  echo "FAIL: cmake ${args[*]}"
  exit 1
fi
dir=$work/prefix/share/bash-completion/completions
found=$(ls "$dir" 2>/dev/null | LC_ALL=C sort | tr '\n' ' ')
expected=$(printf '%s\n' "${tools[@]}" | LC_ALL=C sort | tr '\n' ' ')
[ "$found" = "$expected" ] ||
  fail "share/bash-completion/completions holds '$found', not the tools '$expected'"

# The files the candidates are taken from.
mkdir "$work/files" "$work/files/sub" "$work/files/art.bmp" && cd "$work/files" || exit 1
touch a.bmp b.BMP c.txt 'two words.bmp' sub/x.bmp sub/y.png

# complete TOOL WORD...: the candidates for the last WORD, one a line,
# sorted, then "nospace" when the function asked for no space after the
# word. The words are COMP_WORDS as bash splits them ('=' is a word of its
# own).
complete_words() {
  local tool=$1
  shift
  bash --norc --noprofile -c '
    file=$1 tool=$2
    shift 2
    # compopt works only while bash itself completes: note what is asked.
    compopt() { [[ $* == *nospace* ]] && nospace=1; return 0; }
    nospace=0
    source "$file" || exit 1
    completion=$(complete -p "$tool" 2>/dev/null) || { echo "no completion for $tool"; exit 1; }
    func=$(sed -n "s/.*-F \([^ ]*\).*/\1/p" <<<"$completion")
    COMP_WORDS=("$tool" "$@")
    COMP_CWORD=$#
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    "$func" "$tool" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort
    ((nospace)) && echo nospace
    exit 0' bash "$dir/$tool" "$tool" "$@"
}

# Every file registers every tool.
for file in "${tools[@]}"; do
  for tool in "${tools[@]}"; do
    [ -f "$dir/$file" ] || continue
    bash --norc --noprofile -c 'source "$1" && complete -p "$2"' bash \
      "$dir/$file" "$tool" >/dev/null 2>&1 ||
      fail "sourced, completions/$file registers no completion of $tool"
  done
done

files='a.bmp,art.bmp,b.BMP,sub,two words.bmp'
# tool | words after the tool's name, '|' between them | candidates, ',' between
while IFS='|' read -r tool words want; do
  [ -z "$tool" ] && continue
  IFS=',' read -r -a expected <<<"$want"
  expect=$(for w in "${expected[@]}"; do [ -n "$w" ] && echo "$w"; done)
  # Split at '^', keeping empty words (the word being begun).
  typed=()
  rest=$words
  while :; do
    typed+=("${rest%%^*}")
    [[ $rest == *^* ]] || break
    rest=${rest#*^}
  done
  got=$(complete_words "$tool" "${typed[@]}")
  if [ "$got" != "$expect" ]; then
    fail "$tool ${typed[*]}<TAB>: got [$(echo $got)], expected [$(echo $expect)]"
  fi
done <<EOF_CASES
pixpeek||$files
pixpeek|-|--help,--json,--verbose,--version,-a,-h,-p
pixpeek|-a^|$files
pixpeek|-p^a|a.bmp,art.bmp
pixpeek|a.bmp^|$files
pixpeek|a.bmp^b.BMP^sub/|sub/x.bmp
pixpeek|a.bmp^-|--json,--verbose,-a,-h,-p
pixpeek|a.bmp^--v|--verbose
pixpeek|--help^|
pixtrim|-|--help,--replace,--rle,--sync,--tiles=,--version,-x=,-y=,nospace
pixtrim|-y|-y=,nospace
pixtrim|-x^=|
pixtrim|-x^=^10,2|
pixtrim|-x^=^10,20^|$files
pixtrim|a.bmp^-|--replace,--rle,--sync,--tiles=,-x=,-y=,nospace
pixtrim|a.bmp^-x^=^1,2^|$files
pixtrim|a.bmp^out.bmp^|art.bmp,sub
pixtrim|a.bmp^out.bmp^-|--replace,--rle,--sync,--tiles=,-x=,-y=,nospace
pixtrim|sub/|sub/x.bmp
pixtrim|two|two words.bmp
pixweld||--help,--version,-d,-l,-r,-u
pixweld|-|--help,--version,-d,-l,-r,-u
pixweld|a|
pixweld|-r^|$files
pixweld|-l^a.bmp^b.bmp^|$files
pixweld|-u^a.bmp^b.bmp^c.bmp^|$files
pixweld|-d^-|
pixslim||$files
pixslim|-|--bits=1,--bits=24,--bits=4,--bits=8,--help,--opaque,--replace,--rle,--sync,--version
pixslim|b|b.BMP
pixslim|a.bmp^-|--bits=1,--bits=24,--bits=4,--bits=8,--opaque,--replace,--rle,--sync
pixslim|a.bmp^b.bmp^|art.bmp,sub
pixslim|a.bmp^b.bmp^s|sub
pixslim|--version^|
pixpeek|--|--,--help,--json,--quiet,--verbose,--version
pixpeek|a.bmp^--|--,--json,--quiet,--verbose
pixpeek|--quiet^-|--json,--verbose,-a,-h,-p
pixtrim|--q|--quiet
pixtrim|-x^=^1,2^--|--,--quiet,--replace,--rle,--sync,--tiles=,nospace
pixtrim|--s|--sync
pixtrim|--^|$files
pixtrim|--^-|
pixtrim|a.bmp^--^|$files
pixtrim|a.bmp^--^b.bmp^|art.bmp,sub
pixtrim|a.bmp^b.bmp^c.bmp^|art.bmp,sub
pixtrim|--t|--tiles=,nospace
pixtrim|--tiles^=|
pixtrim|--tiles^=^4,4^|$files
pixtrim|--quiet^a.bmp^|$files
pixweld|--|--bits=1,--bits=24,--bits=4,--bits=8,--columns=,--help,--opaque,--quiet,--replace,--rle,--sync,--version,nospace
pixweld|--quiet^|-d,-l,-r,-u
pixweld|--quiet^--|--bits=1,--bits=24,--bits=4,--bits=8,--columns=,--opaque,--quiet,--replace,--rle,--sync,nospace
pixweld|--replace^|-d,-l,-r,-u
pixweld|--sync^--quiet^-r^|$files
pixweld|--c|--columns=,nospace
pixweld|--columns^=^4^|$files
pixweld|--columns^=^4^a.bmp^-r^--^|$files
pixweld|--quiet^--columns^=^2^-|
pixweld|-r^--c|
pixweld|--rle^--columns^=^3^|$files
pixweld|--columns^=^3^a.bmp^--r|--replace,--rle
pixweld|--columns^=^3^--|--bits=1,--bits=24,--bits=4,--bits=8,--opaque,--quiet,--replace,--rle,--sync
pixweld|--columns^=^3^--^--|
pixweld|--quiet^-r^|$files
pixweld|-r^--|--,--bits=1,--bits=24,--bits=4,--bits=8,--opaque,--quiet,--replace,--rle,--sync
pixweld|-r^--^|$files
pixweld|-r^--^-a^b.bmp^|$files
pixweld|-r^--^-a^b^c^|$files
pixslim|--bits^=|1,24,4,8
pixweld|--rle^-|-d,-l,-r,-u
pixweld|--rle^-u^a.bmp^|$files
pixslim|--|--,--bits=1,--bits=24,--bits=4,--bits=8,--help,--opaque,--quiet,--replace,--rle,--sync,--version
pixslim|a.bmp^--re|--replace
pixslim|a.bmp^--q|--quiet
pixslim|--^|$files
pixslim|--quiet^a.bmp^b.bmp^|art.bmp,sub
pixtrim|-^|$files
pixtrim|-^-x^=^1,2^-^|art.bmp,sub
pixweld|-r^-^|$files
pixweld|-r^-^b.bmp^-^|$files
pixslim|-^-^|art.bmp,sub
pixpeek|-^|$files
EOF_CASES
# Sorted by the C locale, the first case's files are: a.bmp art.bmp b.BMP
# sub "two words.bmp"; c.txt and sub/y.png never show.

[ "$failed" -eq 0 ] && echo "ok: completion candidates of the installed completion files of ${tools[*]}"
exit "$failed"
