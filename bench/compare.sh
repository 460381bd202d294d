#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times quintaro-batch against libjpeg-turbo, ImageMagick, GraphicsMagick, libvips and Pillow.
#
# Every photo of a set is resized to SIZE pixels on its longer side (Lanczos-3 where the tool lets
# us choose) and written as JPEG of quality QUALITY, one photo at a time, then the whole set.
# Each command runs WARMUP times untimed (to fill the page cache) and RUNS times timed; the table
# gives the median wall time, its ratio to libjpeg-turbo's decode of the source plus encode of a
# picture of the target size, and the largest peak resident memory of the timed runs.
# See bench/README.md.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
COMMAND="bench/compare.sh${*:+ $*}"
PYTHON=/usr/bin/python3
TIME=/usr/bin/time

RUNS=3
WARMUP=1
SIZE=1920
QUALITY=80
SIZES=1,5,12,24
PHOTOS=
BATCH=$ROOT/build/quintaro-batch
OUT=$ROOT/bench/results.md
INSTALL=0
KEEP=0

usage() {
  cat <<EOF
Usage: bench/compare.sh [options]

  --runs N         timed runs per command; the table shows their median (default $RUNS)
  --warmup N       untimed runs before them (default $WARMUP)
  --sizes LIST     megapixel sizes of the generated set, among 1,5,12,24 (default $SIZES)
  --photos DIR     use the JPEG files of DIR instead of generating the set
  --batch PATH     the quintaro-batch to time (default build/quintaro-batch; build it in Release)
  --out FILE       where to write the Markdown table (default bench/results.md)
  --install        apt-get install the missing tools first (as root)
  --keep           keep the temporary directory (its path is printed)
  --help           this text

Tools that are missing are named with their Debian package and their rows say n/a.
EOF
}

die() {
  echo "compare.sh: $*" >&2
  exit 2
}

while (($#)); do
  case $1 in
  --runs) RUNS=${2:?}; shift ;;
  --warmup) WARMUP=${2:?}; shift ;;
  --sizes) SIZES=${2:?}; shift ;;
  --photos) PHOTOS=${2:?}; shift ;;
  --batch) BATCH=${2:?}; shift ;;
  --out) OUT=${2:?}; shift ;;
  --install) INSTALL=1 ;;
  --keep) KEEP=1 ;;
  --help | -h) usage; exit 0 ;;
  *) usage >&2; exit 2 ;;
  esac
  shift
