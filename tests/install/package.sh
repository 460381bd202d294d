#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package as a user meets it: builds quintaro_<version>_amd64.deb from a build, checks it
# with lintian (any error fails; warnings and notes are shown), installs it with apt, runs both
# programs from /usr/bin, converts one photo with the installed quintaro-batch, and removes the
# package again. It needs root (CI runs it so); otherwise it says it skipped and exits 0.
#
#   package.sh BUILD_DIR
#
# The photo is made by BUILD_DIR/tests/picture_tool, which the build with tests has.
set -euo pipefail
build=$(cd "$1" && pwd)
if [ "$(id -u)" -ne 0 ]; then
  echo "package test skipped: it installs a package, which needs root"
  exit 0
fi

work=$(mktemp -d)
installed=no
cleanup() {
  if [ "$installed" = yes ]; then
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq quintaro >/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
(cd "$build" && cpack -G DEB -B "$work/package" >/dev/null)
deb=$work/package/quintaro_${version}_amd64.deb
[ -f "$deb" ] || {
  echo "FAIL: cpack made no $(basename "$deb")"
  exit 1
}
echo "== $(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"

# lintian: an error fails, everything else is shown.
lintian --pedantic --display-info --fail-on error "$deb" 2>&1 | { grep -v '^running with root' || true; } || {
  echo "FAIL: lintian found errors"
  exit 1
}

if dpkg-query -W -f='${Status}' quintaro 2>/dev/null | grep -q "install ok installed"; then
  echo "FAIL: a quintaro package is installed already; remove it first"
  exit 1
fi
cp "$deb" "$work/"
(cd "$work" && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "./$(basename "$deb")" >/dev/null)
installed=yes

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
for program in quintaro quintaro-batch; do
  [ "$(command -v "$program")" = "/usr/bin/$program" ] || fail "$program is not /usr/bin/$program"
done
[ "$(/usr/bin/quintaro-batch --version)" = "quintaro-batch $version" ] ||
  fail "quintaro-batch --version"
[ "$(QT_QPA_PLATFORM=offscreen /usr/bin/quintaro --version)" = "quintaro $version" ] ||
  fail "quintaro --version"
# Without a desktop session: one line, status 1.
set +e
message=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM /usr/bin/quintaro /ENGLISH 2>&1)
status=$?
set -e
[ "$status" -eq 1 ] && [ "$(wc -l <<<"$message")" -eq 1 ] && [[ $message == *quintaro-batch* ]] ||
  fail "quintaro without a display gave status $status and: $message"
# Every library both programs load is there.
if ldd /usr/bin/quintaro /usr/bin/quintaro-batch | grep 'not found'; then
  fail "libraries not found"
fi

# One photo through the installed program.
mkdir -p "$work/photos" "$work/small"
"$build/tests/picture_tool" make "$work/photos/photo.jpg" 400 300 7
/usr/bin/quintaro-batch --size 100 --quiet "$work/photos" "$work/small" ||
  fail "the installed quintaro-batch failed"
size=$("$build/tests/picture_tool" size "$work/small/photo.JPG" || true)
[ "$size" = "100 75" ] || fail "the installed quintaro-batch wrote '$size', not a 100 x 75 photo"

DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq quintaro >/dev/null
installed=no
[ ! -e /usr/bin/quintaro ] && [ ! -e /usr/bin/quintaro-batch ] || fail "apt-get remove left programs"

if [ "$failures" -ne 0 ]; then
  echo "$failures faults in the package"
  exit 1
fi
echo "== package built, checked, installed, run and removed"
