#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README's recipes, run as the README shows them: every fenced block of
# its "Recipes" section runs in a fresh folder, on images made here by
# bmpgen, with the built tools first in PATH, and what it made is checked.
# A recipe without a check here, or a check whose recipe is gone, fails.
#
#   recipes_test.sh README BIN_DIR BMPGEN BMP2PNG TOOL...
#
# TOOL... are the tools of the build, which BIN_DIR must hold.
set -u
readme=${1:?README.md}
bin=${2:?bin dir}
bmpgen=${3:?bmpgen}
bmp2png=${4:?bmp2png}
shift 4
[ $# -ge 1 ] || { echo "FAIL: no tool is named"; exit 1; }
tools=("$@")
# The runs change folders: every path absolute.
bin=$(cd "$bin" && pwd) || exit 1
bmpgen=$(cd "$(dirname "$bmpgen")" && pwd)/${bmpgen##*/}
readme=$(cd "$(dirname "$readme")" && pwd)/${readme##*/}
bmp2png=$(cd "$(dirname "$bmp2png")" && pwd)/${bmp2png##*/}
for program in "$bmpgen" "$bmp2png"; do
  [ -x "$program" ] || { echo "FAIL: $program is missing"; exit 1; }
done
for program in "${tools[@]}"; do
  [ -x "$bin/$program" ] || { echo "FAIL: $bin/$program is missing"; exit 1; }
done
command -v make >/dev/null 2>&1 || { echo "FAIL: the Makefile recipe needs make (apt-get install make)"; exit 1; }

failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
work=$(mktemp -d "${TMPDIR:-/tmp}/pixrecipes.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

# Each recipe of the section as recipe-N.sh or recipe-N.make, its title in
# recipe-N.title.
awk -v dir="$work" '
  /^## / { in_sec = ($0 == "## Recipes"); next }
  !in_sec { next }
  /^### / { title = substr($0, 5); next }
  /^```(sh|make)$/ && !in_block {
    n++; in_block = 1
    file = dir "/recipe-" n "." substr($0, 4)
    print title > (dir "/recipe-" n ".title")
    close(dir "/recipe-" n ".title")
    next
  }
  /^```$/ && in_block { in_block = 0; close(file); next }
  in_block { print > file }
' "$readme"

# The size of a BMP file: "WIDTHxHEIGHT BITS", from its little-endian header.
size_of() {
  od -An -v -tu1 -j18 -N12 "$1" 2>/dev/null | awk '{ for (i = 1; i <= NF; i++) b[n++] = $i }
    END { if (n < 12) { print "none"; exit }
          print b[0] + 256 * b[1] + 65536 * b[2] "x" b[4] + 256 * b[5] + 65536 * b[6], b[10] + 256 * b[11] }'
}
expect_size() {  # FILE WIDTHxHEIGHT BITS
  local got
  got=$(size_of "$1")
  [ "$got" = "$2 $3" ] || fail "$recipe: $1 is '$got', expected '$2 $3'"
}
expect_files() {  # the sorted listing of the run's folder
  local got
  got=$(ls | tr '\n' ' ' | sed 's/ $//')
  [ "$got" = "$1" ] || fail "$recipe: the folder holds '$got', expected '$1'"
}
same_picture() {  # IMAGE RANGES PART: the RANGES of IMAGE look like PART
  rm -f cut.bmp cut.png part.png
  # shellcheck disable=SC2086 # RANGES are two options
  if ! PATH=$bin:$PATH pixtrim $2 "$1" cut.bmp 2>/dev/null ||
    ! "$bmp2png" cut.bmp cut.png || ! "$bmp2png" "$3" part.png ||
    ! cmp -s cut.png part.png; then
    fail "$recipe: $2 of $1 is not $3"
  fi
  rm -f cut.bmp cut.png part.png
}
gen() {  # FILE WIDTH HEIGHT BITS PATTERN
  "$bmpgen" "$@" >/dev/null || fail "bmpgen $*"
}

seen=()
for title_file in "$work"/recipe-*.title; do
  [ -e "$title_file" ] || break
  recipe=$(cat "$title_file")
  base=${title_file%.title}
  block=$(ls "$base".sh "$base".make 2>/dev/null)
  seen+=("$recipe")
  run=$work/run-${base##*-}
  mkdir "$run" && cd "$run" || exit 1
  # The images each recipe works on.
  case $recipe in
    "One sprite out of a sheet" | "A grid of tiles" | "Tiles in one run" | "An image's size in a script")
      gen sheet.bmp 128 64 8 sample ;;
    "A 2 × 2 mosaic")
      gen a.bmp 40 30 8 sample
      gen b.bmp 40 30 4 stripes
      gen c.bmp 40 30 8 stripes2
      gen d.bmp 40 30 24 stripes ;;
    "A strip of N images")
      for i in 1 2 3 4; do gen "frame-$i.bmp" $((10 * i)) 30 8 stripes; done ;;
    "A 4 × 2 sheet")
      # Each of its own look, so that a sprite out of place shows.
      i=1
      for pattern in sample stripes stripes2 shuffled scattered patches sample; do
        gen "sprite-$i.bmp" 32 32 8 $pattern
        i=$((i + 1))
      done
      gen sprite-8.bmp 32 32 4 stripes ;;
    "Every file of a folder" | "Quiet parallel runs" | "A folder slimmed in one run")
      mkdir art
      gen art/one.bmp 30 20 8 sample
      gen art/two.bmp 31 21 8 sample
      gen "art/three words.bmp" 32 22 24 stripes
      echo "not a picture" >art/notes.txt ;;
    "A Makefile rule")
      mkdir art
      gen art/logo.bmp 30 20 8 sample ;;
    "Pipelines")
      gen x.bmp 40 30 8 sample
      gen sheet.bmp 128 64 8 sample ;;
    *)
      fail "the README recipe '$recipe' has no check in $0"
      continue ;;
  esac

  if [ "$recipe" = "A Makefile rule" ]; then
    PATH=$bin:$PATH make -s -f "$block" slim/logo.bmp >out.txt 2>&1 ||
      fail "$recipe: make slim/logo.bmp: $(cat out.txt)"
    expect_size slim/logo.bmp 30x20 4
    # The source changed since: the rule runs again over the old result.
    touch -d '2001-01-01' slim/logo.bmp
    PATH=$bin:$PATH make -s -f "$block" slim/logo.bmp >out.txt 2>&1 ||
      fail "$recipe: make slim/logo.bmp over an older result: $(cat out.txt)"
    [ slim/logo.bmp -nt art/logo.bmp ] || fail "$recipe: slim/logo.bmp was not made again"
    rm -f out.txt
  else
    PATH=$bin:$PATH sh -e "$block" >out.txt 2>err.txt ||
      fail "$recipe: the block failed (status $?): $(tail -n 5 err.txt)"
  fi

  case $recipe in
    "One sprite out of a sheet")
      expect_size sprite.bmp 32x32 8 ;;
    "A grid of tiles")
      for row in 0 1; do
        for col in 0 1 2 3; do expect_size "tile-$row-$col.bmp" 32x32 8; done
      done
      same_picture sheet.bmp "-x=0,31 -y=0,31" tile-0-0.bmp
      same_picture sheet.bmp "-x=64,95 -y=32,63" tile-1-2.bmp
      same_picture sheet.bmp "-x=96,127 -y=0,31" tile-0-3.bmp
      expect_files "err.txt out.txt sheet.bmp tile-0-0.bmp tile-0-1.bmp tile-0-2.bmp tile-0-3.bmp tile-1-0.bmp tile-1-1.bmp tile-1-2.bmp tile-1-3.bmp" ;;
    "Tiles in one run")
      for i in 0 1 2 3 4 5 6 7; do expect_size "tiles/t0$i.bmp" 32x32 8; done
      same_picture sheet.bmp "-x=0,31 -y=0,31" tiles/t00.bmp
      same_picture sheet.bmp "-x=64,95 -y=32,63" tiles/t06.bmp
      same_picture sheet.bmp "-x=96,127 -y=0,31" tiles/t03.bmp
      [ "$(ls tiles | wc -l)" -eq 8 ] || fail "$recipe: tiles/ holds $(ls tiles | tr '\n' ' ')" ;;
    "A 2 × 2 mosaic")
      expect_size mosaic.bmp 80x60 24
      same_picture mosaic.bmp "-x=0,39 -y=0,29" a.bmp
      same_picture mosaic.bmp "-x=40,79 -y=0,29" b.bmp
      same_picture mosaic.bmp "-x=0,39 -y=30,59" c.bmp
      same_picture mosaic.bmp "-x=40,79 -y=30,59" d.bmp
      expect_files "a.bmp b.bmp c.bmp d.bmp err.txt mosaic.bmp out.txt" ;;
    "A strip of N images")
      expect_size strip.bmp 100x30 8
      expect_files "err.txt frame-1.bmp frame-2.bmp frame-3.bmp frame-4.bmp out.txt strip.bmp"
      # The frames are 10, 20, 30 and 40 pixels wide: in the order given,
      # the strip begins with frame 1 and ends with frame 4, pixel for pixel
      # (the merged palette numbers the colors anew, so the pictures are
      # compared as PNG files).
      same_picture strip.bmp -x=0,9 frame-1.bmp
      same_picture strip.bmp -x=60,99 frame-4.bmp ;;
    "A 4 × 2 sheet")
      expect_size sheet.bmp 128x64 24
      same_picture sheet.bmp "-x=0,31 -y=0,31" sprite-1.bmp
      same_picture sheet.bmp "-x=96,127 -y=0,31" sprite-4.bmp
      same_picture sheet.bmp "-x=0,31 -y=32,63" sprite-5.bmp
      same_picture sheet.bmp "-x=96,127 -y=32,63" sprite-8.bmp
      expect_files "err.txt out.txt sheet.bmp sprite-1.bmp sprite-2.bmp sprite-3.bmp sprite-4.bmp sprite-5.bmp sprite-6.bmp sprite-7.bmp sprite-8.bmp" ;;
    "Every file of a folder" | "Quiet parallel runs" | "A folder slimmed in one run")
      expect_size slim/one.bmp 30x20 4
      expect_size slim/two.bmp 31x21 4
      expect_size "slim/three words.bmp" 32x22 4
      [ "$(ls slim | wc -l)" -eq 3 ] || fail "$recipe: slim/ holds $(ls slim | tr '\n' ' ')" ;;
    "A Makefile rule") ;;
    "Pipelines")
      # Byte for byte the runs on files.
      PATH=$bin:$PATH pixslim x.bmp y-file.bmp 2>/dev/null &&
        cmp -s y.bmp y-file.bmp || fail "$recipe: y.bmp is not what pixslim x.bmp writes"
      PATH=$bin:$PATH pixtrim -x=64,95 -y=32,63 sheet.bmp cut.bmp 2>/dev/null &&
        PATH=$bin:$PATH pixslim cut.bmp sprite-file.bmp 2>/dev/null &&
        cmp -s sprite.bmp sprite-file.bmp || fail "$recipe: sprite.bmp is not the slimmed cut-out"
      expect_size sprite.bmp 32x32 4
      rm -f y-file.bmp cut.bmp sprite-file.bmp
      expect_files "err.txt out.txt sheet.bmp sprite.bmp x.bmp y.bmp" ;;
    "An image's size in a script")
      [ "$(cat out.txt)" = "sheet.bmp: 128 x 64 pixels" ] ||
        fail "$recipe: printed '$(cat out.txt)'" ;;
  esac
  # Nothing on the error stream but the tools' banner and progress lines;
  # nothing at all from quiet runs.
  if [ "$recipe" = "Quiet parallel runs" ] && [ -s err.txt ]; then
    fail "$recipe: wrote to the error stream: $(head -n 3 err.txt)"
  fi
  if [ -f err.txt ] && grep -Eqv '^(pix[a-z]* [0-9.]*  tools for BMP images|(Analyze|Convert) : .*)$' err.txt; then
    fail "$recipe: wrote to the error stream: $(head -n 3 err.txt)"
  fi
  cd "$work" || exit 1
done

for want in "One sprite out of a sheet" "A grid of tiles" "Tiles in one run" \
  "A 2 × 2 mosaic" "A strip of N images" "A 4 × 2 sheet" "Every file of a folder" \
  "A folder slimmed in one run" "Quiet parallel runs" \
  "A Makefile rule" "Pipelines" \
  "An image's size in a script"; do
  printf '%s\n' "${seen[@]}" | grep -qxF "$want" ||
    fail "the README has no recipe '$want' (a '### $want' heading with a fenced sh or make block under '## Recipes')"
done
[ "$failed" -eq 0 ] && echo "ok: ${#seen[@]} README recipes run and do what they say"
exit "$failed"
