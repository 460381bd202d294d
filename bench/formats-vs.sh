#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The formats written (JPEG, WebP, AVIF, PNG) by quintaro-batch beside vipsthumbnail and
# ImageMagick: 16 photos of 1 to 24 megapixels to 1920 pixels at quality 80; for each tool and
# format the time per photo (median of the runs, one thread or job and all of them), the mean file
# size, and the closeness (PSNR, SSIM) to the tool's own resampled picture written losslessly (the
# encoder's loss alone) and to quintaro-batch's exact Lanczos-3 picture (what the user gets).
# See bench/README.md.
set -euo pipefail
# The whole script is one block, read before it runs: editing the file meanwhile changes nothing.
{

ROOT=$(cd "$(dirname "$0")/.." && pwd)
COMMAND="bench/formats-vs.sh${*:+ $*}"
PYTHON=/usr/bin/python3
HELPER=$ROOT/bench/formats-vs.py
# ImageMagick 6 as Debian ships it (convert may be something else earlier on PATH).
MAGICK=/usr/bin/convert-im6.q16

RUNS=3
COUNT=16
SIZE=1920
QUALITY=80
FORMATS="jpeg webp avif png"
BATCH=$ROOT/build/quintaro-batch
OUT=$ROOT/bench/formats-vs.md
WORK=
KEEP=0
JOBS=$(nproc)
SETTINGS=1

usage() {
  cat <<EOF
Usage: bench/formats-vs.sh [options]

  --runs N        timed runs per command; the table shows their median (default $RUNS)
  --count N       photos in the set (default $COUNT)
  --formats LIST  among "jpeg webp avif png" (default all four)
  --batch PATH    the quintaro-batch to time (default build/quintaro-batch, a Release build)
  --out FILE      where to write the Markdown tables (default bench/formats-vs.md)
  --work DIR      keep the photos and results in DIR (made again only when missing)
  --no-settings   leave out the encoders alone (our pictures through vips's and other settings)
  --help          this text
EOF
}

while (($#)); do
  case $1 in
  --runs) RUNS=${2:?}; shift ;;
  --count) COUNT=${2:?}; shift ;;
  --formats) FORMATS=${2?}; shift ;;
  --batch) BATCH=${2:?}; shift ;;
  --out) OUT=${2:?}; shift ;;
  --work) WORK=${2:?}; KEEP=1; shift ;;
  --no-settings) SETTINGS=0 ;;
  --help) usage; exit 0 ;;
  *) usage >&2; exit 2 ;;
  esac
  shift
done

for tool in "$BATCH" "$MAGICK" "$(command -v vipsthumbnail || true)" "$(command -v heif-convert || true)"; do
  [[ -n $tool && -x $tool ]] || {
    echo "formats-vs.sh: missing ${tool:-vipsthumbnail or heif-convert} (apt-get install" \
      "libvips-tools imagemagick libheif-examples; build quintaro-batch)" >&2
    exit 2
  }
done
if [[ -z $WORK ]]; then
  WORK=$(mktemp -d)
  trap '[[ $KEEP == 1 ]] || rm -rf "$WORK"' EXIT
fi
SRC=$WORK/photos
echo "making $COUNT photos in $SRC" >&2
"$PYTHON" "$HELPER" photos "$SRC" "$COUNT"
mapfile -t PHOTOS < <(find "$SRC" -maxdepth 1 -name '*.jpg' | sort)

# The extension and the quality argument each tool takes for a format. PNG is lossless: vips has
# no quality for it, and ImageMagick's -quality would set its compression level and filter
# instead, so both write PNG with their defaults.
ext() { case $1 in jpeg) echo jpg ;; *) echo "$1" ;; esac; }
vips_options() { [[ $1 == png ]] && echo "" || echo "[Q=$QUALITY]"; }
magick_quality() { [[ $1 == png ]] || echo "-quality $QUALITY"; }

