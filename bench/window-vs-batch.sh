#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The window's batch against quintaro-batch on the same photos. Each round runs, in turn,
# quintaro-batch --jobs 1, the window under a real X server (an Xvfb of its own with openbox, Qt's
# xcb platform, driven with xdotool as a user drives it), the window on Qt's offscreen platform
# (bench/window_bench) and quintaro-batch --jobs 2. The window is timed from Enter on its Continue?
# box to its final box; quintaro-batch as a whole process. Every result of every run is compared
# byte for byte with those of --jobs 1. Prints the medians with their spread and each window's time
# as a share of --jobs 1 (the median of the rounds' ratios), with the processor seconds and the peak
# memory of each.
#
#   bench/window-vs-batch.sh [--build DIR] [--set ordinary|12mp|both] [--display xvfb|offscreen|both]
#                            [--rounds N] [--against DIR2] [--threads] [--keep]
#
# --against DIR2 times the window of a second build too (the one before a change), in the same
# rounds; --threads prints the processor time of each window run under Xvfb by thread.
#
# Needs Xvfb, openbox, xdotool and xprop (packages xvfb, openbox, xdotool, x11-utils) for xvfb, and
# a build with -DQUINTARO_BENCH=ON (DIR/bench/window_bench) for offscreen.
set -euo pipefail
build=build
against=
set_name=both
display=both
rounds=5
threads=0
keep=0
while (($#)); do
  case $1 in
  --build) build=$2; shift 2 ;;
  --set) set_name=$2; shift 2 ;;
  --display) display=$2; shift 2 ;;
  --rounds) rounds=$2; shift 2 ;;
  --against) against=$(cd "$2" && pwd); shift 2 ;;
  --threads) threads=1; shift ;;
  --keep) keep=1; shift ;;
  *) sed -n '3,19p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
  esac
