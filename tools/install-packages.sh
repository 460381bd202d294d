#!/usr/bin/env bash
# Installs the Debian packages Quintaro needs to build, run and test, when they are missing.
# Run as root or with sudo available.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libjpeg62-turbo-dev libicu-dev
  qt6-base-dev qt6-translations-l10n fonts-dejavu-core
  googletest libgtest-dev libgmock-dev
  # The robustness tests: peak memory of a run (/usr/bin/time), a user without privileges
  # (setpriv), immutable files (chattr). The fuzz targets: clang with libFuzzer and the sanitizers.
  time util-linux e2fsprogs
  # quintaro-batch's reports are read back with Python's json module (/usr/bin/python3).
  python3
  clang libclang-rt-14-dev
)
# Not here: slurm-wlm and munge. Their maintainer scripts start and enable the daemons system-wide
# with the default configuration; tests/cluster/slurm-array.sh installs them with every start
# forbidden and runs daemons of its own.
if [ "${QUINTARO_EXTRA_PACKAGES:-}" != "" ]; then
  read -r -a extra <<<"$QUINTARO_EXTRA_PACKAGES"
  packages+=("${extra[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