# One command over the whole set into DIR (emptied first): ours, vips or magick; THREADS 1 or all.
run_tool() {
  local tool=$1 format=$2 threads=$3 dir=$4
  rm -rf "$dir"
  mkdir -p "$dir"
  case $tool in
  ours)
    local jobs=$JOBS
    [[ $threads == 1 ]] && jobs=1
    "$BATCH" --size "$SIZE" --quality "$QUALITY" --format "$format" --jobs "$jobs" --quiet \
      "$SRC" "$dir" >/dev/null
    ;;
  vips)
    # vipsthumbnail takes every photo in one process, one after another.
    if [[ $threads == 1 ]]; then
      VIPS_CONCURRENCY=1 vipsthumbnail -s "$SIZE" -o "$dir/%s.$(ext "$format")$(vips_options "$format")" "${PHOTOS[@]}"
    else
      vipsthumbnail -s "$SIZE" -o "$dir/%s.$(ext "$format")$(vips_options "$format")" "${PHOTOS[@]}"
    fi
    ;;
  magick)
    # One convert per photo, as a user runs it; Lanczos is its default filter for shrinking,
    # named anyway for the one photo it enlarges.
    local p limit=()
    [[ $threads == 1 ]] && limit=(env MAGICK_THREAD_LIMIT=1)
    for p in "${PHOTOS[@]}"; do
      # shellcheck disable=SC2046
      "${limit[@]}" "$MAGICK" "$p" -filter Lanczos -resize "${SIZE}x${SIZE}" $(magick_quality "$format") \
        "$dir/$(basename "${p%.*}").$(ext "$format")"
    done
    ;;
  esac
}

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# Median seconds per photo of RUNS runs; a command that takes more than SLOW seconds a photo is
# run once (marked "1 run"): vips's AVIF takes minutes for the set.
SLOW=1.5
time_tool() {
  local tool=$1 format=$2 threads=$3 dir=$4 r start times=()
  for ((r = 0; r < RUNS; r++)); do
    start=$(date +%s.%N)
    run_tool "$tool" "$format" "$threads" "$dir"
    times+=("$(echo "$(date +%s.%N) $start $COUNT" | awk '{printf "%.3f\n", ($1 - $2) / $3}')")
    if awk -v t="${times[0]}" -v s="$SLOW" 'BEGIN {exit !(t > s)}'; then
      echo "${times[0]} (1 run)"
      return
    fi
  done
  printf '%s\n' "${times[@]}" | median
}

# The lossless resamples: our exact Lanczos-3 picture and each tool's own.
REF=$WORK/ref
echo "lossless references" >&2
for tool in ours vips magick; do
  (($(find "$REF/$tool" -maxdepth 1 -type f 2>/dev/null | wc -l) == COUNT)) || run_tool "$tool" png all "$REF/$tool"
done

load() { uptime | sed 's/.*load average: //'; }
{
  echo "<!-- Written by $COMMAND on $(date -u '+%Y-%m-%d %H:%M UTC'); $(nproc) processors;"
  echo "     vips $(vips --version | cut -d- -f2), $("$MAGICK" -version | sed -n '1s/Version: //p' | cut -d' ' -f1-3) -->"
  echo
  echo "$COUNT photos ($(du -sh "$SRC" | cut -f1) of JPEG, 1 to 24 megapixels) to $SIZE pixels at quality $QUALITY;"
  echo "seconds per photo, medians of $RUNS runs of the whole set; closeness as PSNR (dB) / SSIM, means"
  echo "over the photos. Load average at the start: $(load)."
} >"$OUT.tmp"

declare -A NAME=([ours]="quintaro-batch" [vips]="vipsthumbnail" [magick]="ImageMagick convert")
for format in $FORMATS; do
  {
    echo
    echo "### $format"
    echo
    echo "| Tool | s/photo, 1 job | s/photo, all | mean bytes | against its own resample | against the exact Lanczos-3 |"
    echo "|---|---:|---:|---:|---:|---:|"
  } >>"$OUT.tmp"
  for tool in ours vips magick; do
    echo "$format: $tool" >&2
    dir=$WORK/out/$format-$tool
    one=$(time_tool "$tool" "$format" 1 "$dir")
    all=$(time_tool "$tool" "$format" all "$dir")
    read -r bytes p1 s1 m1 < <("$PYTHON" "$HELPER" closeness "$REF/$tool" "$dir" "$WORK/decoded/$format-$tool")
    read -r _ p2 s2 m2 < <("$PYTHON" "$HELPER" closeness "$REF/ours" "$dir" "$WORK/decoded/$format-$tool")
    mark=""
    ((m2 == 0)) || mark=" ($m2 of other sides)"
    printf '| %s | %s | %s | %s | %s / %s | %s / %s%s |\n' "${NAME[$tool]}" "$one" "$all" "$bytes" \
      "$p1" "$s1" "$p2" "$s2" "$mark" >>"$OUT.tmp"
  done
