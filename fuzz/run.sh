#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzzing tools: builds the libFuzzer targets with clang and runs one of them.
#
#   fuzz/run.sh TARGET SECONDS   fuzz TARGET (bmp, jpeg, png, tiff, ini, webp, heif or write: the
#                                writers' camera data) for SECONDS, at the lowest priority, one
#                                process; the corpus grows in BUILD/corpus/TARGET
#   fuzz/run.sh replay [TARGET]  run every seed and regression input once and stop
#   fuzz/run.sh seeds            write the seed inputs into fuzz/seeds again
#
# BUILD is $QUINTARO_FUZZ_BUILD or build-fuzz beside this folder, built with $QUINTARO_FUZZ_JOBS
# jobs (default 1). An input that crashes, leaks, runs out of memory or hangs is written to
# BUILD/artifacts/TARGET/; once the fault is fixed, copy it into fuzz/regressions/TARGET/, which
# CI replays under the sanitizers.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="${QUINTARO_FUZZ_BUILD:-$root/build-fuzz}"

build_targets() {
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUINTARO_FUZZ=ON -DQUINTARO_TESTS=OFF \
      -DQUINTARO_GUI=OFF >/dev/null
  fi
  nice -n 19 ninja -C "$build" -j"${QUINTARO_FUZZ_JOBS:-1}" fuzz_bmp fuzz_jpeg fuzz_png fuzz_tiff fuzz_ini \
    fuzz_webp fuzz_heif fuzz_write make_fuzz_seeds >/dev/null
}

check_target() {
  case "$1" in
  bmp | jpeg | png | tiff | ini | webp | heif | write) ;;
  *)
    echo "unknown target: $1 (bmp, jpeg, png, tiff, ini, webp, heif or write)" >&2
    exit 2
    ;;
  esac
}

# 4 MB is what a target admits for one picture; a single allocation past 64 MB or a process
# past 1 GB is a fault of the memory checks, not of the machine.
limits=(-rss_limit_mb=1024 -malloc_limit_mb=64 -timeout=10)
# Leaks inside libraries that our code cannot reach (see the file) are left aside, as in CI.
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp}"

case "${1:-}" in
replay)
  build_targets
  for t in ${2:-bmp jpeg png tiff ini webp heif write}; do
    check_target "$t"
    inputs=("$here/seeds/$t" "$here/regressions/$t")
    "$build/fuzz/fuzz_$t" "${limits[@]}" -runs=0 "${inputs[@]}" 2>&1 | tail -1
  done
  ;;
seeds)
  build_targets
  "$build/fuzz/make_fuzz_seeds" "$here/seeds"
  ;;
bmp | jpeg | png | tiff | ini | webp | heif | write)
  target="$1"
  seconds="${2:?how many seconds}"
  build_targets
  corpus="$build/corpus/$target"
  artifacts="$build/artifacts/$target"
  mkdir -p "$corpus" "$artifacts" "$build/logs"
  log="$build/logs/$target-$(date +%Y%m%d-%H%M%S).log"
  echo "fuzzing $target for $seconds s; log $log"
  # The corpus directory comes first: new inputs go there, never into the seeds.
  status=0
  nice -n 19 "$build/fuzz/fuzz_$target" "${limits[@]}" -max_total_time="$seconds" \
    -print_final_stats=1 -artifact_prefix="$artifacts/" \
    "$corpus" "$here/seeds/$target" "$here/regressions/$target" >"$log" 2>&1 || status=$?
  grep -E '^stat::number_of_executed_units|^Done|^==.*ERROR|^SUMMARY|artifact' "$log" || true
  exit "$status"
  ;;
*)
  sed -n '2,12p' "$0" >&2
  exit 2
  ;;
esac
