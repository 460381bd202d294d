#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing to build and run, builds Quintaro without its tests and starts it.
set -euo pipefail
cd "$(dirname "$0")"
bash tools/install-packages.sh run
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUINTARO_TESTS=OFF >/dev/null
cmake --build build
if [ -x build/quintaro ]; then
  exec build/quintaro "$@"
else
  exec build/quintaro-batch --help
fi
