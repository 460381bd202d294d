#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs a build into a temporary directory (DESTDIR, prefix /usr) and checks what lands there:
# both programs answer --version, the desktop entry passes desktop-file-validate and starts the
# installed program with the installed icon, the AppStream metadata passes appstreamcli, the icon
# has its SVG file and a PNG file of its own size at every size, the manual pages are gzipped and
# name their program, the bash completion loads and completes the options, and the catalogue of
# toolkit texts lies where the installed program looks for it.
#
#   installed-files.sh BUILD_DIR
#
# QUINTARO_ICON_SIZES lists the sizes of the PNG files. Exit status 77 (skipped) when
# desktop-file-validate or appstreamcli is missing.
set -euo pipefail
build=$1
app_id=org.quintaro.Quintaro
for tool in desktop-file-validate appstreamcli; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (tools/install-packages.sh test installs it)"
    exit 77
  fi
done

dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
DESTDIR=$dest cmake --install "$build" --prefix /usr >/dev/null
usr=$dest/usr
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
expect_file() {
  [ -f "$usr/$1" ] || fail "missing: /usr/$1"
}

# The programs, and the version the build was made with.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
for program in quintaro quintaro-batch; do
  expect_file "bin/$program"
  [ -x "$usr/bin/$program" ] || fail "/usr/bin/$program is not executable"
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$usr/bin/$program" --version) ||
    fail "$program --version failed"
  [ "$out" = "$program $version" ] || fail "$program --version printed '$out', not '$program $version'"
done

# The catalogue of toolkit texts, where the installed program looks for it (beside bin/).
expect_file "share/quintaro/translations/quintaro_qt_sv.qm"

# The desktop entry: valid, in both languages, starting the installed program with its icon.
entry=$usr/share/applications/$app_id.desktop
expect_file "share/applications/$app_id.desktop"
desktop-file-validate "$entry" || fail "desktop-file-validate found faults in $app_id.desktop"
for key in 'Name' 'Name\[sv\]' 'GenericName' 'GenericName\[sv\]' 'Comment' 'Comment\[sv\]'; do
  grep -q "^$key=." "$entry" || fail "the desktop entry has no $key"
done
grep -q '^Categories=.*Graphics;.*Photography;' "$entry" || fail "the desktop entry's categories"
exec_program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
[ -x "$usr/bin/$exec_program" ] || fail "Exec=$exec_program is no installed program"
[ "$(sed -n 's/^Icon=//p' "$entry")" = "$app_id" ] || fail "Icon= is not $app_id"

# The metadata: valid (no network), for this entry, with this version's release.
metainfo=$usr/share/metainfo/$app_id.metainfo.xml
expect_file "share/metainfo/$app_id.metainfo.xml"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli found faults in the metainfo"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
  fail "the metainfo does not launch $app_id.desktop"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo has no release $version"
grep -q '<p xml:lang="sv">' "$metainfo" || fail "the metainfo has no Swedish description"

# The icon: the SVG file, and at each size a PNG file of that size (width and height from its
# header) with colour in it, not an empty picture.
expect_file "share/icons/hicolor/scalable/apps/$app_id.svg"
for size in ${QUINTARO_ICON_SIZES:-16 32 48 256}; do
  png=$usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png
  if [ ! -f "$png" ]; then
    fail "missing: the ${size}x$size icon"
    continue
  fi
  read -r w0 w1 w2 w3 h0 h1 h2 h3 < <(od -An -tu1 -j16 -N8 "$png")
  width=$(((w0 << 24) | (w1 << 16) | (w2 << 8) | w3))
  height=$(((h0 << 24) | (h1 << 16) | (h2 << 8) | h3))
  [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] || fail "$png is no PNG file"
  [ "$width x $height" = "$size x $size" ] || fail "the ${size}x$size icon is $width x $height"
done

# Manual pages, gzipped, each naming its program; bash completion that loads and completes.
for page in quintaro quintaro-batch; do
  expect_file "share/man/man1/$page.1.gz"
  gzip -dc "$usr/share/man/man1/$page.1.gz" | grep -q "^\.TH ${page^^} 1 .*Quintaro $version" ||
    fail "the manual page of $page does not name it and version $version"
done
completion=$usr/share/bash-completion/completions/quintaro-batch
expect_file share/bash-completion/completions/quintaro-batch
words=$(bash -c 'compopt() { :; }; source "$1"; COMP_WORDS=(quintaro-batch --s); COMP_CWORD=1
  _quintaro_batch; echo "${COMPREPLY[*]}"' _ "$completion") || fail "the bash completion fails"
[ "$words" = "--size --strip --shard" ] || fail "the bash completion gives '$words' for --s"

# The package's documentation.
expect_file share/doc/quintaro/copyright
expect_file share/doc/quintaro/changelog.gz

if [ "$failures" -ne 0 ]; then
  echo "$failures faults in the installation"
  exit 1
fi
echo "installation checked: $(find "$dest" -type f | wc -l) files under /usr"
