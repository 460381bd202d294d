#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Peak resident memory and time of quintaro-batch --jobs 1 on one large photo at a time, beside
# vipsthumbnail and ImageMagick's convert on the same photos, all to 1920 pixels, JPEG quality 80,
# and the 24-megapixel JPEG once more at its own size (written again, not resampled).
#
# The photos: a 24-megapixel baseline JPEG (6000 x 4000), a 12-megapixel phone JPEG (4032 x 3024)
# at orientations 1 and 6, an 18-megapixel progressive JPEG (5184 x 3456), a 24-megapixel PNG and
# a 12-megapixel BMP, made by make-photo.py, exiftool and ImageMagick. Every command runs RUNS
# times under /usr/bin/time -f '%e %M'; the table gives the median seconds and the largest peak
# resident set of those runs. With --base, a second quintaro-batch (say, one built from an older
# commit) gets its own columns. See bench/README.md.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
PYTHON=/usr/bin/python3
TIME=/usr/bin/time
RUNS=3
BATCH=$ROOT/build/quintaro-batch
BASE=
OUT=
KEEP=0

usage() {
  cat <<EOF
Usage: bench/memory.sh [options]

  --runs N       runs per command; the table shows the median time and the largest peak (default $RUNS)
  --batch PATH   the quintaro-batch measured (default build/quintaro-batch; build it in Release)
  --base PATH    another quintaro-batch measured beside it, as "before"
  --out FILE     also write the Markdown table to FILE
  --keep         keep the temporary directory (its path is printed)
EOF
}

while [ $# -gt 0 ]; do
  case "$1" in
  --runs) RUNS=$2; shift 2 ;;
  --batch) BATCH=$2; shift 2 ;;
  --base) BASE=$2; shift 2 ;;
  --out) OUT=$2; shift 2 ;;
  --keep) KEEP=1; shift ;;
  -h | --help) usage; exit 0 ;;
  *) usage >&2; exit 2 ;;
  esac
done

for tool in "$TIME" "$PYTHON" exiftool convert vipsthumbnail "$BATCH" ${BASE:+"$BASE"}; do
  command -v "$tool" >/dev/null || { echo "memory.sh: $tool is missing" >&2; exit 2; }
done

WORK=$(mktemp -d /tmp/quintaro-memory.XXXXXX)
if [ "$KEEP" = 1 ]; then echo "keeping $WORK" >&2; else trap 'rm -rf "$WORK"' EXIT; fi

# One directory a photo, so that quintaro-batch converts that photo alone.
photo() { # NAME: the directory of case NAME
  mkdir -p "$WORK/in/$1" && echo "$WORK/in/$1"
}
echo "making the photos..." >&2
"$PYTHON" "$ROOT/bench/make-photo.py" 6000 4000 "$(photo jpeg24)/photo.jpg" 90
cp "$WORK/in/jpeg24/photo.jpg" "$(photo same24)/photo.jpg"
"$PYTHON" "$ROOT/bench/make-photo.py" 4032 3024 "$(photo phone1)/photo.jpg" 90
cp "$WORK/in/phone1/photo.jpg" "$(photo phone6)/photo.jpg"
exiftool -q -overwrite_original -n -Orientation=1 "$WORK/in/phone1/photo.jpg"
exiftool -q -overwrite_original -n -Orientation=6 "$WORK/in/phone6/photo.jpg"
"$PYTHON" "$ROOT/bench/make-photo.py" 5184 3456 "$WORK/prog.bmp"
convert "$WORK/prog.bmp" -quality 90 -interlace Plane "$(photo progressive18)/photo.jpg"
"$PYTHON" "$ROOT/bench/make-photo.py" 6000 4000 "$WORK/png.bmp"
convert "$WORK/png.bmp" "$(photo png24)/photo.png"
"$PYTHON" "$ROOT/bench/make-photo.py" 4032 3024 "$(photo bmp12)/photo.bmp"
rm -f "$WORK/prog.bmp" "$WORK/png.bmp"

CASES="jpeg24 phone1 phone6 progressive18 png24 bmp12 same24"
declare -A LABEL=(
  [jpeg24]="24 MP baseline JPEG, 6000 x 4000"
  [phone1]="12 MP phone JPEG, 4032 x 3024, orientation 1"
  [phone6]="12 MP phone JPEG, 4032 x 3024, orientation 6"
  [progressive18]="18 MP progressive JPEG, 5184 x 3456"
  [png24]="24 MP PNG, 6000 x 4000"
  [bmp12]="12 MP BMP, 4032 x 3024"
  [same24]="24 MP baseline JPEG, 6000 x 4000, at its own size (6000 px)"
)
# The size each case is converted to: 1920 px, or the photo's own.
size() { [ "$1" = same24 ] && echo 6000 || echo 1920; }

# Runs a command RUNS times; prints "SECONDS PEAK_MB": the median time, the largest peak.
measure() {
  local times=() peak=0 line
  for _ in $(seq "$RUNS"); do
    rm -rf "$WORK/out" && mkdir -p "$WORK/out"
    line=$("$TIME" -f '%e %M' "$@" 2>&1 >/dev/null | tail -n 1)
    times+=("${line% *}")
    [ "${line#* }" -gt "$peak" ] && peak=${line#* }
  done
  printf '%s %s\n' "$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((RUNS + 1) / 2))p")" \
    "$((peak / 1024))"
}

batch() { # BATCH CASE
  local flags=(--quiet --jobs 1 --size "$(size "$2")" --quality 80)
  [ "$2" = bmp12 ] && flags+=(--read-bmp)
  measure "$1" "${flags[@]}" "$WORK/in/$2" "$WORK/out"
}

header="| Photo | quintaro-batch |"
rule="|---|---|"
if [ -n "$BASE" ]; then
  header="| Photo | before | after |"
  rule="|---|---|---|"
fi
header+=" vipsthumbnail | convert |"
rule+="---|---|"
table=$(
  echo "Peak resident memory (MB) and median time (s) of $RUNS runs, to 1920 px (but the last), JPEG quality 80:"
  echo
  echo "$header"
  echo "$rule"
  for c in $CASES; do
    in=$(ls "$WORK/in/$c"/*)
    row="| ${LABEL[$c]} |"
    if [ -n "$BASE" ]; then
      read -r s m < <(batch "$BASE" "$c")
      row+=" $m MB, $s s |"
    fi
    read -r s m < <(batch "$BATCH" "$c")
    row+=" $m MB, $s s |"
    n=$(size "$c")
    read -r s m < <(measure vipsthumbnail "$in" -s "$n" -o "$WORK/out/%s.jpg[Q=80]")
    row+=" $m MB, $s s |"
    read -r s m < <(measure convert "$in" -auto-orient -resize "${n}x$n" -quality 80 "$WORK/out/r.jpg")
    row+=" $m MB, $s s |"
    echo "$row"
  done
)
echo "$table"
[ -z "$OUT" ] || echo "$table" >"$OUT"
