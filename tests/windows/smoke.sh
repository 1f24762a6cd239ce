#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows tools under wine, beside the native ones: each case runs the
# native tool in one folder and the .exe in a twin folder with the same
# files, then compares the exit statuses, the report and error streams byte
# for byte, and the two folders' trees (names and bytes, so a temporary
# left behind shows too). The cases: names with é, Ж, 中, an emoji and
# spaces through every tool, name patterns that pixpeek expands, paths
# longer than 260 characters, options
# that begin with '/' (also with a further '/'), names with '\', drive
# letters and ".\", a destination that exists (status 4, left as it was),
# and the messages that name a file.
#
#   smoke.sh SOURCE_DIR WINDOWS_BIN_DIR [NATIVE_BIN_DIR]
#
# WINDOWS_BIN_DIR holds pixpeek.exe and the others; NATIVE_BIN_DIR the
# native tools and bmpgen (bin/ of a native build folder), else they are
# built here from SOURCE_DIR first. wine is $WINE, else wine on PATH;
# WINEPREFIX is honoured (the Windows build's ctest sets its own).
set -u
src=${1:?source dir}
win=${2:?folder of the .exe files}
native=${3:-}
wine=${WINE:-wine}
tools=(pixpeek pixtrim pixweld pixslim)

failed=0
passed=0
fail() {
  echo "FAIL: $*"
  failed=$((failed + 1))
}

command -v "$wine" >/dev/null || { echo "FAIL: no $wine"; exit 1; }
for t in "${tools[@]}"; do
  [ -f "$win/$t.exe" ] || { echo "FAIL: no $win/$t.exe"; exit 1; }
