#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds Quintaro with its tests and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
bash tools/install-packages.sh test
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUINTARO_TESTS=ON >/dev/null
cmake --build build
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure -j2
