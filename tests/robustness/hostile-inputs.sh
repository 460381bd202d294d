#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Hostile sizes and names. Sizes up to 2147483647, asked for or claimed by tiny files, fail per
# file at once with bounded memory. Directory entries named with CR, LF, quotes, '*', '?', bytes
# that are not UTF-8, 255 bytes, or like options are converted under their own name or left out,
# never read as another path or as an option. A source directory that cannot be read holds no
# images.
source "$(dirname "$0")/lib.sh"

# The memory budget is half of what the process can have, so whether a huge picture fits
# depends on the machine. A limit on the address space (4 GB: a budget under 2 GB) makes it the
# same everywhere; a sanitizer's runtime cannot start under one, and then only sizes that no
# machine could hold are asked for (a terabyte and more).
limit_kb=4000000
if { (ulimit -v $limit_kb && exec "$QUINTARO_BATCH" --help) >/dev/null 2>&1; } 2>/dev/null; then
  limited=1
  sizes=(1 65500 65536 1000000 2147483647)
  jpeg_claims=("65500 65500" "65535 65535" "65535 40000" "40000 65535" "30000 30000")
  bmp_claims=("2147483647 2147483647" "2147483647 1" "1 2147483647" "65536 65536" "-5 7")
else
  limited=0
  limit_kb=unlimited
  cannot_run "sizes and claims a 4 GB address space must refuse (no run starts under that limit)"
  sizes=(1 1000000 2147483647)
  jpeg_claims=()
  bmp_claims=("2147483647 2147483647" "2147483647 65535" "-5 7")
fi

# run_measured OUT COMMAND...: runs it under the limit; status in $status, peak memory (KB) in
# $peak_kb when /usr/bin/time can tell it, milliseconds in $took.
peak_kb=0
[ -x /usr/bin/time ] || cannot_run "peak memory of each run (no /usr/bin/time)"
run_measured() {
  local out="$1" start
  shift
  status=0
  start=$(now_ms)
  if [ -x /usr/bin/time ]; then
    (ulimit -v $limit_kb && exec /usr/bin/time -o "$work/time" -f %M "$@") >"$out" \
      2>"$work/err" || status=$?
    peak_kb=$(tail -1 "$work/time")
  else
    (ulimit -v $limit_kb && exec "$@") >"$out" 2>"$work/err" || status=$?
  fi
  took=$(($(now_ms) - start))
}
# Ample for a run over small files, under a sanitizer too.
memory_bound_kb=400000
worst_kb=0
check_bounds() { # WHAT
  [ "$peak_kb" -le $memory_bound_kb ] || fail "$1: peak memory $peak_kb KB"
  [ "$peak_kb" -le $worst_kb ] || worst_kb=$peak_kb
  [ $took -lt 30000 ] || fail "$1 took $took ms"
  echo "$1: status $status, $took ms, peak $peak_kb KB"
}