done
[[ $RUNS =~ ^[1-9][0-9]*$ ]] || die "--runs needs a positive integer"
[[ $WARMUP =~ ^[0-9]+$ ]] || die "--warmup needs a non-negative integer"
[[ -z $PHOTOS || -d $PHOTOS ]] || die "no directory $PHOTOS"
OUT=$(realpath -m "$OUT")
[[ -z $PHOTOS ]] || PHOTOS=$(realpath "$PHOTOS")
[[ $BATCH == */* ]] && BATCH=$(realpath -m "$BATCH")

# ---- Tools ---------------------------------------------------------------------------------------

# ImageMagick: the versioned binaries first, so that a `convert` earlier on PATH (a wrapper script,
# or the compatibility links of graphicsmagick-imagemagick-compat) is not what gets timed.
find_imagemagick() {
  IM_CONVERT=() IM_MOGRIFY=()
  if command -v magick >/dev/null; then
    IM_CONVERT=(magick) IM_MOGRIFY=(magick mogrify)
  elif command -v convert-im6.q16 >/dev/null && command -v mogrify-im6.q16 >/dev/null; then
    IM_CONVERT=(convert-im6.q16) IM_MOGRIFY=(mogrify-im6.q16)
  elif command -v convert >/dev/null && command -v mogrify >/dev/null &&
    convert -version 2>/dev/null | grep -q ImageMagick; then
    IM_CONVERT=(convert) IM_MOGRIFY=(mogrify)
  fi
}

have() { command -v "$1" >/dev/null 2>&1; }
have_python() { [[ -x $PYTHON ]] && "$PYTHON" -c "import $1" 2>/dev/null; }

# Prints the Debian packages of the missing tools, one a line.
missing_packages() {
  find_imagemagick
  [[ -x $PYTHON ]] || echo python3
  have_python PIL || echo python3-pil
  have_python numpy || echo python3-numpy
  [[ -x $TIME ]] || echo time
  { have djpeg && have cjpeg; } || echo libjpeg-turbo-progs
  ((${#IM_CONVERT[@]})) || echo imagemagick
  have gm || echo graphicsmagick
  { have vips && have vipsthumbnail; } || echo libvips-tools
}

mapfile -t MISSING < <(missing_packages)
if ((${#MISSING[@]})) && ((INSTALL)); then
  ((EUID == 0)) || die "--install needs root"
  echo "Installing: ${MISSING[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y --no-install-recommends "${MISSING[@]}" >&2 ||
    { apt-get update >&2 && apt-get install -y --no-install-recommends "${MISSING[@]}" >&2; }
  mapfile -t MISSING < <(missing_packages)
fi
find_imagemagick
for package in "${MISSING[@]}"; do
  case $package in
  python3 | python3-pil | python3-numpy | time)
    die "$PYTHON with PIL and numpy, and $TIME, are needed: apt-get install ${MISSING[*]}" ;;
  esac
done
if ((${#MISSING[@]})); then
  echo "Missing (their rows say n/a): apt-get install ${MISSING[*]}" \
    "(or run this script with --install as root)" >&2
fi
HAVE_JPEG=0 HAVE_IM=0 HAVE_GM=0 HAVE_VIPS=0 HAVE_BATCH=0
{ have djpeg && have cjpeg; } && HAVE_JPEG=1
((${#IM_CONVERT[@]})) && HAVE_IM=1
have gm && HAVE_GM=1
{ have vips && have vipsthumbnail; } && HAVE_VIPS=1
if [[ -x $BATCH ]]; then
  HAVE_BATCH=1
else
  echo "No quintaro-batch at $BATCH (build it in Release, or name it with --batch);" \
    "its rows say n/a" >&2
fi

# ---- Work directory and photo set ----------------------------------------------------------------

WORK=$(mktemp -d "${TMPDIR:-/tmp}/quintaro-compare.XXXXXX")
cleanup() {
  if ((KEEP)); then echo "Kept $WORK" >&2; else rm -rf "$WORK"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM
LOAD_BEFORE=$(cut -d' ' -f1-3 /proc/loadavg)

SET=$WORK/set
mkdir -p "$SET" "$WORK/one" "$WORK/target" "$WORK/out" "$WORK/tmp"
if [[ -n $PHOTOS ]]; then
  shopt -s nullglob nocaseglob
  for photo in "$PHOTOS"/*.jpg "$PHOTOS"/*.jpeg; do
    ln "$photo" "$SET/" 2>/dev/null || cp "$photo" "$SET/"
  done
  shopt -u nullglob nocaseglob
else
  echo "Making the photo set ($SIZES megapixels)..." >&2
  "$PYTHON" "$ROOT/bench/make-photo-set.py" "$SET" "$SIZES" >/dev/null
fi

# The size of each photo and of its result (the longer side SIZE, the shorter one rounded to
# nearest, halves to even, as quintaro-batch does), and the picture of the target size for cjpeg.
"$PYTHON" - "$SET" "$SIZE" "$WORK/target" >"$WORK/photos.tsv" <<'EOF'
import os, sys
from PIL import Image
directory, size, targets = sys.argv[1], int(sys.argv[2]), sys.argv[3]
for name in sorted(os.listdir(directory)):
    with Image.open(os.path.join(directory, name)) as image:
        w, h = image.size
        # The luma's sampling factors tell the chroma subsampling.
        factors = image.layer[0][1:3]
        kind = {(1, 1): "4:4:4", (2, 2): "4:2:0", (2, 1): "4:2:2"}.get(factors, "other")
        if len(image.layer) == 1:
            kind = "grey"
        if image.info.get("progressive"):
            kind += " progressive"
        tw, th = (size, round(h * size / w)) if w >= h else (round(w * size / h), size)
        target = image.convert("RGB").resize((tw, th), Image.LANCZOS)
        target.save(os.path.join(targets, name + ".ppm"))
    print(f"{name}\t{w}\t{h}\t{tw}\t{th}\t{kind}")
EOF
mapfile -t PHOTO_ROWS <"$WORK/photos.tsv"
((${#PHOTO_ROWS[@]})) || die "no JPEG files in the photo set"

# Pillow's conversion: one process for the files it is given.
cat >"$WORK/pillow-resize.py" <<'EOF'
import os, sys
from PIL import Image
size, quality, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
for path in sys.argv[4:]:
    image = Image.open(path)
    w, h = image.size
    target = (size, round(h * size / w)) if w >= h else (round(w * size / h), size)
    name = os.path.splitext(os.path.basename(path))[0] + ".jpg"
    image.resize(target, Image.LANCZOS).save(os.path.join(out, name), quality=quality)
EOF

# ---- Measuring -----------------------------------------------------------------------------------

RESULTS=$WORK/results.tsv
: >"$RESULTS"
STEP=0

# measure SCOPE KEY COMMAND...: WARMUP untimed runs, then RUNS timed ones; appends
# "SCOPE KEY ok PEAK_KB MICROSECONDS,..." to the results. A failing command is recorded as failed.
measure() {
  local scope=$1 key=$2 i start end kb peak=0 times=
  shift 2
  STEP=$((STEP + 1))
  for ((i = 0; i < WARMUP; i++)); do
    if ! "$@" >/dev/null 2>"$WORK/stderr"; then
      failed "$scope" "$key"
      return 0
    fi
  done
  for ((i = 0; i < RUNS; i++)); do
    start=${EPOCHREALTIME/[.,]/}
    if ! "$TIME" -f %M -o "$WORK/peak" "$@" >/dev/null 2>"$WORK/stderr"; then
      failed "$scope" "$key"
      return 0
    fi
    end=${EPOCHREALTIME/[.,]/}
    kb=$(tail -n 1 "$WORK/peak")
    ((kb > peak)) && peak=$kb
    times+=${times:+,}$((end - start))
  done
  printf '%s\t%s\tok\t%s\t%s\n' "$scope" "$key" "$peak" "$times" >>"$RESULTS"
  printf '%4d  %-34s %-8s %s us, %s KB\n' "$STEP" "$scope" "$key" "$times" "$peak" >&2
}

failed() {
  printf '%s\t%s\tfailed\t0\t\n' "$1" "$2" >>"$RESULTS"
  echo "$STEP  $1 $2 FAILED: $(tail -n 3 "$WORK/stderr" | tr '\n' ' ')" >&2
}

not_available() { printf '%s\t%s\tn/a\t0\t\n' "$1" "$2" >>"$RESULTS"; }

# Each tool writes into its own directory, so that the sizes of all results can be checked at the
# end.
outdir() {
  mkdir -p "$WORK/out/$1/$2"
  echo "$WORK/out/$1/$2"
}

# vips resize takes a scale, not a size: SIZE over the longer side, with every digit a double has.
scale_of() { awk -v s="$SIZE" -v w="$1" -v h="$2" 'BEGIN { printf "%.17g", s / (w > h ? w : h) }'; }

# The tools are run from inside the set, so that mogrify-like commands see bare file names.
cd "$SET"
unset MAGICK_THREAD_LIMIT OMP_NUM_THREADS VIPS_CONCURRENCY
GEOMETRY=${SIZE}x${SIZE}

for row in "${PHOTO_ROWS[@]}"; do
  IFS=$'\t' read -r name width height _ _ _ <<<"$row"
  photo=$SET/$name
  scale=$(scale_of "$width" "$height")

  if ((HAVE_JPEG)); then
    measure "$name" decode djpeg -dct float -outfile "$WORK/tmp/decoded.ppm" "$photo"
    measure "$name" encode cjpeg -dct float -quality "$QUALITY" -baseline \
      -outfile "$WORK/tmp/encoded.jpg" "$WORK/target/$name.ppm"
  else
    not_available "$name" decode
    not_available "$name" encode
  fi

  if ((HAVE_BATCH)); then
    mkdir -p "$WORK/one/$name"
    ln "$photo" "$WORK/one/$name/" 2>/dev/null || cp "$photo" "$WORK/one/$name/"
    measure "$name" q1 "$BATCH" --size "$SIZE" --quality "$QUALITY" --jobs 1 --quiet \
      "$WORK/one/$name" "$(outdir q1 "$name")"
  else
    not_available "$name" q1
  fi

  if ((HAVE_IM)); then
    measure "$name" im1 env MAGICK_THREAD_LIMIT=1 "${IM_CONVERT[@]}" "$photo" -filter Lanczos \
      -resize "$GEOMETRY" -quality "$QUALITY" "$(outdir im1 "$name")/$name"
    measure "$name" imN "${IM_CONVERT[@]}" "$photo" -filter Lanczos \
      -resize "$GEOMETRY" -quality "$QUALITY" "$(outdir imN "$name")/$name"
  else
    not_available "$name" im1
    not_available "$name" imN
  fi

  if ((HAVE_GM)); then
    measure "$name" gm1 env OMP_NUM_THREADS=1 gm convert "$photo" -filter Lanczos \
      -resize "$GEOMETRY" -quality "$QUALITY" "$(outdir gm1 "$name")/$name"
    measure "$name" gmN gm convert "$photo" -filter Lanczos \
      -resize "$GEOMETRY" -quality "$QUALITY" "$(outdir gmN "$name")/$name"
  else
    not_available "$name" gm1
    not_available "$name" gmN
  fi

  if ((HAVE_VIPS)); then
    measure "$name" vips1 env VIPS_CONCURRENCY=1 vips resize "$photo" \
      "$(outdir vips1 "$name")/${name}[Q=$QUALITY]" "$scale" --kernel lanczos3
    measure "$name" vipsN vips resize "$photo" \
      "$(outdir vipsN "$name")/${name}[Q=$QUALITY]" "$scale" --kernel lanczos3
    measure "$name" thumb1 env VIPS_CONCURRENCY=1 vipsthumbnail --size "$GEOMETRY" \
      -o "$(outdir thumb1 "$name")/%s.jpg[Q=$QUALITY]" "$photo"
    measure "$name" thumbN vipsthumbnail --size "$GEOMETRY" \
      -o "$(outdir thumbN "$name")/%s.jpg[Q=$QUALITY]" "$photo"
  else
    for key in vips1 vipsN thumb1 thumbN; do not_available "$name" "$key"; done
  fi

  measure "$name" pillow "$PYTHON" "$WORK/pillow-resize.py" "$SIZE" "$QUALITY" \
    "$(outdir pillow "$name")" "$photo"
done

# The whole set: one process per tool where the tool takes a list of files; vips resize takes one
# file, so it runs once per file from a generated script (the scale differs between photos).
mapfile -t NAMES < <(cut -f1 "$WORK/photos.tsv")
scope="set"

if ((HAVE_BATCH)); then
  for jobs in 1 2; do
    measure $scope "q$jobs" "$BATCH" --size "$SIZE" --quality "$QUALITY" --jobs "$jobs" --quiet \
      "$SET" "$(outdir "q$jobs" $scope)"
  done
else
  not_available $scope q1
  not_available $scope q2
fi

if ((HAVE_IM)); then
  measure $scope im1 env MAGICK_THREAD_LIMIT=1 "${IM_MOGRIFY[@]}" -path "$(outdir im1 $scope)" \
    -filter Lanczos -resize "$GEOMETRY" -quality "$QUALITY" "${NAMES[@]}"
  measure $scope imN "${IM_MOGRIFY[@]}" -path "$(outdir imN $scope)" \
    -filter Lanczos -resize "$GEOMETRY" -quality "$QUALITY" "${NAMES[@]}"
else
  not_available $scope im1
  not_available $scope imN
fi

if ((HAVE_GM)); then
  measure $scope gm1 env OMP_NUM_THREADS=1 gm mogrify -output-directory "$(outdir gm1 $scope)" \
    -filter Lanczos -resize "$GEOMETRY" -quality "$QUALITY" "${NAMES[@]}"
  measure $scope gmN gm mogrify -output-directory "$(outdir gmN $scope)" \
    -filter Lanczos -resize "$GEOMETRY" -quality "$QUALITY" "${NAMES[@]}"
else
  not_available $scope gm1
  not_available $scope gmN
fi

if ((HAVE_VIPS)); then
  for key in vips1 vipsN; do
    out=$(outdir $key $scope)
    for row in "${PHOTO_ROWS[@]}"; do
      IFS=$'\t' read -r name width height _ _ _ <<<"$row"
      printf 'vips resize %q %q %s --kernel lanczos3\n' \
        "$SET/$name" "$out/${name}[Q=$QUALITY]" "$(scale_of "$width" "$height")"
    done >"$WORK/$key-set.sh"
  done
  measure $scope vips1 env VIPS_CONCURRENCY=1 sh -e "$WORK/vips1-set.sh"
  measure $scope vipsN sh -e "$WORK/vipsN-set.sh"
  measure $scope thumb1 env VIPS_CONCURRENCY=1 vipsthumbnail --size "$GEOMETRY" \
    -o "$(outdir thumb1 $scope)/%s.jpg[Q=$QUALITY]" "${NAMES[@]}"
  measure $scope thumbN vipsthumbnail --size "$GEOMETRY" \
    -o "$(outdir thumbN $scope)/%s.jpg[Q=$QUALITY]" "${NAMES[@]}"
else
  for key in vips1 vipsN thumb1 thumbN; do not_available $scope "$key"; done
fi

measure $scope pillow "$PYTHON" "$WORK/pillow-resize.py" "$SIZE" "$QUALITY" \
  "$(outdir pillow $scope)" "${NAMES[@]}"
cd "$ROOT"

# ---- Table ---------------------------------------------------------------------------------------

versions() {
  local commit
  commit=$(git -C "$ROOT" rev-parse --short HEAD 2>/dev/null || echo unknown)
  git -C "$ROOT" diff --quiet HEAD -- platform toolz resample cli CMakeLists.txt 2>/dev/null ||
    commit+=", with uncommitted changes to the program's sources"
  ((HAVE_BATCH)) && echo "quintaro-batch: $BATCH, built $(date -r "$BATCH" '+%F %T')"
  echo "This tree: commit $commit"
  ((HAVE_JPEG)) && echo "libjpeg-turbo: $(djpeg -version 2>&1 | head -n 1)"
  ((HAVE_IM)) && echo "ImageMagick: $("${IM_CONVERT[@]}" -version | sed -n '1s/^Version: //p')"
  ((HAVE_GM)) && echo "GraphicsMagick: $(gm version | head -n 1)"
  ((HAVE_VIPS)) && echo "libvips: $(vips --version)"
  echo "Pillow: $("$PYTHON" -c 'import PIL; print(PIL.__version__)')"
  echo "CPU: $(grep -m 1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')," \
    "$(nproc) processors"
  echo "Load average before: $LOAD_BEFORE; after: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "Runs: $RUNS timed (median shown) after $WARMUP untimed; size $SIZE, quality $QUALITY"
  echo "Command: $COMMAND"
}
versions >"$WORK/versions.txt"

"$PYTHON" - "$WORK" "$SIZE" "$(nproc)" "$OUT" <<'EOF'
import os, statistics, sys
from PIL import Image

work, size, processors, out_path = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
photos = []  # name, width, height, target width, target height, kind
for line in open(os.path.join(work, "photos.tsv")):
    name, w, h, tw, th, kind = line.rstrip("\n").split("\t")
    photos.append((name, int(w), int(h), int(tw), int(th), kind))
results = {}
for line in open(os.path.join(work, "results.tsv")):
    scope, key, status, peak, times = line.rstrip("\n").split("\t")
    median = statistics.median(int(t) for t in times.split(",")) / 1e6 if status == "ok" else None
    results[scope, key] = (status, median, int(peak))

# Every result must have the target size; a tool that made another size is marked.
wrong = {}
for key in os.listdir(os.path.join(work, "out")):
    for scope in os.listdir(os.path.join(work, "out", key)):
        for file in os.listdir(os.path.join(work, "out", key, scope)):
            stem = os.path.splitext(file)[0].lower()
            for name, w, h, tw, th, kind in photos:
                if os.path.splitext(name)[0].lower() == stem:
                    with Image.open(os.path.join(work, "out", key, scope, file)) as image:
                        w, h = image.size
                    if (w, h) != (tw, th):
                        wrong.setdefault((scope, key), []).append(f"{file} {w}x{h}")

# The baseline: decode of the source plus encode of the target-size picture; for the set, the sum.
def baseline(scope):
    names = [p[0] for p in photos] if scope == "set" else [scope]
    parts = [results.get((n, k), ("n/a", None, 0)) for n in names for k in ("decode", "encode")]
    if any(status != "ok" for status, _, _ in parts):
        return ("n/a", None, 0)
    return ("ok", sum(p[1] for p in parts), max(p[2] for p in parts))

for scope in [p[0] for p in photos] + ["set"]:
    results[scope, "base"] = baseline(scope)

every = f"all ({processors})"
TOOLS = [  # key, name, threads, name in the whole-set rows when it differs
    ("base", "libjpeg-turbo decode + encode", "1", "sum of the photos' decode + encode"),
    ("q1", "quintaro-batch --jobs 1", "1", None),
    ("q2", "quintaro-batch --jobs 2", "2", None),
    ("im1", "ImageMagick convert", "1", "ImageMagick mogrify"),
    ("imN", "ImageMagick convert", every, "ImageMagick mogrify"),
    ("gm1", "GraphicsMagick gm convert", "1", "GraphicsMagick gm mogrify"),
    ("gmN", "GraphicsMagick gm convert", every, "GraphicsMagick gm mogrify"),
    ("vips1", "vips resize", "1", "vips resize, a process per photo"),
    ("vipsN", "vips resize", every, "vips resize, a process per photo"),
    ("thumb1", "vipsthumbnail (shrink-on-load)", "1", None),
    ("thumbN", "vipsthumbnail (shrink-on-load)", every, None),
    ("pillow", "Pillow", "1", None),
]

def cells(scope, key):
    status, median, peak = results.get((scope, key), (None, None, 0))
    if status is None:
        return None
    if status != "ok":
        return [status, status, status]
    base = results[scope, "base"]
    ratio = f"{median / base[1]:.2f}" if base[0] == "ok" and base[1] > 0 else "n/a"
    mark = "*" if (scope, key) in wrong else ""
    return [f"{median:.3f}{mark}", ratio, f"{peak / 1024:.0f}"]

def title(scope):
    if scope == "set":
        total = sum(p[1] * p[2] for p in photos) / 1e6
        return f"Whole set ({len(photos)} photos, {total:.0f} MP)"
    for name, w, h, tw, th, kind in photos:
        if name == scope:
            return f"{name}: {w}x{h} {kind} -> {tw}x{th}"

header = ["Photo", "Tool", "Threads", "Median s", "x decode+encode", "Peak MB"]
rows = []
for scope in [p[0] for p in photos] + ["set"]:
    first = True
    for key, label, threads, set_label in TOOLS:
        c = cells(scope, key)
        if c is None:
            continue
        shown = set_label if scope == "set" and set_label else label
        rows.append([title(scope) if first else "", shown, threads] + c)
        first = False

short_names = [os.path.splitext(p[0])[0].removeprefix("photo-") for p in photos]
ratio_header = ["Tool", "Threads"] + short_names + ["set"]
ratio_rows = []
for key, label, threads, _ in TOOLS:
    if key == "base":
        continue
    line = [label, threads]
    for scope in [p[0] for p in photos] + ["set"]:
        c = cells(scope, key)
        line.append("" if c is None else c[1])
    ratio_rows.append(line)

def text_table(head, body, left):
    widths = [max(len(r[i]) for r in [head] + body) for i in range(len(head))]
    def line(row):
        return "  ".join(c.ljust(w) if i < left else c.rjust(w)
                         for i, (c, w) in enumerate(zip(row, widths)))
    lines = [line(r) for r in [head] + body]
    lines.insert(1, "  ".join("-" * w for w in widths))
    return "\n".join(lines)

def markdown_table(head, body, left):
    out = ["| " + " | ".join(head) + " |",
           "|" + "|".join("---" if i < left else "---:" for i in range(len(head))) + "|"]
    out += ["| " + " | ".join(r) + " |" for r in body]
    return "\n".join(out)

versions = open(os.path.join(work, "versions.txt")).read().strip().splitlines()
notes = [f"* {scope} / {key}: result not {size} px on the longer side: {', '.join(files)}"
         for (scope, key), files in sorted(wrong.items())]

print()
print(text_table(header, rows, 3))
print()
print("Ratio to decode + encode (lower is faster):")
print(text_table(ratio_header, ratio_rows, 2))
print()
print("\n".join(versions + notes))

with open(out_path, "w") as md:
    md.write(f"# quintaro-batch compared with other resizers\n\n")
    md.write(f"Every photo resized to {size} pixels on its longer side and written as JPEG; "
             "median wall time, its ratio to libjpeg-turbo's decode of the source plus encode of a "
             "picture of the target size, and peak resident memory. Made by `bench/compare.sh`; "
             "see `bench/README.md`.\n\n")
    md.write(markdown_table(header, rows, 3) + "\n\n")
    md.write("Ratio to decode + encode, per photo:\n\n")
    md.write(markdown_table(ratio_header, ratio_rows, 2) + "\n\n")
    md.write("".join(f"- {v}\n" for v in versions))
    md.write("".join(f"- {n}\n" for n in notes))
print(f"\nWritten to {out_path}")
EOF