done
# The runs change folders: the folders given are made absolute.
win=$(cd "$win" && pwd)
[ -n "$native" ] && native=$(cd "$native" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/pixwin.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
# The names go to wine, and from it to the tools, as UTF-8.
export LC_ALL=C.UTF-8 WINEDEBUG=-all

if [ -z "$native" ]; then
  echo "building the native tools from $src"
  if ! (cmake -S "$src" -B "$work/native" -DCMAKE_BUILD_TYPE=Release &&
    cmake --build "$work/native" -j4 --target "${tools[@]}" bmpgen) \
    >"$work/native.log" 2>&1; then
    cat "$work/native.log"
    echo "FAIL: the native build"
    exit 1
  fi
  native=$work/native/bin
fi
for t in "${tools[@]}" bmpgen; do
  [ -x "$native/$t" ] || { echo "FAIL: no $native/$t"; exit 1; }
done

# The first run makes the Wine prefix, with messages of its own.
"$wine" "$win/pixpeek.exe" --version >/dev/null 2>&1

N=$work/n # the native tools' folder
W=$work/w # the Windows tools' twin
mkdir -p "$N" "$W"

# Puts the same file into both folders: put NAME COMMAND... (COMMAND writes
# NAME in the current folder).
put() {
  local name=$1
  shift
  (cd "$N" && "$@") >/dev/null 2>&1 || fail "making $name"
  cp "$N/$name" "$W/$name"
}

# The runs of a case: native ARGS... in $N, then windows ARGS... in $W,
# each a tool and its arguments; `sub` (when set) is the folder under the
# twin folders to run in.
sub=
native() {
  local tool=$1
  shift
  (cd "$N/$sub" && "$native/$tool" "$@" >"$work/n.out" 2>"$work/n.err")
  echo $? >"$work/n.rc"
}
# A start that wine lets fail on a heavily loaded machine (a failure status
# and nothing at all on the error stream, where a tool prints at least its
# message) is tried again, twice at most: the tool never ran.
windows() {
  local tool=$1 rc try
  shift
  for try in 1 2 3; do
    (cd "$W/$sub" && "$wine" "$win/$tool.exe" "$@" >"$work/w.out" 2>"$work/w.err")
    rc=$?
    [ $rc = 0 ] || [ -s "$work/w.err" ] && break
    echo "note: wine did not start $tool (status $rc), once more"
  done
  echo $rc >"$work/w.rc"
}

# Compares the last two runs: same LABEL [streams|files]: streams compares
# statuses and both streams (for runs that name files alike), files only
# the statuses; both compare the folders.
same() {
  local label=$1 what=${2:-streams} ok=1
  if ! cmp -s "$work/n.rc" "$work/w.rc"; then
    fail "$label: status $(cat "$work/n.rc") natively, $(cat "$work/w.rc") under wine"
    ok=0
  fi
  if [ "$what" = streams ]; then
    for s in out err; do
      if ! cmp -s "$work/n.$s" "$work/w.$s"; then
        fail "$label: std$s differs"
        diff <(od -c "$work/n.$s") <(od -c "$work/w.$s") | head -20
        ok=0
      fi
    done
  fi
  if ! diff -r "$N" "$W" >"$work/tree.diff"; then
    fail "$label: the folders differ"
    head -20 "$work/tree.diff"
    # The twin takes the native folder's state again for the next case.
    rm -rf "$W" && cp -a "$N" "$W"
    ok=0
  fi
  [ $ok = 1 ] && passed=$((passed + 1)) && echo "ok: $label"
}

# Expects the last Windows run to have ended with STATUS: status LABEL N.
status() {
  if [ "$(cat "$work/w.rc")" != "$2" ]; then
    fail "$1: status $(cat "$work/w.rc") under wine, not $2"
  fi
}

put sample.bmp "$native/bmpgen" sample.bmp 97 61 8 sample
put wide.bmp "$native/bmpgen" wide.bmp 700 400 24 stripes
put four.bmp "$native/bmpgen" four.bmp 33 17 4 patches rle
put mono.bmp "$native/bmpgen" mono.bmp 45 9 1 stripes

# The reports, byte for byte.
for f in sample.bmp wide.bmp four.bmp mono.bmp; do
  for o in -a -p -h; do
    native pixpeek $o $f
    windows pixpeek $o $f
    same "pixpeek $o $f"
  done
done

# Name patterns, which the Windows pixpeek expands itself (for the native
# one the shell would: it is given the names they stand for): several
# files, sorted without regard to case, UTF-8 after ASCII; none (the
# pattern stays, a missing file); folder parts typed with '/' and '\', and
# patterns in them; after "--"; names in UTF-8. A folder (dir.bmp) and a
# hidden file (Wine hides names that begin with '.') match no pattern, and
# an option is never expanded.
mkdir -p "$N/pat/set1" "$N/pat/set2" "$N/pat/dir.bmp"
for f in a.bmp B.bmp é.bmp "Жук 中.bmp" "😀.bmp" .hidden.bmp set1/x.bmp \
  set1/Y.bmp set2/x.bmp; do
  cp "$N/four.bmp" "$N/pat/$f"
done
cp "$N/sample.bmp" "$N/pat/B.bmp"
cp "$N/mono.bmp" "$N/pat/set2/x.bmp"
rm -rf "$W/pat" && cp -a "$N/pat" "$W/pat"
sub=pat
all=(a.bmp B.bmp é.bmp "Жук 中.bmp" "😀.bmp")
native pixpeek -h "${all[@]}"
windows pixpeek -h '*.bmp'
same "pixpeek '*.bmp'"
native pixpeek --json "${all[@]}"
windows pixpeek --json '*.bmp'
same "pixpeek --json '*.bmp'"
native pixpeek -h -- "${all[@]}"
windows pixpeek -h -- '*.BMP'
same "pixpeek -- '*.BMP' (expanded after --)"
native pixpeek 'none*.bmp'
windows pixpeek 'none*.bmp'
same "pixpeek 'none*.bmp' (matching nothing)"
status "pixpeek 'none*.bmp'" 2
native pixpeek -a "Жук 中.bmp"
windows pixpeek -a 'Ж*'
same "pixpeek 'Ж*' (one name in UTF-8)"
native pixpeek -p set1/x.bmp set1/Y.bmp
windows pixpeek -p 'set1/*.bmp'
same "pixpeek 'set1/*.bmp'"
native pixpeek set1/x.bmp set2/x.bmp
windows pixpeek 'se?*/x.bmp'
same "pixpeek 'se?*/x.bmp' (a pattern in the folder part)"
native pixpeek a.bmp set2/x.bmp 'none*' set1/x.bmp set1/Y.bmp
windows pixpeek a.bmp 'set2/*' 'none*' 'set1/*'
same "pixpeek with names and patterns mixed"
native pixpeek -h set1/x.bmp set1/Y.bmp
windows pixpeek -h 'set1\*'
same "pixpeek 'set1\*'" files
if ! grep -qxF '==> set1\Y.bmp <==' "$work/w.out"; then
  fail "pixpeek 'set1\*' did not keep the folder part as typed"
fi
native pixpeek '-*' a.bmp
windows pixpeek '-*' a.bmp
same "pixpeek '-*' (an option, not expanded)"
status "pixpeek '-*'" 5
sub=

# Options that begin with '/': alone, in capitals, and with a further '/',
# which only POSIX takes for an absolute path.
native pixpeek -a sample.bmp
windows pixpeek /a sample.bmp
same "pixpeek /a"
native pixpeek -P four.bmp
windows pixpeek /P four.bmp
same "pixpeek /P"
native pixpeek -a sample.bmp
windows pixpeek /a/b sample.bmp
same "pixpeek /a/b (an option on Windows)"
native pixpeek -tmp/x.bmp
windows pixpeek /tmp/x.bmp
same "pixpeek /tmp/x.bmp (an invalid option on Windows)"
status "pixpeek /tmp/x.bmp" 5
native pixtrim -x=3,40 -y=2,30 wide.bmp cut
windows pixtrim /x=3,40 /Y=2,30 wide.bmp cut
same "pixtrim /x= /Y="
native pixweld -d sample.bmp mono.bmp joined
windows pixweld /d sample.bmp mono.bmp joined
same "pixweld /d" files

# Names in UTF-8 through every tool, in the report, the messages and the
# progress lines; the ones without '.' get ".bmp".
names=("é.bmp" "Жук" "中 文 图" "😀 smile" "a b c")
i=0
for name in "${names[@]}"; do
  i=$((i + 1))
  for run in native windows; do
    $run pixtrim -x=1,60 -y=2,50 sample.bmp "$name"
  done
  same "pixtrim into '$name'"
  for run in native windows; do $run pixpeek -a "$name"; done
  same "pixpeek '$name'"
  for run in native windows; do $run pixweld -l "$name" "$name" "$name $i"; done
  same "pixweld into '$name $i'"
  for run in native windows; do $run pixslim "$name $i" "slim $name"; done
  same "pixslim into 'slim $name'"
  # The name is taken now: status 4, and the file stays as it was.
  for run in native windows; do $run pixtrim -x=1,5 mono.bmp "$name"; done
  same "pixtrim onto the existing '$name'"
  status "pixtrim onto the existing '$name'" 4
  for run in native windows; do $run pixpeek "missing $name"; done
  same "pixpeek on the missing 'missing $name'"
done

# A destination that exists, for every writing tool.
for run in native windows; do $run pixslim sample.bmp wide.bmp; done
same "pixslim onto wide.bmp"
status "pixslim onto wide.bmp" 4
for run in native windows; do $run pixweld -r sample.bmp sample.bmp sample; done
same "pixweld onto sample"
status "pixweld onto sample" 4

# A path of more than 260 characters, relative and as a drive's path.
long=$(printf 'a folder of some fifty characters, number %s ------/' {1..6})
long=${long%/}
mkdir -p "$N/$long" "$W/$long"
[ ${#long} -gt 260 ] || fail "the long path has only ${#long} characters"
native pixtrim -x=1,30 sample.bmp "$long/Длинный путь"
windows pixtrim -x=1,30 sample.bmp "$long/Длинный путь"
same "pixtrim into a path of ${#long} characters"
native pixslim "$long/Длинный путь" "$long/slim"
windows pixslim "$long/Длинный путь" "$long/slim"
same "pixslim within the long path"
# winepath stops at 260 characters: the twin folder's drive path, then the
# long part.
drive=$(cd "$W" && "$wine" winepath -w "$W" 2>/dev/null | tr -d '\r')
drive="$drive\\${long//\//\\}"
case $drive in
  ?:\\*) ;;
  *) fail "winepath gave no drive's path for $W/$long: '$drive'" ;;
esac
native pixpeek -a "$long/slim.bmp"
windows pixpeek -a "$drive\\slim.bmp"
same "pixpeek on the long path as $(echo "$drive" | cut -c1-3)…" files
cmp -s "$work/n.out" "$work/w.out" || fail "the report of the long path differs"

native pixtrim -x=2,20 sample.bmp "$long/absolute.bmp"
windows pixtrim -x=2,20 sample.bmp "$drive\\absolute.bmp"
same "pixtrim into the long path as a drive's path" files

# A destination on another file system (/dev/shm, a tmpfs on Linux) named
# with '\': the temporary is made beside it, since a rename does not cross
# file systems.
shm=$(mktemp -d /dev/shm/pixwin.XXXXXX) || exit 1
trap 'rm -rf "$work" "$shm"' EXIT
mkdir "$shm/n" "$shm/w"
native pixtrim -x=2,20 sample.bmp "$shm/n/other"
windows pixtrim -x=2,20 sample.bmp "Z:${shm//\//\\}\\w\\other"
same "pixtrim into Z:${shm//\//\\}\\w\\other" files
if ! diff -r "$shm/n" "$shm/w"; then
  fail "the destinations on /dev/shm differ"
fi

# Names with '\', ".\" and a drive letter: the temporary goes into the
# destination's folder, and nothing is left in the current one.
mkdir -p "$N/sub" "$W/sub"
native pixtrim -x=5,9 wide.bmp sub/back
windows pixtrim -x=5,9 'wide.bmp' 'sub\back'
same "pixtrim into sub\\back" files
native pixweld -u sub/back.bmp wide.bmp ./sub/dot
windows pixweld -u 'sub\back.bmp' wide.bmp '.\sub\dot'
same "pixweld into .\\sub\\dot" files
here=$(cd "$W" && "$wine" winepath -w "$W/sub" 2>/dev/null | tr -d '\r')
native pixslim sub/dot.bmp sub/drive
windows pixslim "$here\\dot.bmp" "$here\\drive"
same "pixslim into $(echo "$here" | cut -c1-3)…\\drive" files
sub=sub
native pixtrim -y=1,3 back.bmp ../up
windows pixtrim -y=1,3 back.bmp '..\up'
same "pixtrim into ..\\up" files
sub=
native pixtrim -x=1,2 wide.bmp sub/back
windows pixtrim -x=1,2 wide.bmp 'sub\back'
same "pixtrim onto the existing sub\\back" files
status "pixtrim onto the existing sub\\back" 4
# A folder named with a final separator takes the result under the
# source's name; one that does not exist is status 17.
native pixtrim -x=1,2 wide.bmp sub/
windows pixtrim -x=1,2 wide.bmp 'sub\'
same "pixtrim into the folder sub\\" files
status "pixtrim into the folder sub\\" 0
[ -f "$W/sub/wide.bmp" ] || fail "pixtrim into sub\\ wrote no sub\\wide.bmp"
native pixtrim -x=1,2 wide.bmp nosuch/
windows pixtrim -x=1,2 wide.bmp 'nosuch\'
same "pixtrim into nosuch\\ (no such folder)" files
status "pixtrim into nosuch\\" 17

# An interrupted run (Ctrl-C; wine turns SIGINT into the console's event):
# the run ends with a failure status and leaves neither the hidden
# temporary nor the destination. The event is sent once the temporary
# exists, so that it comes mid-write.
put big.bmp "$native/bmpgen" big.bmp 6000 4000 24 stripes
interrupted() {
  local label=$1 before after pid rc tries=0 seen=
  shift
  before=$(cd "$W" && ls -A)
  (cd "$W" && exec "$wine" "$win/$1.exe" "${@:2}" </dev/null >/dev/null 2>&1) &
  pid=$!
  shopt -s dotglob nullglob
  while [ -z "$seen" ] && [ $tries -lt 2000000 ] && kill -0 $pid 2>/dev/null; do
    temps=("$W"/.pix*)
    [ ${#temps[@]} -gt 0 ] && seen=${temps[0]}
    tries=$((tries + 1))
  done
  shopt -u dotglob nullglob
  if [ -z "$seen" ]; then
    wait $pid
    fail "$label: the run ended before its temporary was seen"
    return
  fi
  kill -INT $pid
  wait $pid
  rc=$?
  after=$(cd "$W" && ls -A)
  if [ $rc = 0 ]; then
    fail "$label: status 0 after Ctrl-C"
  elif [ "$before" != "$after" ]; then
    fail "$label: the folder changed: $(diff <(echo "$before") <(echo "$after") | tr '\n' ' ')"
  else
    passed=$((passed + 1)) && echo "ok: $label (status $rc, nothing left)"
  fi
}
interrupted "pixweld -r interrupted by Ctrl-C" pixweld -r big.bmp big.bmp joined-big
interrupted "pixtrim interrupted by Ctrl-C" pixtrim big.bmp cut-big
rm -f "$N/big.bmp" "$W/big.bmp"

# A source changed or removed while it is read: the result goes to a pipe
# that is read no further until the source has been changed, so the change
# comes mid-run. A changed source gives status 18; a removed one is still
# the file read, and the run succeeds. Natively and under wine alike.
# midway SIDE CHANGE TOOL...: SIDE n or w, CHANGE a command run on the
# source's name.
midway() {
  local side=$1 change=$2 dir=$N pid
  shift 2
  [ "$side" = w ] && dir=$W
  cp "$dir/wide.bmp" "$dir/moving.bmp"
  rm -f "$work/pipe" && mkfifo "$work/pipe"
  # Held open for reading and writing, so that neither open waits.
  exec 3<>"$work/pipe"
  (cd "$dir" && exec "$@" moving.bmp - </dev/null >"$work/pipe" 2>"$work/$side.err") &
  pid=$!
  # A first byte shows that the source is open and being read; the rest
  # waits in the full pipe.
  head -c 1 <&3 >/dev/null
  $change "$dir/moving.bmp"
  exec 4<"$work/pipe" 3<&-
  cat <&4 >/dev/null
  exec 4<&-
  wait $pid
  echo $? >"$work/$side.rc"
  : >"$work/$side.out"
  rm -f "$dir/moving.bmp" "$work/pipe"
}
grow() { printf 'more' >>"$1"; }
for change in grow rm; do
  midway n $change "$native/pixtrim" -x=0,600
  midway w $change "$wine" "$win/pixtrim.exe" -x=0,600
  same "pixtrim into a pipe, the source changed meanwhile by $change"
done
midway w grow "$wine" "$win/pixtrim.exe" -x=0,600
status "pixtrim with its source grown meanwhile" 18

# A piped source is copied into an unnamed file in the temporary folder
# (under wine the prefix's, %TEMP%) and read from there: the bytes are those
# of the native run, and the folder holds nothing more afterwards.
wintemp=$("$wine" cmd /c 'echo %TEMP%' </dev/null 2>/dev/null | tr -d '\r')
wintemp=$("$wine" winepath -u "$wintemp" </dev/null 2>/dev/null | tr -d '\r')
if [ -d "$wintemp" ]; then
  before=$(ls -A "$wintemp")
  for run in native windows; do
    $run pixslim - - <"$N/wide.bmp"
    mv "$work/${run:0:1}.out" "$work/${run:0:1}.piped"
    : >"$work/${run:0:1}.out"
  done
  same "pixslim - - on a piped source"
  cmp -s "$work/n.piped" "$work/w.piped" || fail "pixslim - -: the results differ"
  [ "$(ls -A "$wintemp")" = "$before" ] || fail "pixslim - - left files in $wintemp"
else
  fail "no temporary folder of wine's: '$wintemp'"
fi

# A folder the user may not write to: status 17 and the same message, and
# the folder stays empty. Root writes anywhere, so there both runs are
# those of an unprivileged user (nobody), with tools and a Wine prefix it
# can reach.
mkdir "$N/ro" "$W/ro"
chmod 0555 "$N/ro" "$W/ro"
as_user=()
if [ "$(id -u)" = 0 ]; then
  chmod 0755 "$work"
  mkdir "$work/user" "$work/tools"
  cp "$native/pixtrim" "$win/pixtrim.exe" "$work/tools/"
  chmod 0755 "$work/tools" "$work/tools/"*
  chown 65534:65534 "$work/user"
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups
           env HOME="$work/user" WINEPREFIX="$work/user/prefix")
  (cd "$W" && "${as_user[@]}" "$wine" "$work/tools/pixtrim.exe" --version) >/dev/null 2>&1
  (cd "$N" && "${as_user[@]}" "$work/tools/pixtrim" -x=1,9 sample.bmp ro/out >"$work/n.out" 2>"$work/n.err")
  echo $? >"$work/n.rc"
  (cd "$W" && "${as_user[@]}" "$wine" "$work/tools/pixtrim.exe" -x=1,9 sample.bmp ro/out >"$work/w.out" 2>"$work/w.err")
  echo $? >"$work/w.rc"
else
  native pixtrim -x=1,9 sample.bmp ro/out
  windows pixtrim -x=1,9 sample.bmp ro/out
fi
same "pixtrim into a folder it may not write to"
status "pixtrim into a folder it may not write to" 17
chmod 0755 "$N/ro" "$W/ro"

# The program name from any path and case of its suffix.
cp "$win/pixpeek.exe" "$work/PixPeek.EXE"
(cd "$W" && "$wine" "$work/PixPeek.EXE" --version >"$work/w.out" 2>/dev/null)
case $(cat "$work/w.out") in
  "PixPeek "[0-9]*) passed=$((passed + 1)) && echo "ok: PixPeek.EXE --version" ;;
  *) fail "PixPeek.EXE --version printed '$(cat "$work/w.out")'" ;;
esac

echo "$passed cases the same, $failed failures"
[ $failed = 0 ]
