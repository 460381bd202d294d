#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The fast resampler against the literal one on many seeded random pictures and sizes, at every
# instruction set this processor has: the same bytes and the same status messages. CI runs a few
# hundred of these cases; this runs as many as asked.
#
#   bench/differential.sh [BUILD_DIR] [CASES] [FIRST_SEED]
#   (defaults: build, 20000, 1; a Release build is much faster)
set -euo pipefail
build=${1:-build}
cases=${2:-20000}
seed=${3:-1}
exe="$build/tests/test_resample"
if [[ ! -x $exe ]]; then
  echo "no $exe: build it first (ninja -C $build test_resample)" >&2
  exit 2
fi
QUINTARO_DIFF_CASES=$cases QUINTARO_DIFF_SEED=$seed exec "$exe" \
  --gtest_filter='Lanczos3Fast.SameAsLiteralOnRandomCases' --gtest_brief=1
