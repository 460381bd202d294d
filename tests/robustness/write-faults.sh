#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Faults on write: a destination directory that cannot be written, a destination file that
# cannot be replaced, and a disk that fills up (a file-size limit, and a small file system when
# one can be mounted). Each time the file is named as not converted (exit status 3), its old
# destination stays as it was, no temporary file remains, and the batch goes on with the next
# file. Permissions bind only users without privileges: as root the runs are made as nobody.
source "$(dirname "$0")/lib.sh"

src="$work/src"
mkdir -p "$src"
"$PICTURE_TOOL" make "$src/a.jpg" 400 300 1
"$PICTURE_TOOL" make "$src/b.jpg" 400 300 2
"$PICTURE_TOOL" make "$src/c.jpg" 400 300 3
"$PICTURE_TOOL" make "$src/a.bmp" 400 300 4
"$PICTURE_TOOL" make "$src/b.bmp" 40 30 5
old=$'old destination\n'
cases=0

# expect_run DEST STATUS CONVERTED... : after a run, exactly the CONVERTED destinations were
# written, every other old destination is as it was, no temporary file is left, and the status is
# STATUS; stderr (in $work/err) names every file that was not converted.
expect_after() {
  local dest="$1" status="$2" got="$3"
  shift 3
  [ "$got" -eq "$status" ] || {
    cat "$work/err" >&2
    fail "exit status $got, expected $status"
  }
  local entry name
  for entry in "$dest"/*; do
    name="${entry##*/}"
    case "$name" in *quintaro-partial*) fail "temporary file $name was left" ;; esac
  done
  for entry in "$dest"/*; do
    name="${entry##*/}"
    if printf '%s\n' "$@" | grep -qxF "$name"; then
      "$PICTURE_TOOL" check "${check_size:-100}" "$entry" || fail "$name was not converted"
    else
      [ "$(cat "$entry")" = "${old%$'\n'}" ] || fail "$name was changed"
      grep -qF "Could not convert: ${src}/${name%.*}." "$work/err" ||
        fail "$name is not named as not converted"
    fi
  done
  cases=$((cases + 1))
}

# Old destinations of every photo, to be left as they were or replaced whole.
fresh_dest() {
  rm -rf "$1"
  mkdir -p "$1"
  local name
  for name in a b c; do printf '%s' "$old" >"$1/$name.JPG"; done
}

if unprivileged_ok; then
  # A destination directory that cannot be written: nothing is converted, nothing is touched.
  dest="$work/read-only"
  fresh_dest "$dest"
  chmod 555 "$dest"
  status=0
  unprivileged_batch --quiet /ENGLISH --size 100 "$src" "$dest" >/dev/null \
    2>"$work/err" || status=$?
  expect_after "$dest" 3 $status
  [ "$(grep -c 'Could not convert' "$work/err")" -eq 3 ] || fail "not every file was named"

else
  cannot_run "read-only destinations (no way to run without privileges)"
fi

if [ "$(id -u)" -eq 0 ] && unprivileged_ok; then
  # Destination files that cannot be replaced: in a sticky directory, files of another user
  # (root's, the run being nobody's). b.JPG is missing and is written; a.JPG and c.JPG stay.
  dest="$work/sticky"
  fresh_dest "$dest"
  rm "$dest/b.JPG"
  chmod 1777 "$dest"
  status=0
  unprivileged_batch --quiet /ENGLISH --jobs 1 --size 100 "$src" "$dest" \
    >/dev/null 2>"$work/err" || status=$?
  expect_after "$dest" 3 $status b.JPG
else
  cannot_run "files of another user (only root can make them)"
fi

# An immutable destination file refuses even root.
dest="$work/immutable"
fresh_dest "$dest"
if chattr +i "$dest/b.JPG" 2>/dev/null; then
  status=0
  "$QUINTARO_BATCH" --quiet /ENGLISH --size 100 "$src" "$dest" >/dev/null 2>"$work/err" ||
    status=$?
  chattr -i "$dest/b.JPG"
  expect_after "$dest" 3 $status a.JPG c.JPG
else
  cannot_run "immutable files (chattr +i is not possible here)"
fi

# A full disk, as a file-size limit: writing past it fails with EFBIG (SIGXFSZ must not end the
# program). At 400 pixels the 400 x 300 photos need more than 40 KB, the narrow ones less.
for kind in jpeg bmp; do
  lsrc="$work/limit-src-$kind"
  dest="$work/limit-$kind"
  mkdir -p "$lsrc" "$dest"
  ext=JPG
  flags=()
  if [ $kind = bmp ]; then
    ext=BMP
    flags=(--read-bmp --write-bmp)
  fi
  for picture in "big 400 300" "small 400 30" "wide 400 20"; do
    set -- $picture
    "$PICTURE_TOOL" make "$lsrc/$1.$(printf '%s' $ext | tr '[:upper:]' '[:lower:]')" "$2" "$3" 6
  done
  for name in big small; do printf '%s' "$old" >"$dest/$name.$ext"; done
  status=0
  (ulimit -f 40 && exec "$QUINTARO_BATCH" --quiet /ENGLISH "${flags[@]}" --jobs 1 --size 400 \
    "$lsrc" "$dest") >/dev/null 2>"$work/err" || status=$?
  [ $status -lt 128 ] || fail "quintaro-batch was killed by signal $((status - 128))"
  src="$lsrc" check_size=400 expect_after "$dest" 3 $status "small.$ext" "wide.$ext"
done

# A small file system that fills up, when one can be mounted.
if [ "$(id -u)" -eq 0 ] && mkdir -p "$work/small" && mount -t tmpfs -o size=256k tmpfs \
  "$work/small" 2>/dev/null; then
  trap 'umount "$work/small" 2>/dev/null || true; cleanup' EXIT
  # 256 KB hold the small pictures (36 and 24 KB), not the big one (352 KB).
  for name in big small; do printf '%s' "$old" >"$work/small/$name.BMP"; done
  status=0
  "$QUINTARO_BATCH" --quiet /ENGLISH --read-bmp --write-bmp --jobs 1 --size 400 \
    "$work/limit-src-bmp" "$work/small" >/dev/null 2>"$work/err" || status=$?
  src="$work/limit-src-bmp" check_size=400 expect_after "$work/small" 3 $status small.BMP wide.BMP
  umount "$work/small"
else
  cannot_run "a small file system (cannot mount tmpfs here)"
fi
echo "write faults: $cases cases, each file failed alone, old destinations kept, no temporary file left"
finish
