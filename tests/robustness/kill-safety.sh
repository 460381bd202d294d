#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Kill safety of in-place conversion: quintaro-batch converting a directory of photos into itself
# is killed with SIGKILL at random moments, again and again. After every kill each photo must be
# there as its original bytes or as a complete converted picture (under its old name or its new
# one, IMG_0001.jpg becoming IMG_0001.JPG); a left temporary file must say what it is and never
# match the listing masks; and a following complete run must convert every photo, leaving one
# converted file per photo and no original beside it.
#
#   kill-safety.sh [KILLS] [SEED] [SECONDS]   at least KILLS kills (default 50), seeded, failing
#                                             when they take longer than SECONDS (default 180)
source "$(dirname "$0")/lib.sh"

kills_wanted="${1:-50}"
RANDOM="${2:-1}"
deadline_s="${3:-180}"
# Runs convert to one of two sizes near the originals', so that converting a converted photo
# again (each run starts where the last was killed) resamples it and takes about as long: the
# kills keep falling inside runs. A converted photo has either size.
sizes=(560 576)
size=576
converted_sizes=560,576

# Two sets, one per kind; lower-case extensions are renamed to capitals when converted.
jpegs=("IMG_0001.jpg" "IMG_0002.JPG" "Ärlig bild.Jpg" "photo 4.jpg" "P5.JPG" "p6.jpg")
bmps=("scan1.bmp" "SCAN2.BMP" "scan3.Bmp" "scan 4.bmp")
mkdir -p "$work/ref-jpeg" "$work/ref-bmp"
seed=1
for name in "${jpegs[@]}"; do
  "$PICTURE_TOOL" make "$work/ref-jpeg/$name" 640 480 $((seed++))
done
for name in "${bmps[@]}"; do
  "$PICTURE_TOOL" make "$work/ref-bmp/$name" 640 416 $((seed++))
done

converted_name() { # NAME EXT: the name the conversion writes
  local stem="${1%.*}"
  echo "$stem.$2"
}

# check_state DIR KIND COMPLETE: the invariant after a kill (COMPLETE=0) or after a complete
# run (COMPLETE=1). A photo converted before may be converted again: a complete converted picture
# is what any generation must be. Counts what it saw in photos_checked and temporaries.
check_state() {
  local dir="$1" kind="$2" complete="$3" ext names ref
  if [ "$kind" = jpeg ]; then
    ext=JPG
    names=("${jpegs[@]}")
  else
    ext=BMP
    names=("${bmps[@]}")
  fi
  ref="$work/ref-$kind"
  local -A known=()
  local pictures=() name new has_old has_new
  for name in "${names[@]}"; do
    new="$(converted_name "$name" "$ext")"
    known["$name"]=1
    known["$new"]=1
    photos_checked=$((photos_checked + 1))
    has_old=0
    has_new=0
    # The old name holds the original, or (after a conversion, while its name changes case)
    # the converted picture; the new name holds a converted picture.
    if [ -e "$dir/$name" ]; then
      if cmp -s "$dir/$name" "$ref/$name"; then
        has_old=1
      else
        pictures+=("$dir/$name")
        [ "$name" != "$new" ] || has_new=1
      fi
    fi
    if [ "$name" != "$new" ] && [ -e "$dir/$new" ]; then
      pictures+=("$dir/$new")
      has_new=1
    fi
    [ $has_old -eq 1 ] || [ $has_new -eq 1 ] || [ -e "$dir/$name" ] ||
      fail "$name is gone, and $new is not there"
    if [ "$name" != "$new" ] && [ -e "$dir/$name" ] && [ -e "$dir/$new" ]; then
      both_names=$((both_names + 1))
    fi
    if [ "$complete" -eq 1 ]; then
      [ $has_new -eq 1 ] || fail "$name was not converted by a complete run"
      [ "$name" = "$new" ] || [ ! -e "$dir/$name" ] ||
        fail "$name is still there beside $new after a complete run"
    fi
  done
  # Everything that is not an original must be a complete converted picture.
  [ ${#pictures[@]} -eq 0 ] || "$PICTURE_TOOL" check "$converted_sizes" "${pictures[@]}" ||
    fail "a photo is neither its original nor a complete converted picture"
  local entry
  for entry in "$dir"/* "$dir"/.[!.]*; do
    [ -e "$entry" ] || continue
    name="${entry##*/}"
    [ -n "${known[$name]:-}" ] && continue
    case "$name" in
    *.quintaro-partial-????????) ;;
    *) fail "unexpected file $name" ;;
    esac
    ! matches_mask "$name" || fail "temporary file $name matches a listing mask"
    if [ -z "${temporary_seen[$name]:-}" ]; then
      temporary_seen["$name"]=1
      temporaries=$((temporaries + 1))
    fi
  done
}

