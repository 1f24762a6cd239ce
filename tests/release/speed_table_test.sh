#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README's speed table against the benchmark's full table of the
# machine kind that the README names (its section in bench/results.md,
# which holds one per processor model): each row names the slowest case of
# its kind and gives that case's figures as that section has them, and the
# range of the ratios of the kind's cases; every case of the section
# belongs to one row's kind.
#
#   speed_table_test.sh README RESULTS_MD
#   speed_table_test.sh --table RESULTS_MD [MODEL]
#
# The second form prints the table that the README's section should hold
# for the section of MODEL in RESULTS_MD (default: its first), to paste in
# after a run of bench/run.
set -u
print_table=0
if [ "${1:-}" = "--table" ]; then
  print_table=1
  shift
  set -- "" "$@"
fi
readme=${1?README.md}
results=${2:?bench/results.md}
model=${3:-}

failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# The kinds of case: the README row's first cell, and the case names of
# bench/results.md that it covers (an extended regular expression). A case
# belongs to the first kind it matches: the 100 x 100 corner before the
# middle block of any other size.
kinds=(
  "pixtrim, the whole image|^pixtrim whole "
  "pixtrim, a 100 × 100 corner|^pixtrim 100x100 "
  "pixtrim, the middle block|^pixtrim [0-9]+x[0-9]+ "
  "pixweld, one above the other|^pixweld -[ud] "
  "pixweld, side by side|^pixweld -[rl] "
  "pixslim, 4 and 8 bits|^pixslim [48]-bit"
  "pixslim, 24 bits, 200 colors|^pixslim 24-bit 200 colors$"
  "pixslim, 24 bits, many colors|^pixslim 24-bit many colors$"
  "pixslim, 32 bits and run-length sources|^pixslim (32-bit|RLE)"
  "pixtrim and pixslim, many files in one run|^(pixtrim [0-9]+ tiles|pixslim folder) "
  "pixtrim, a run-length encoded destination|^pixtrim --rle "
)

# Table rows of a Markdown file, cells trimmed, '|' between them, the rule
# rows left out; the header rows too, or ($3 = header) only them.
rows() {
  awk -v want="$2" -v header="${3:-}" '
    BEGIN { in_sec = (want == "") }
    /^## / { in_sec = (want == "" || $0 == want); next }
    in_sec && /^\|/ && !/^\|[-:| ]+\|$/ {
      line = $0; gsub(/^\| *| *\|$/, "", line); gsub(/ *\| */, "|", line)
      if ((++n == 1) == (header != "")) print line
    }
    /^$/ { n = 0 }' "$1"
}
# The machine kind: the README's speed section names it as "machine kind
# `MODEL`"; the table printed is the one of MODEL, else the first section.
if ((!print_table)); then
  model=$(awk '/^## Speed and memory/ { s = 1; next } /^## / { s = 0 } s' "$readme" |
    tr '\n' ' ' | sed -n 's/.*machine kind `\([^`]*\)`.*/\1/p')
  [ -n "$model" ] || fail "the README's speed section names no machine kind"
fi
[ -n "$model" ] || model=$(sed -n 's/^## //p' "$results" | head -1)
section="## $model"
grep -qxF "$section" "$results" || fail "$results has no section '$section'"
# The figures compared are the first five columns of that section's table.
head5=$(rows "$results" "$section" header | head -1 | cut -d'|' -f1-5)
[ "$head5" = "Case|Tool (ms)|Reference|Reference (ms)|Ratio" ] ||
  fail "bench/results.md's table begins with the columns '$head5'"
mapfile -t bench < <(rows "$results" "$section")
if ((print_table)); then
  echo "| Tool and kind of case | Slowest case | Tool (ms) | Reference | Reference (ms) | Ratio | Ratios of the kind |"
  echo "|---|---|--:|---|--:|--:|--:|"
  for k in "${kinds[@]}"; do
    label=${k%%|*}
    for row in "${bench[@]}"; do
      [[ ${row%%|*} =~ ${k#*|} ]] || continue
      # The first kind a case matches is its own.
      for earlier in "${kinds[@]}"; do
        [ "$earlier" = "$k" ] && break
        [[ ${row%%|*} =~ ${earlier#*|} ]] && continue 2
      done
      echo "$row"
    done | awk -F'|' -v l="$label" '
      NR == 1 || $5 + 0 > max { max = $5 + 0; slow = $1 "|" $2 "|" $3 "|" $4 "|" $5 }
      NR == 1 { lo = hi = $5 }
      { if ($5 + 0 < lo + 0) lo = $5; if ($5 + 0 > hi + 0) hi = $5 }
      END { if (NR) { gsub(/\|/, " | ", slow)
              print "| " l " | " slow " | " (lo == hi ? lo : lo "–" hi) " |" } }'
  done
  exit 0
fi
mapfile -t shown < <(rows "$readme" "## Speed and memory")
[ ${#bench[@]} -gt 0 ] || fail "no table in $results"
[ ${#shown[@]} -eq ${#kinds[@]} ] ||
  fail "the README's speed table has ${#shown[@]} rows, not one per kind (${#kinds[@]})"

# The kind of case name $1 ("" for none).
kind_of() {
  local k
  for k in "${kinds[@]}"; do
    if [[ $1 =~ ${k#*|} ]]; then
      echo "${k%%|*}"
      return
    fi
  done
}
for row in "${bench[@]}"; do
  name=${row%%|*}
  kind=$(kind_of "$name")
  [ -n "$kind" ] || fail "bench/results.md case '$name' belongs to no row of the README's table"
done

for k in "${kinds[@]}"; do
  label=${k%%|*}
  line=$(printf '%s\n' "${shown[@]}" | awk -F'|' -v l="$label" '$1 == l')
  if [ -z "$line" ]; then
    fail "the README's speed table has no row '$label'"
    continue
  fi
  IFS='|' read -r _ slowest tool_ms ref ref_ms ratio range <<<"$line"
  # The kind's cases in bench/results.md: name|tool ms|reference|ref ms|ratio.
  cases=$(for row in "${bench[@]}"; do
    [ "$(kind_of "${row%%|*}")" = "$label" ] && echo "$row"
  done)
  [ -n "$cases" ] || { fail "'$label': no case of bench/results.md"; continue; }
  want=$(echo "$cases" | awk -F'|' -v s="$slowest" '$1 == s { print $2 "|" $3 "|" $4 "|" $5 }')
  [ -n "$want" ] || fail "'$label': '$slowest' is not one of its cases in bench/results.md"
  [ "$tool_ms|$ref|$ref_ms|$ratio" = "$want" ] ||
    fail "'$label': the README gives $tool_ms|$ref|$ref_ms|$ratio, bench/results.md $want"
  top=$(echo "$cases" | awk -F'|' 'NR == 1 || $5 + 0 > max { max = $5 + 0; name = $1 } END { print name }')
  [ "$top" = "$slowest" ] || fail "'$label': the slowest case is '$top', not '$slowest'"
  span=$(echo "$cases" | awk -F'|' 'NR == 1 { lo = hi = $5 }
    { if ($5 + 0 < lo + 0) lo = $5; if ($5 + 0 > hi + 0) hi = $5 }
    END { print (lo == hi ? lo : lo "–" hi) }')
  [ "$range" = "$span" ] || fail "'$label': the ratios range over $span, the README says $range"
done
[ "$failed" -eq 0 ] && echo "ok: the README's ${#shown[@]} speed rows match bench/results.md (${#bench[@]} cases)"
exit "$failed"