done
# The encoders alone: our exact pictures (REF/ours, already 1920 pixels, so quintaro-batch writes
# them as read) encoded with our settings, with vips's defaults and with other settings of the
# same libraries; one run on one thread each, seconds a photo including reading the PNG.
if [[ $SETTINGS == 1 ]]; then
  {
    echo
    echo "### The same pictures through other encoder settings"
    echo
    echo "Our exact Lanczos-3 pictures encoded at quality $QUALITY; one run on one thread; closeness to those pictures."
    echo
    echo "| Encoder and settings | s/photo | mean bytes | PSNR / SSIM |"
    echo "|---|---:|---:|---:|"
  } >>"$OUT.tmp"
  settings_row() {
    local name=$1 dir=$WORK/settings/$2 start seconds bytes p s m
    shift 2
    rm -rf "$dir"
    mkdir -p "$dir"
    echo "settings: $name" >&2
    start=$(date +%s.%N)
    "$@" "$dir"
    seconds=$(echo "$(date +%s.%N) $start $COUNT" | awk '{printf "%.3f", ($1 - $2) / $3}')
    read -r bytes p s m < <("$PYTHON" "$HELPER" closeness "$REF/ours" "$dir" "$WORK/decoded/settings-$(basename "$dir")")
    printf '| %s | %s | %s | %s / %s |\n' "$name" "$seconds" "$bytes" "$p" "$s" >>"$OUT.tmp"
  }
  each_ref() { # COMMAND-PREFIX... EXT DIR: runs PREFIX REF OUT for every reference
    local dir=${*: -1} ext=${*: -2:1} f
    local cmd=("${@:1:$#-2}")
    for f in "$REF"/ours/*.PNG; do
      "${cmd[@]}" "$f" "$dir/$(basename "${f%.*}").$ext" >/dev/null 2>&1
    done
  }
  ours_on_refs() { "$BATCH" --size "$SIZE" --quality "$QUALITY" --format "$1" --jobs 1 --quiet "$REF/ours" "$2" >/dev/null; }
  vips_copy() { VIPS_CONCURRENCY=1 vips copy "$1" "$2$VIPS_OPTIONS"; }
  heif_enc() { heif-enc -q "$QUALITY" -p threads=1 "${HEIF_PARAMS[@]}" -o "$2" "$1"; }
  cwebp_q() { cwebp -q "$QUALITY" "${CWEBP_PARAMS[@]}" "$1" -o "$2"; }
  settings_row "quintaro-batch WebP (libwebp, method 4)" webp-ours ours_on_refs webp
  VIPS_OPTIONS="[Q=$QUALITY]"
  settings_row "vips webpsave defaults (effort 4, no smart subsampling)" webp-vips each_ref vips_copy webp
  CWEBP_PARAMS=(-m 4 -sharp_yuv)
  settings_row "cwebp -m 4 -sharp_yuv (vips's smart-subsample)" webp-sharp each_ref cwebp_q webp
  CWEBP_PARAMS=(-m 6)
  settings_row "cwebp -m 6" webp-m6 each_ref cwebp_q webp
  settings_row "quintaro-batch AVIF (aom speed 8, 4:2:0, tune ssim)" avif-ours ours_on_refs avif
  settings_row "vips heifsave defaults (effort 4: aom speed 5)" avif-vips each_ref vips_copy avif
  # Ours a little above Q: where its files reach the size of vips's.
  for q in $((QUALITY + 1)) $((QUALITY + 2)); do
    ours_q() { "$BATCH" --size "$SIZE" --quality "$q" --format avif --jobs 1 --quiet "$REF/ours" "$1" >/dev/null; }
    settings_row "quintaro-batch AVIF at quality $q" "avif-ours-$q" ours_q
  done
  for params in "speed=6" "speed=7" "speed=9" "speed=8 tune=psnr" "speed=6 tune=psnr"; do
    HEIF_PARAMS=()
    for p in $params; do HEIF_PARAMS+=(-p "$p"); done
    settings_row "heif-enc aom ${params}" "avif-${params// /-}" each_ref heif_enc avif
  done
fi

echo >>"$OUT.tmp"
echo "Load average at the end: $(load)." >>"$OUT.tmp"
mv "$OUT.tmp" "$OUT"
cat "$OUT"
exit
}