# The arguments of an in-place run of KIND over DIR.
batch_args() {
  args=(--quiet /ENGLISH --size "$size" --yes)
  [ "$1" = jpeg ] || args+=(--read-bmp --write-bmp)
  args+=("$2" "$2")
}
run_batch() { # KIND DIR
  batch_args "$1" "$2"
  "$QUINTARO_BATCH" "${args[@]}"
}

reset_dir() { # KIND
  rm -rf "$work/photos"
  cp -r "$work/ref-$1" "$work/photos"
}

declare -A temporary_seen
photos_checked=0
temporaries=0
both_names=0

# First the worst moment, made certain: the run is killed right after it renamed its first
# temporary file, where a photo whose name changes case (IMG_0001.jpg to IMG_0001.JPG) could be
# left under both names. Whatever it left, a complete run must then leave one converted file.
if [ -n "${RENAME_SHIM:-}" ]; then
  for kind in jpeg bmp; do
    reset_dir $kind
    batch_args $kind "$work/photos"
    status=0
    { env LD_PRELOAD="$RENAME_SHIM" QUINTARO_KILL_AFTER_RENAME=1 \
      ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0" \
      "$QUINTARO_BATCH" "${args[@]}" >/dev/null 2>&1; } 2>/dev/null || status=$?
    [ $status -eq 137 ] || fail "the run was not killed after its first rename (status $status)"
    check_state "$work/photos" $kind 0
    run_batch $kind "$work/photos" >/dev/null || fail "the complete $kind run after a kill failed"
    check_state "$work/photos" $kind 1
  done
  echo "killed right after a rename: no photo lost, one converted file each after a complete run"

  # A kill keeps what was written in the page cache; a power failure does not. Every temporary
  # file must be on the disk (fsync) before it takes a photo's name.
  for kind in jpeg bmp; do
    reset_dir $kind
    batch_args $kind "$work/photos"
    status=0
    env LD_PRELOAD="$RENAME_SHIM" QUINTARO_CHECK_FSYNC=1 \
      ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0" \
      "$QUINTARO_BATCH" "${args[@]}" --jobs 1 >/dev/null 2>"$work/err" || status=$?
    [ $status -eq 0 ] || fail "$kind: $(cat "$work/err") (status $status)"
  done
  echo "every temporary file was on the disk before its rename"

  # SIGTERM while a result's temporary file is open and partly written, one photo at a time and
  # two at once: the run stops with 143, every temporary file is removed, and whatever reached
  # a photo's name is a whole picture.
  for kind in jpeg bmp; do
    for jobs in 1 2; do
      reset_dir $kind
      rm -rf "$work/out"
      mkdir "$work/out"
      args=(--quiet /ENGLISH --size "$size" --jobs $jobs)
      [ $kind = jpeg ] || args+=(--read-bmp --write-bmp)
      status=0
      env LD_PRELOAD="$RENAME_SHIM" QUINTARO_TERM_WHILE_WRITING=1 \
        ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0" \
        "$QUINTARO_BATCH" "${args[@]}" "$work/photos" "$work/out" >/dev/null 2>"$work/err" ||
        status=$?
      for entry in "$work/out"/*; do
        [ -e "$entry" ] || continue
        case "$entry" in
        *.quintaro-partial-*) fail "$kind, $jobs jobs: SIGTERM left ${entry##*/}" ;;
        esac
        "$PICTURE_TOOL" check "$size" "$entry" || fail "$kind, $jobs jobs: ${entry##*/} is not whole"
      done
      [ $status -eq 143 ] ||
        fail "$kind, $jobs jobs: not stopped by SIGTERM while writing (status $status)"
      grep -q "^Stopped: " "$work/err" || fail "$kind, $jobs jobs: no stop line: $(cat "$work/err")"
    done
  done
  echo "SIGTERM while a temporary file was open: no temporary file left, every result whole"
