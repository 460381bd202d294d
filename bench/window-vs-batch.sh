#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The window's batch against quintaro-batch on the same photos, in one run: quintaro-batch with
# --jobs 1, 2 and 4 (seconds and peak memory) and the window (one photo per processor), each
# ROUNDS times, alternating; prints the median seconds and the window's time as a share of
# --jobs 1. Needs a build with -DQUINTARO_BENCH=ON (bench/window_bench).
#
#   bench/window-vs-batch.sh [BUILD] [PHOTOS] [ROUNDS]     (defaults: build-bench 16 5)
set -euo pipefail
build=${1:-build-bench}
photos=${2:-16}
rounds=${3:-5}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src"
# Photos of 12 megapixels (4000 x 3000), converted to 1920 pixels, quality 85.
for ((i = 0; i < photos; i++)); do
  /usr/bin/python3 "$here/make-photo.py" 4000 3000 "$work/src/photo$i.jpg" 90
done

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
run_batch() { # jobs -> "seconds peakKB"
  rm -rf "$work/dst" && mkdir "$work/dst"
  /usr/bin/time -f "%e %M" -o "$work/time" "$build/quintaro-batch" --size 1920 --quality 85 \
    --quiet --jobs "$1" "$work/src" "$work/dst" >/dev/null
  cat "$work/time"
}
run_window() {
  rm -rf "$work/dst" && mkdir "$work/dst"
  /usr/bin/time -f "%e %M" -o "$work/time" "$build/bench/window_bench" "$work/src" "$work/dst" \
    1920 85 >"$work/seconds" 2>/dev/null
  echo "$(cat "$work/seconds") $(cut -d' ' -f2 "$work/time")"
}

: >"$work/j1"; : >"$work/j2"; : >"$work/j4"; : >"$work/win"
for ((r = 0; r < rounds; r++)); do
  run_batch 1 >>"$work/j1"
  run_window >>"$work/win"
  run_batch 2 >>"$work/j2"
  run_batch 4 >>"$work/j4"
done
echo "$photos photos of 4000 x 3000 to 1920 px, $(nproc) processors, median of $rounds"
printf '%-26s %9s %12s\n' "" seconds "peak memory"
for k in j1 j2 j4 win; do
  case $k in j1) name="quintaro-batch --jobs 1" ;; j2) name="quintaro-batch --jobs 2" ;;
    j4) name="quintaro-batch --jobs 4" ;; win) name="window (one per processor)" ;; esac
  s=$(cut -d' ' -f1 "$work/$k" | median)
  m=$(cut -d' ' -f2 "$work/$k" | median)
  printf '%-26s %9s %9s MB\n' "$name" "$s" "$((m / 1024))"
done
one=$(cut -d' ' -f1 "$work/j1" | median)
win=$(cut -d' ' -f1 "$work/win" | median)
awk -v w="$win" -v o="$one" -v n="$photos" 'BEGIN {
  printf "window / --jobs 1: %.2f\n", w / o
  t = o / n  # one photo alone
  printf "one photo alone: %.3f s; 8 processors would take about %.2f s for %d photos (%d rounds of 8), %.2f of --jobs 1, if memory bandwidth kept up\n", t, t * int((n + 7) / 8), n, int((n + 7) / 8), t * int((n + 7) / 8) / o
}'
