#!/usr/bin/env bash
# Installs what is missing, builds Quintaro and starts it.
set -euo pipefail
cd "$(dirname "$0")"
bash tools/install-packages.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build
if [ -x build/quintaro ]; then
  exec build/quintaro "$@"
else
  exec build/quintaro-batch --help
fi