fi

# How long a run takes to start (an empty directory) and to convert a set (the quickest of three):
# the kills fall between the two, where files are being read and written.
declare -A run_ms
mkdir "$work/empty"
start=$(now_ms)
batch --size "$size" --yes "$work/empty" "$work/empty" >/dev/null 2>&1 || true
startup_ms=$(($(now_ms) - start))
for kind in jpeg bmp; do
  run_ms[$kind]=1000000
  reset_dir $kind
  for attempt in 1 2 3 4; do # from the originals, then from converted photos as most runs are
    size=${sizes[$((attempt % 2))]}
    start=$(now_ms)
    run_batch $kind "$work/photos" >/dev/null || fail "a complete $kind run failed"
    took=$(($(now_ms) - start + 1))
    [ $took -ge ${run_ms[$kind]} ] || run_ms[$kind]=$took
    check_state "$work/photos" $kind 1
  done
done
# What starting sleep itself takes, to be taken off every delay.
start=$(now_ms)
for attempt in 1 2 3 4 5; do sleep 0; done
sleep_ms=$((($(now_ms) - start) / 5))
echo "start-up: $startup_ms ms; one complete run: ${run_ms[jpeg]} ms (JPEG), ${run_ms[bmp]} ms" \
  "(BMP); starting sleep: $sleep_ms ms"

# Runs are killed one after another on the same directory, each starting where the last one
# was killed; every tenth kill a complete run must then convert all, and the originals return.
kills=0
finished_first=0
iterations=0
leftovers=0
complete_runs=0
begin=$(now_ms)
kind=jpeg
reset_dir $kind
while [ $kills -lt "$kills_wanted" ]; do
  [ $(($(now_ms) - begin)) -lt $((deadline_s * 1000)) ] ||
    fail "only $kills kills in $deadline_s s"
  iterations=$((iterations + 1))
  from=$((startup_ms * 7 / 10))
  span=$((run_ms[$kind] - from + 1))
  delay=$((from + (RANDOM * 32768 + RANDOM) % span))
  size=${sizes[$((RANDOM % 2))]}
  batch_args $kind "$work/photos"
  "$QUINTARO_BATCH" "${args[@]}" >/dev/null 2>&1 & # the program itself, so the signal hits it
  pid=$!
  pause=$((delay > sleep_ms ? delay - sleep_ms : 0))
  sleep "$(printf '%d.%03d' $((pause / 1000)) $((pause % 1000)))"
  status=0
  kill -KILL $pid 2>/dev/null || true
  wait $pid 2>/dev/null || status=$?
  # 137: killed by us; 0: it had just finished when the signal came.
  case $status in
  137) kills=$((kills + 1)) ;;
  0) finished_first=$((finished_first + 1)) ;;
  *) fail "a $kind run failed on its own (status $status)" ;;
  esac
  before=$temporaries
  check_state "$work/photos" $kind 0
  [ $temporaries -eq $before ] || leftovers=$((leftovers + 1))
  if [ $status -eq 137 ] && [ $((kills % 10)) -eq 0 ]; then
    run_batch $kind "$work/photos" >/dev/null || fail "the complete $kind run after a kill failed"
    check_state "$work/photos" $kind 1
    complete_runs=$((complete_runs + 1))
    if [ $kind = jpeg ]; then kind=bmp; else kind=jpeg; fi
    reset_dir $kind
  fi
done
echo "kills: $kills in $iterations runs ($finished_first ended before the signal);" \
  "complete runs after kills: $complete_runs; photos checked: $photos_checked, none lost;" \
  "seen under both names: $both_names;" \
  "temporary files left by killed runs: $temporaries (after $leftovers kills); $(($(now_ms) - begin)) ms"
