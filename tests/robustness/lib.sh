# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by the robustness scripts: the programs under test, a scratch directory, checks, and a
# way to run a command as a user without privileges.
set -euo pipefail

: "${QUINTARO_BATCH:?QUINTARO_BATCH must name quintaro-batch}"
: "${PICTURE_TOOL:?PICTURE_TOOL must name picture_tool}"

work="$(mktemp -d "${TMPDIR:-/tmp}/quintaro-robust.XXXXXXXX")"
chmod 755 "$work" # an unprivileged user must reach what is made inside
cleanup() {
  chattr -R -i "$work" 2>/dev/null || true
  chmod -R u+rwx "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# CTest reports exit status 77 as a skipped test.
skip() {
  echo "SKIP: $*"
  exit 77
}
# A scenario this machine cannot run is named, and the others run on; the script then ends with
# the skip status, so that a check never made does not read as passed.
not_run=()
cannot_run() {
  echo "skipped: $*"
  not_run+=("$*")
}
# Ends a script whose checks all passed: skipped when one of its scenarios could not run.
finish() {
  if [ ${#not_run[@]} -gt 0 ]; then
    local list
    list="$(printf '%s; ' "${not_run[@]}")"
    skip "not run here: ${list%; }"
  fi
  exit 0
}

batch() { "$QUINTARO_BATCH" --quiet /ENGLISH "$@"; }

# True when the name would be listed by the mask *.JPG or *.BMP (capitals and small letters alike).
matches_mask() {
  case "$(printf '%s' "$1" | tr '[:lower:]' '[:upper:]')" in
  *.JPG | *.BMP) return 0 ;;
  *) return 1 ;;
  esac
}

# quintaro-batch run as nobody when we are root, so that file permissions bind it; as ourselves
# when we are not root (they bind us already). It runs from a copy in the scratch directory,
# which nobody can reach wherever the build lies. unprivileged_ok says whether this works here.
unprivileged_batch() {
  if [ "$(id -u)" -eq 0 ]; then
    setpriv --reuid=65534 --regid=65534 --clear-groups -- "$work/bin/quintaro-batch" "$@"
  else
    "$QUINTARO_BATCH" "$@"
  fi
}
unprivileged_ok() {
  [ "$(id -u)" -ne 0 ] && return 0
  command -v setpriv >/dev/null || return 1
  mkdir -p "$work/bin"
  [ -x "$work/bin/quintaro-batch" ] || cp "$QUINTARO_BATCH" "$work/bin/quintaro-batch"
  chmod 755 "$work/bin" "$work/bin/quintaro-batch"
  unprivileged_batch --help >/dev/null 2>&1
}
# Files and directories the unprivileged run must write belong to it.
give_to_unprivileged() {
  if [ "$(id -u)" -eq 0 ]; then chown -R 65534:65534 "$@"; fi
}

# Milliseconds of a monotonic-enough clock.
now_ms() { echo $(($(date +%s%N) / 1000000)); }