done
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$build" && pwd)
work=$(mktemp -d)
xvfb_pid=
wm_pid=
cleanup() {
  [[ -n $wm_pid ]] && kill "$wm_pid" 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  if ((keep)); then echo "kept: $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM
want_xvfb=0; want_offscreen=0
[[ $display == xvfb || $display == both ]] && want_xvfb=1
[[ $display == offscreen || $display == both ]] && want_offscreen=1
((want_offscreen)) && [[ ! -x $build/bench/window_bench ]] &&
  { echo "no $build/bench/window_bench: configure with -DQUINTARO_BENCH=ON" >&2; exit 1; }
if ((want_xvfb)); then
  for tool in Xvfb openbox xdotool xprop; do
    command -v $tool >/dev/null || { echo "$tool is missing" >&2; exit 1; }
  done
fi

# The photo sets, JPEG quality 90, converted to 1920 pixels at quality 85.
# ordinary: 16 photos as a camera or phone names them, 1 to 18 megapixels, most of them 2 to 4;
# 12mp: 12 photos of 4000 x 3000.
make_set() { # name dir
  mkdir -p "$2"
  if [[ $1 == 12mp ]]; then
    for ((i = 0; i < 12; i++)); do
      /usr/bin/python3 "$here/make-photo.py" 4000 3000 "$2/photo$i.jpg" 90
    done
  else
    local n=1 s
    for s in 2048x1536 2272x1704 1224x816 1920x1080 2048x1536 1704x2272 2592x1944 1632x1224 \
      2304x1728 4032x3024 2048x1536 5184x3456 1800x1200 2272x1704 3264x2448 2048x1536; do
      /usr/bin/python3 "$here/make-photo.py" "${s%x*}" "${s#*x}" "$2/$(printf 'IMG_%04d.JPG' $n)" 90
      n=$((n + 1))
    done
  fi
}

# A real display: Xvfb with a window manager, once for the whole run. The window's own copy of
# the program keeps its settings (size and quality) beside it, away from the build's.
start_display() {
  # Xvfb chooses a free display itself and says which.
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for ((i = 0; i < 100; i++)); do
    [[ -s $work/display ]] && break
    sleep 0.1
  done
  export DISPLAY=:$(cat "$work/display")
  for ((i = 0; i < 100; i++)); do
    xprop -root >/dev/null 2>&1 && break
    sleep 0.1
  done
  openbox >"$work/openbox.log" 2>&1 &
  wm_pid=$!
  for ((i = 0; i < 100; i++)); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
  done
  ((i < 100)) || { echo "openbox did not start (is another run of this script starting?)" >&2; exit 1; }
  local b
  for b in bin bin2; do
    mkdir -p "$work/$b"
    printf '[Main]\nSize=1920\nQuality=85\n' >"$work/$b/quintaro.INI"
  done
  cp "$build/quintaro" "$work/bin/quintaro"
  [[ -z $against ]] || cp "$against/quintaro" "$work/bin2/quintaro"
}

# Processor time in clock ticks (utime + stime) of a process, its finished threads included, and
# of one of its threads.
ticks_of() { local line; read -r line <"$1" && line=${line##*) } && set -- $line && echo $((${12} + ${13})); }
process_ticks() { ticks_of /proc/"$1"/stat; }
thread_ticks() { ticks_of /proc/"$1"/task/"$2"/stat; }

# One window run under Xvfb: types the directories, presses Enter, Enter on Continue?, and waits
# for the final box. Prints "seconds" (and the threads' processor time to $work/threads).
# The first visible window whose name matches, waited for at most 60 s.
window_named() { # name-regex [--pid PID]
  local found
  found=$(timeout 60 xdotool search --sync --onlyvisible "${@:2}" --name "$1" | head -1) || true
  [[ -n $found ]] || { echo "no window named $1 came up (--keep keeps the program's output, window.log)" >&2; exit 1; }
  echo "$found"
}

run_xvfb() { # src dst bin|bin2
  QT_QPA_PLATFORM=xcb "$work/$3/quintaro" /ENGLISH >"$work/window.log" 2>&1 &
  local pid=$! main box spy t0 t1 line x0 p0 g0
  main=$(window_named '^Quintaro' --pid $pid)
  xdotool windowactivate --sync "$main"
  xdotool type --delay 2 "$1"
  xdotool key Tab Tab Tab
  xdotool type --delay 2 "$2"
  xdotool key Return
  box=$(window_named '^Confirm$')
  xdotool windowactivate --sync "$box"
  # Every change of the window manager's list of windows, as it comes: the final box is mapped.
  exec {spy}< <(exec stdbuf -oL xprop -root -spy _NET_CLIENT_LIST)
  local spy_pid=$!
  read -r -u $spy line # the list as it is now
  x0=$(process_ticks "$xvfb_pid") p0=$(process_ticks $pid) g0=$(thread_ticks $pid $pid)
  t0=$EPOCHREALTIME
  xdotool key Return
  while read -r -u $spy line; do
    t1=$EPOCHREALTIME
    box=$(xdotool search --onlyvisible --name '^(Information|Warning)$' | head -1 || true)
    [[ -n $box ]] && break
  done
  local peak
  peak=$(awk '$1 == "VmHWM:" { print $2 }' /proc/$pid/status)
  # The GUI thread, the rest of the process (the converting threads) and the X server.
  echo "$(($(thread_ticks $pid $pid) - g0)) $(($(process_ticks $pid) - p0))" \
    "$(($(process_ticks "$xvfb_pid") - x0))" >"$work/threads"
  exec {spy}<&-
  kill "$spy_pid" 2>/dev/null || true
  # OK on the final box, and the program ends as at a logout (a key held down over its end would
  # be repeated into the next run's window).
  xdotool windowactivate --sync "$box" key Return 2>/dev/null || true
  kill -TERM $pid 2>/dev/null || true
  wait $pid || true
  local cpu
  read -r _ cpu _ <"$work/threads"
  awk -v a="$t0" -v b="$t1" -v m="$peak" -v c="$cpu" 'BEGIN { printf "%.3f %d %.2f\n", b - a, m, c / 100 }'
}

run_offscreen() { # src dst build
  /usr/bin/time -f "%M %U %S" -o "$work/time" "$3/bench/window_bench" "$1" "$2" 1920 85 \
    >"$work/seconds" 2>/dev/null
  echo "$(cat "$work/seconds") $(awk '{ printf "%d %.2f", $1, $2 + $3 }' "$work/time")"
}
run_batch() { # jobs src dst
  /usr/bin/time -f "%e %M %U %S" -o "$work/time" "$build/quintaro-batch" --size 1920 --quality 85 \
    --quiet --jobs "$1" "$2" "$3" >/dev/null
  awk '{ printf "%s %d %.2f\n", $1, $2, $3 + $4 }' "$work/time"
}
same_bytes() { # reference dst
  local f
  for f in "$1"/*; do
    cmp -s "$f" "$2/$(basename "$f")" || { echo "DIFFERENT: $2/$(basename "$f")" >&2; return 1; }
  done
  [[ $(ls "$1" | wc -l) == $(ls "$2" | wc -l) ]] || { echo "DIFFERENT: file count in $2" >&2; return 1; }
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
spread() { sort -n | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%s-%s", lo, hi }'; }

((want_xvfb)) && start_display
sets=$set_name
[[ $set_name == both ]] && sets="ordinary 12mp"
kinds="j1"
((want_xvfb)) && kinds+=" xvfb"
((want_offscreen)) && kinds+=" off"
if [[ -n $against ]]; then
  ((want_xvfb)) && kinds+=" xvfb2"
  ((want_offscreen)) && kinds+=" off2"
fi
kinds+=" j2"
echo "$(nproc) processors; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for s in $sets; do
  src=$work/$s
  make_set "$s" "$src"
  mkdir -p "$work/ref"
  rm -rf "$work/ref"/* && run_batch 1 "$src" "$work/ref" >/dev/null
  for k in $kinds; do : >"$work/$s.$k"; done
  : >"$work/$s.threads"
  for ((r = 0; r < rounds; r++)); do
    for k in $kinds; do
      rm -rf "$work/dst" && mkdir "$work/dst"
      case $k in
      j1) t=$(run_batch 1 "$src" "$work/dst") ;;
      j2) t=$(run_batch 2 "$src" "$work/dst") ;;
      off) t=$(run_offscreen "$src" "$work/dst" "$build") ;;
      off2) t=$(run_offscreen "$src" "$work/dst" "$against") ;;
      xvfb2) t=$(run_xvfb "$src/" "$work/dst/" bin2) ;;
      xvfb)
        t=$(run_xvfb "$src/" "$work/dst/" bin)
        read -r g p x <"$work/threads"
        awk -v t="${t%% *}" -v g="$g" -v p="$p" -v x="$x" 'BEGIN {
          printf "%s %.2f %.2f %.2f\n", t, g / 100, (p - g) / 100, x / 100 }' >>"$work/$s.threads"
        ;;
      esac
      same_bytes "$work/ref" "$work/dst"
      echo "$t" >>"$work/$s.$k"
    done
  done
  count=$(ls "$src" | wc -l)
  echo
  echo "$s: $count photos to 1920 px, median of $rounds rounds (min-max)"
  printf '  %-25s %-20s %6s %9s   %s\n' "" seconds "cpu s" "peak" "time / --jobs 1 (min-max)"
  for k in $kinds; do
    case $k in j1) name="quintaro-batch --jobs 1" ;; j2) name="quintaro-batch --jobs 2" ;;
      xvfb) name="window, Xvfb" ;; off) name="window, offscreen" ;;
      xvfb2) name="window, Xvfb, DIR2" ;; off2) name="window, offscreen, DIR2" ;; esac
    ratio=
    if [[ $k != j1 ]]; then
      ratio=$(paste -d' ' <(cut -d' ' -f1 "$work/$s.$k") <(cut -d' ' -f1 "$work/$s.j1") |
        awk '{ printf "%.3f\n", $1 / $2 }')
      ratio=$(printf '%5s (%s)' "$(echo "$ratio" | median)" "$(echo "$ratio" | spread)")
    fi
    printf '  %-25s %6s (%s) %6s %6s MB   %s\n' "$name" "$(cut -d' ' -f1 "$work/$s.$k" | median)" \
      "$(cut -d' ' -f1 "$work/$s.$k" | spread)" "$(cut -d' ' -f3 "$work/$s.$k" | median)" \
      "$(($(cut -d' ' -f2 "$work/$s.$k" | median) / 1024))" "$ratio"
  done
  if ((threads)) && ((want_xvfb)); then
    echo "  window under Xvfb, each run: seconds, then processor seconds of the GUI thread, of the"
    echo "  converting threads together, of the X server"
    sed 's/^/    /' "$work/$s.threads"
  fi
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg); every result the same bytes as --jobs 1"
