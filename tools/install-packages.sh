#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages Quintaro needs, when they are missing, for one of three needs; each
# includes the ones before it:
#   run    build and run both programs (run.sh)
#   test   build and run every test (test.sh; the default)
#   ci     what only CI does beyond that: the fuzz targets and the Debian package test (.ci/run)
# Run as root or with sudo available. QUINTARO_EXTRA_PACKAGES adds packages of your own.
set -euo pipefail
need=${1:-test}

packages=(
  build-essential cmake ninja-build pkg-config
  libjpeg62-turbo-dev libicu-dev libexiv2-dev libpng-dev libtiff-dev
  # WebP (with its demux and mux), HEIC/HEIF/AVIF, and the profiles made for nclx colours. libheif
  # decodes HEIC with libde265 and AVIF with dav1d, and the tests encode their fixtures with its
  # x265 and aom encoders.
  libwebp-dev libheif-dev liblcms2-dev libde265-0 libdav1d6 libx265-199 libaom3
  qt6-base-dev qt6-svg-dev qt6-translations-l10n fonts-dejavu-core
  # lrelease, which compiles the program's own catalogue of toolkit texts.
  qt6-l10n-tools
)
case $need in
run) ;;
test | ci)
  packages+=(
    googletest libgtest-dev libgmock-dev
    # The robustness tests: peak memory of a run (/usr/bin/time), a user without privileges
    # (setpriv), immutable files (chattr). The install test: the desktop entry's and the
    # metadata's validators.
    time util-linux e2fsprogs
    desktop-file-utils appstream
    # quintaro-batch's reports are read back with Python's json module (/usr/bin/python3).
    python3
    # CMYK photos are checked against Little CMS's own jpgicc, through Ghostscript's press
    # profile, and on a file that ImageMagick makes.
    liblcms2-utils libgs-common imagemagick
    # Results of every format read back by the formats' own tools, their camera data by exiftool.
    webp libheif-examples imagemagick libimage-exiftool-perl
  )
  if [ "$need" = ci ]; then
    # The fuzz targets: clang with libFuzzer and the sanitizers. The package test: lintian, and
    # file, which cpack needs to find the programs' libraries.
    packages+=(clang clang-format libclang-rt-14-dev lintian file)
  fi
  ;;
*)
  echo "usage: install-packages.sh [run | test | ci]" >&2
  exit 2
  ;;
esac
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