# ---- sizes asked for ----
photos="$work/photos"
mkdir -p "$photos" "$work/out"
"$PICTURE_TOOL" make "$photos/p.jpg" 64 48 1
"$PICTURE_TOOL" make "$photos/q.bmp" 48 64 2
for size in "${sizes[@]}"; do
  for kind in jpeg bmp; do
    flags=()
    [ $kind = jpeg ] || flags=(--read-bmp --write-bmp)
    run_measured /dev/null "$QUINTARO_BATCH" --quiet /ENGLISH "${flags[@]}" --size $size \
      "$photos" "$work/out"
    if [ $size -eq 1 ]; then
      [ $status -eq 0 ] || fail "--size 1 ($kind): exit status $status"
    else
      # Beyond the budget: the file fails alone, at once, and nothing is written.
      [ $status -eq 3 ] || fail "--size $size ($kind): exit status $status, expected 3"
      grep -q "Could not convert" "$work/err" || fail "--size $size ($kind): the file is not named"
      [ -z "$(ls "$work/out")" ] || fail "--size $size ($kind) wrote $(ls "$work/out")"
    fi
    check_bounds "--size $size ($kind)"
    rm -f "$work/out"/*
  done
done
# Past the largest integer the size is a wrong entry.
status=0
batch --size 2147483648 "$photos" "$work/out" 2>/dev/null || status=$?
[ $status -eq 2 ] || fail "--size 2147483648: exit status $status, expected 2"

# ---- sizes claimed by tiny files ----
claims="$work/claims"
mkdir -p "$claims"
n=0
for dims in "${jpeg_claims[@]}"; do
  "$PICTURE_TOOL" claim "$claims/claim$n.jpg" $dims
  n=$((n + 1))
done
for dims in "${bmp_claims[@]}"; do
  "$PICTURE_TOOL" claim "$claims/claim$n.bmp" $dims
  n=$((n + 1))
done
cp "$photos/p.jpg" "$claims/zz-good.jpg" # converted after all of them
cp "$photos/q.bmp" "$claims/zz-good.bmp"
for kind in jpeg bmp; do
  flags=()
  ext=JPG
  if [ $kind = bmp ]; then
    flags=(--read-bmp --write-bmp)
    ext=BMP
  fi
  claimed=$(find "$claims" -name "claim*.$(printf '%s' $ext | tr '[:upper:]' '[:lower:]')" | wc -l)
  run_measured /dev/null "$QUINTARO_BATCH" --quiet /ENGLISH "${flags[@]}" --jobs 1 --size 100 \
    "$claims" "$work/out"
  expected=3
  [ "$claimed" -gt 0 ] || expected=0
  [ $status -eq $expected ] || fail "claimed sizes ($kind): exit status $status, expected $expected"
  [ "$(grep -c 'Could not convert' "$work/err")" -eq "$claimed" ] ||
    fail "claimed sizes ($kind): not every claim was named: $(cat "$work/err")"
  "$PICTURE_TOOL" check 100 "$work/out/zz-good.$ext" ||
    fail "the good file after the claims was not converted"
  [ "$(ls "$work/out")" = "zz-good.$ext" ] || fail "a claimed picture was written: $(ls "$work/out")"
  check_bounds "$claimed claimed sizes ($kind)"
  rm -f "$work/out"/*
done

# ---- names ----
# Each entry is converted under its own name or left out; nothing else appears, and no other
# path is read or written. A CR or LF in a name leaves the entry out.
names="$work/names"
out="$work/names-out"
mkdir -p "$names" "$out"
long="$(printf 'L%.0s' $(seq 251)).jpg" # 255 bytes
declare -a convert=(
  "-x.jpg" "--help.jpg" "--size 5.jpg" "ENGLISH.jpg" "%s%n.jpg" '$(rm -rf x).jpg' "quote\"d.jpg" "it's.jpg" "star*.jpg"
  "what?.jpg" "*.jpg" "?.jpg" " lead and trail .jpg" $'tab\there.jpg' $'bad\xff\xfebytes.jpg'
  $'latin1 \xe9t\xe9.jpg' "Ärlig åtgärd.jpg" "$long" "..jpg" ".hidden.jpg" "a.b.c.jpg"
  "back\\slash.jpg"
)
declare -a leave_out=($'line\nfeed.jpg' $'carriage\rreturn.jpg' $'both\r\n.jpg' $'x.jpg\n')
seed=10
for name in "${convert[@]}" "${leave_out[@]}"; do
  "$PICTURE_TOOL" make "$names/$name" 24 16 $((seed++))
done
# Decoys: the paths a name split at its line break, or taken as a pattern, would lead to.
mkdir -p "$names/line" "$names/carriage"
printf 'decoy' >"$names/feed.jpg"
printf 'decoy' >"$names/return.jpg"
status=0
batch --size 20 --jobs 1 "$names" "$out" >/dev/null 2>"$work/err" || status=$?
[ $status -eq 3 ] || fail "names: exit status $status (the two decoys must fail), $(cat "$work/err")"
for name in "${convert[@]}"; do
  new="${name%.*}.JPG"
  [ -f "$out/$new" ] || fail "$(printf '%q' "$name") was not converted under its own name"
  "$PICTURE_TOOL" check 20 "$out/$new" || fail "$(printf '%q' "$new") is not a picture"
done
for name in "${leave_out[@]}"; do
  [ ! -e "$out/${name%.*}.JPG" ] || fail "$(printf '%q' "$name") was converted"
done
expected=$((${#convert[@]}))
got=$(find "$out" -mindepth 1 | wc -l)
[ "$got" -eq "$expected" ] || fail "names: $got entries written, expected $expected: $(ls -b "$out")"
[ "$(grep -c 'Could not convert' "$work/err")" -eq 2 ] || fail "names: $(cat "$work/err")"
grep -qF "Could not convert: $names/feed.jpg" "$work/err" || fail "names: decoy feed.jpg"
[ "$(cat "$names/feed.jpg")" = decoy ] || fail "names: the decoy was changed"
# In place, with the same names: every one converted and renamed, the left-out ones untouched.
rm "$names/feed.jpg" "$names/return.jpg"
batch --size 20 --yes --jobs 1 "$names" "$names" >/dev/null || fail "names in place: $?"
for name in "${convert[@]}"; do
  new="${name%.*}.JPG"
  "$PICTURE_TOOL" check 20 "$names/$new" || fail "$(printf '%q' "$new") in place"
  [ ! -e "$names/$name" ] || fail "$(printf '%q' "$name") is still there beside its conversion"
done
for name in "${leave_out[@]}"; do
  "$PICTURE_TOOL" check 0 "$names/$name" || fail "$(printf '%q' "$name") was changed in place"
done
echo "names: ${#convert[@]} converted under their own names, ${#leave_out[@]} left out"

# Directories named with a line break, '*' and '?' are taken as they are: not split at the
# break (the decoy directory "we" stays untouched), not read as patterns.
odd_src="$work/we"$'\n'"ird*?src"
odd_dest="$work/out"$'\r'"*"
mkdir -p "$odd_src" "$odd_dest" "$work/we"
"$PICTURE_TOOL" make "$odd_src/a.jpg" 40 30 20
"$PICTURE_TOOL" make "$work/we/decoy.jpg" 40 30 21
batch --size 20 "$odd_src" "$odd_dest" >/dev/null || fail "odd directory names: $?"
[ "$(ls "$odd_dest")" = a.JPG ] || fail "odd directory names: $(ls -b "$odd_dest")"
[ "$(ls "$work/we")" = decoy.jpg ] || fail "odd directory names: the decoy was touched"

# Two photos whose names differ only in capitals, converted in place: photo.jpg would become
# photo.JPG and replace the other photo, so its result takes its whole name (photo.jpg.JPG) and
# photo.jpg stays; photo.JPG converts from its own picture. One at a time and two at once alike.
for jobs in 1 2; do
  pair="$work/pair$jobs"
  alone="$work/alone$jobs"
  mkdir -p "$pair" "$alone"
  "$PICTURE_TOOL" make "$pair/photo.jpg" 40 30 30
  "$PICTURE_TOOL" make "$pair/photo.JPG" 40 30 31
  "$PICTURE_TOOL" make "$pair/other.jpg" 40 30 32
  cp "$pair/photo.jpg" "$work/photo.jpg.orig"
  cp "$pair/photo.JPG" "$alone/"
  cp "$pair/photo.jpg" "$alone/lower.jpg"
  batch --size 20 --yes --jobs 1 "$alone" "$alone" >/dev/null || fail "one photo alone: $?"
  batch --size 20 --yes --jobs $jobs "$pair" "$pair" >/dev/null 2>"$work/err" ||
    fail "names in other capitals: exit status $?: $(cat "$work/err")"
  cmp -s "$pair/photo.jpg" "$work/photo.jpg.orig" || fail "photo.jpg was changed"
  cmp -s "$pair/photo.JPG" "$alone/photo.JPG" || fail "photo.JPG is not its own conversion"
  cmp -s "$pair/photo.jpg.JPG" "$alone/lower.JPG" || fail "photo.jpg.JPG is not photo.jpg's"
  [ "$(LC_ALL=C ls "$pair" | tr '\n' ' ')" = "other.JPG photo.JPG photo.jpg photo.jpg.JPG " ] ||
    fail "names in other capitals: $(ls "$pair")"
done
echo "names in other capitals: the other photo kept, each converted under its own name"

# A source or destination directory named like an option is taken as one unless it follows --.
mkdir -p "$work/--help" "$work/-x"
cp "$photos/p.jpg" "$work/--help/"
(cd "$work" && batch --size 20 -- --help -x >/dev/null) || fail "directories after --: $?"
[ -f "$work/-x/p.JPG" ] || fail "directories after --: nothing converted"
status=0
(cd "$work" && batch --size 20 -x --help >/dev/null 2>&1) || status=$?
[ $status -eq 2 ] || fail "-x as an option: exit status $status, expected 2"

# ---- a source directory that cannot be read ----
if unprivileged_ok; then
  locked="$work/locked"
  mkdir -p "$locked" "$work/locked-out"
  cp "$photos/p.jpg" "$locked/"
  chmod 311 "$locked" # can be entered, not listed
  give_to_unprivileged "$work/locked-out"
  status=0
  unprivileged_batch --quiet /ENGLISH --size 20 "$locked" "$work/locked-out" \
    >/dev/null 2>"$work/err" || status=$?
  [ $status -eq 1 ] || fail "unreadable source: exit status $status, expected 1"
  grep -qx "No images were found." "$work/err" || fail "unreadable source: $(cat "$work/err")"
  # A photo that cannot be read fails alone; the others convert.
  chmod 755 "$locked"
  cp "$photos/p.jpg" "$locked/r.jpg"
  chmod 000 "$locked/p.jpg"
  status=0
  unprivileged_batch --quiet /ENGLISH --size 20 "$locked" "$work/locked-out" \
    >/dev/null 2>"$work/err" || status=$?
  [ $status -eq 3 ] || fail "unreadable photo: exit status $status, expected 3"
  grep -qF "Could not convert: $locked/p.jpg" "$work/err" || fail "unreadable photo not named"
  [ -f "$work/locked-out/r.JPG" ] || fail "the readable photo was not converted"
  echo "unreadable source directory: no images; unreadable photo: failed alone"
else
  cannot_run "unreadable source (no way to run without privileges)"
fi
echo "hostile inputs: worst peak memory $worst_kb KB"
finish
